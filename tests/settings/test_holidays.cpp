// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Holidays: days charged as weekends, in the tariff selection, in the store
// and in their dialog on the Reduced Charges tab.
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

#include "log/connlog.h"
#include "settings/frmoptions.h"
#include "settings/holidaysdialog.h"
#include "settings/tariff.h"
#include "testsupport.h"

using namespace korrin;
using korrin::test::TestPlatform;

namespace {

const QString Ch = QStringLiteral("Charges");

struct HolidayFixture : ::testing::Test {
    TestPlatform t;
    ConnectionLog log{t.store};
    OptionsHolder holder{t.platform, log, OptionsHooks{}};

    // A record loaded afresh, as after a disconnection.
    frmOptions* fresh()
    {
        holder.destroy();
        korrin::test::processEvents();
        return holder.get();
    }
};

} // namespace

TEST_F(HolidayFixture, HolidaysCountAsWeekendDaysOnlyWhenThereAreAny)
{
    const QDate wednesday(2026, 12, 16);
    const struct {
        const char* holidays; // nullptr: no key stored
        QDate day;
        QTime time;
        const char* redOn;
        const char* expected;
    } cases[] = {
        // No key stored (these come first: the store keeps what is written).
        {nullptr, wednesday, QTime(12, 0), "1", "3"},
        {nullptr, wednesday, QTime(18, 0), "1", "3"},
        {nullptr, QDate(2026, 12, 19), QTime(12, 0), "0", "15"},
        // A weekday holiday, before and after the reduced start.
        {"2026-12-16", wednesday, QTime(12, 0), "1", "15"},
        {"2026-12-16", wednesday, QTime(19, 0), "1", "15"},
        {"2026-12-16", wednesday, QTime(12, 0), "0", "15"},
        {"2026-12-16", wednesday.addDays(1), QTime(12, 0), "1", "3"},
        // The same date of another year is no holiday this year.
        {"2025-12-16", wednesday, QTime(12, 0), "1", "3"},
        // A yearly date: every 16 December.
        {"12-16", QDate(2027, 12, 16), QTime(12, 0), "1", "15"},
        {"12-16", QDate(2027, 12, 17), QTime(12, 0), "1", "3"},
        {"01-01,12-16", wednesday, QTime(8, 0), "1", "15"},
        // What is not a date is passed over; the rest still counts.
        {"soon, 2026-12-16", wednesday, QTime(12, 0), "1", "15"},
        // No holidays: exactly the selection without them.
        {"", wednesday, QTime(12, 0), "1", "3"},
        {"", wednesday, QTime(19, 0), "1", "15"},
    };
    for (const auto& c : cases) {
        if (c.holidays)
            t.put(Ch, QStringLiteral("holidays"), QString::fromLatin1(c.holidays));
        t.put(Ch, QStringLiteral("RedOn"), QString::fromLatin1(c.redOn));
        t.clock.set(c.day, c.time);
        frmOptions* o = fresh();
        EXPECT_EQ(o->txtConint->text(), QString::fromLatin1(c.expected))
            << (c.holidays ? c.holidays : "(none)") << " " << c.day.toString(Qt::ISODate).toStdString() << " "
            << c.time.toString().toStdString() << " red " << c.redOn;
        EXPECT_EQ(o->reducedRate(), QByteArray(c.expected) == "15");
    }
}

TEST(Holidays, ListIsReadAndWrittenBack)
{
    const struct {
        const char* text;
        const char* stored;
        const char* bad;
    } cases[] = {
        {"2026-12-25", "2026-12-25", ""},
        {"12-25;2026-01-01 \n 07-04", "12-25,2026-01-01,07-04", ""},
        {"02-29", "02-29", ""},
        {"2028-02-29", "2028-02-29", ""},
        {"2026-02-29, 2026-13-01, 12-32, 0-1, 123-1, 2026-1-, tomorrow", "", "2026-02-29|2026-13-01|12-32|0-1|123-1|2026-1-|tomorrow"},
        // Typed without the zeros, stored with them.
        {"1-1, 2026-7-4, 2026-12-5", "01-01,2026-07-04,2026-12-05", ""},
        {"12-25, 12-25, 2026-12-25", "12-25,2026-12-25", ""},
        // Only ASCII digits, so many of them; a no-break space parts entries too.
        {"-12-25 12-25- 2026--25 2026-012-25 02026-1-1 12-2x", "", "-12-25|12-25-|2026--25|2026-012-25|02026-1-1|12-2x"},
        {"\xa0 12-25\xa0" "07-04\t,;", "12-25,07-04", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        QStringList bad;
        const QList<Holiday> list = parseHolidays(QString::fromLatin1(c.text), &bad);
        EXPECT_EQ(holidaysText(list), QString::fromLatin1(c.stored)) << c.text;
        EXPECT_EQ(bad.join(u'|'), QString::fromLatin1(c.bad)) << c.text;
    }
}

TEST_F(HolidayFixture, DialogOnTheReducedTabEditsTheListThatOkStores)
{
    frmOptions* o = holder.get();
    ASSERT_NE(o->cmdHolidays, nullptr);
    QWidget* tab = o->tabs->widget(3);
    EXPECT_EQ(o->tabs->tabText(3), QStringLiteral("Reduced Charges"));
    EXPECT_EQ(o->cmdHolidays->parentWidget(), tab);
    // It stands in free space: it covers none of the tab's own controls.
    for (QWidget* w : tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w != o->cmdHolidays) {
            EXPECT_FALSE(w->geometry().intersects(o->cmdHolidays->geometry())) << w->objectName().toStdString();
        }
    }
    EXPECT_TRUE(o->cmdHolidays->geometry().right() < tab->width());

    holder.showModal();
    o->cmdHolidays->click();
    auto* dlg = o->findChild<HolidaysDialog*>();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    dlg->txtHolidays->setPlainText(QStringLiteral("2026-12-24\n2026-02-30"));
    dlg->cmdOK->click();
    EXPECT_TRUE(dlg->isVisible()) << "a wrong date must not close the dialog";
    EXPECT_TRUE(dlg->lblError->text().contains(QStringLiteral("2026-02-30")));
    dlg->txtHolidays->setPlainText(QStringLiteral("2026-12-24\n12-25\n"));
    dlg->cmdOK->click();
    korrin::test::processEvents();
    EXPECT_EQ(o->holidays(), QStringLiteral("2026-12-24,12-25"));
    EXPECT_EQ(t.get(Ch, QStringLiteral("holidays")), QStringLiteral("<absent>")) << "stored before OK";
    o->cmdOK->click();
    korrin::test::processEvents();
    EXPECT_EQ(t.get(Ch, QStringLiteral("holidays")), QStringLiteral("2026-12-24,12-25"));

    // The dialog opens on the stored list.
    frmOptions* again = holder.get();
    holder.showModal();
    again->cmdHolidays->click();
    auto* dlg2 = again->findChild<HolidaysDialog*>();
    ASSERT_NE(dlg2, nullptr);
    EXPECT_EQ(dlg2->txtHolidays->toPlainText(), QStringLiteral("2026-12-24\n12-25"));
    dlg2->cmdCancel->click();
    again->cmdCancel->click();
    korrin::test::processEvents();
}

TEST_F(HolidayFixture, DaysPickedOnTheCalendarJoinTheListOnce)
{
    HolidaysDialog dlg(QStringLiteral("2026-12-24"));
    dlg.calHolidays->setSelectedDate(QDate(2026, 12, 25));
    dlg.cmdAddDay->click();
    dlg.cmdAddYearly->click();
    dlg.cmdAddDay->click(); // already there: not twice
    dlg.calHolidays->setSelectedDate(QDate(2027, 12, 25));
    dlg.cmdAddYearly->click(); // the same day of every year: not twice
    dlg.calHolidays->setSelectedDate(QDate(2028, 2, 29));
    dlg.cmdAddYearly->click();
    EXPECT_EQ(dlg.txtHolidays->toPlainText(), QStringLiteral("2026-12-24\n2026-12-25\n12-25\n02-29"));
    dlg.cmdOK->click();
    EXPECT_EQ(dlg.text(), QStringLiteral("2026-12-24,2026-12-25,12-25,02-29"));
}

TEST_F(HolidayFixture, OkWithoutEditingLeavesTheStoreWithoutHolidays)
{
    frmOptions* o = holder.get();
    holder.showModal();
    o->cmdOK->click();
    korrin::test::processEvents();
    EXPECT_EQ(t.get(Ch, QStringLiteral("holidays")), QStringLiteral("<absent>"));
}

TEST_F(HolidayFixture, DisconnectionWhileTheDialogIsOpenTakesItAlong)
{
    frmOptions* o = holder.get();
    holder.showModal();
    o->cmdHolidays->click();
    QPointer<HolidaysDialog> dlg = o->findChild<HolidaysDialog*>();
    ASSERT_TRUE(dlg);
    holder.destroy();
    korrin::test::processEvents();
    EXPECT_TRUE(dlg.isNull());
    EXPECT_EQ(t.get(Ch, QStringLiteral("holidays")), QStringLiteral("<absent>"));
}
