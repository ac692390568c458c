// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The data plan's dialog, alone and as the options window opens and stores it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "log/connlog.h"
#include "settings/dataplandialog.h"
#include "settings/frmoptions.h"
#include "testsupport.h"

using namespace korrin;
using korrin::test::TestPlatform;

namespace {

// D is the settings section that every read and write in the DataPlanOptions fixture goes through,
// via get and put.
const QString D = QStringLiteral("Data");
// A fixed today keeps every cycle date predictable: with no plan the cycle is the whole of
// December 2026, and with start day 20 it runs from 2026-11-20 to 2026-12-19.
const QDate kToday(2026, 12, 16);

// Formats an optional plan for failure messages through allowanceText and atLimitText, so a
// mismatch prints readable values; an empty optional prints "no plan".
std::string str(const std::optional<DataPlan>& p)
{
    if (!p)
        return "no plan";
    return allowanceText(p->allowance).toStdString() + " day " + std::to_string(p->cycleStart) + " at "
        + std::to_string(p->warnPercent) + "% " + atLimitText(p->atLimit).toStdString();
}

} // namespace

// Every case types text, picks a unit and clicks OK. A good case must close with exactly one
// accepted signal, show no box, and yield the expected plan. A bad case must leave the dialog open
// and show one warning box. Blank text, even all spaces, means no plan. Numbers scale by
// thousands: "500" in MB gives 500,000,000 bytes, and "1.5" in GB gives 1,500,000,000. The cycle
// start 1, warning 80 and Warn come from a dialog opened on no plan.
TEST(DataPlanDialog, OkTakesTheTypedPlanOrSaysWhatIsWrong)
{
    const struct {
        const char* typed;
        int unit; // 0 MB, 1 GB
        std::optional<DataPlan> plan; // nullopt with bad set: refused
        bool bad;
    } cases[] = {
        {"", 1, std::nullopt, false},
        {"   ", 0, std::nullopt, false},
        {"500", 0, DataPlan{500'000'000, 1, 80, AtLimit::Warn}, false},
        {"1.5", 1, DataPlan{1'500'000'000, 1, 80, AtLimit::Warn}, false},
        {" 2 ", 1, DataPlan{2'000'000'000, 1, 80, AtLimit::Warn}, false},
        // A unit typed with the number is taken over the list's.
        {"2 GB", 0, DataPlan{2'000'000'000, 1, 80, AtLimit::Warn}, false},
        {"750mb", 1, DataPlan{750'000'000, 1, 80, AtLimit::Warn}, false},
        {"lots", 1, std::nullopt, true},
        {"0", 1, std::nullopt, true},
        {"-3", 1, std::nullopt, true},
        {"1,5", 1, std::nullopt, true},
        {"1000001", 1, std::nullopt, true},
        {"5 kB", 1, std::nullopt, true},
    };
    for (const auto& c : cases) {
        // A fresh platform per case makes t.ui.boxes hold only this case's message boxes, so the
        // size check of one is exact.
        TestPlatform t;
        DataPlanDialog d(t.ui, {}, kToday);
        QSignalSpy accepted(&d, &QDialog::accepted);
        // The dialog is shown so that isVisible can prove a refused OK kept it open.
        d.show();
        d.txtAllowance->setText(QString::fromLatin1(c.typed));
        d.cboUnit->setCurrentIndex(c.unit);
        d.cmdOK->click();
        if (c.bad) {
            EXPECT_EQ(accepted.count(), 0) << c.typed;
            EXPECT_TRUE(d.isVisible()) << c.typed << ": a wrong allowance must not close the dialog";
            ASSERT_EQ(t.ui.boxes.size(), 1) << c.typed;
            // The warning must quote what was typed and tell how to turn the plan off, as the next
            // check requires.
            EXPECT_TRUE(t.ui.boxes[0].text.contains(QString::fromLatin1(c.typed))) << t.ui.boxes[0].text.toStdString();
            EXPECT_TRUE(t.ui.boxes[0].text.contains(QStringLiteral("leave it empty for no data plan")))
                << t.ui.boxes[0].text.toStdString();
            EXPECT_EQ(t.ui.boxes[0].icon, BoxIcon::Warning);
        } else {
            EXPECT_EQ(accepted.count(), 1) << c.typed;
            EXPECT_TRUE(t.ui.boxes.isEmpty()) << c.typed << ": " << t.ui.boxes.value(0).text.toStdString();
            EXPECT_EQ(d.plan(), c.plan) << c.typed << " gave " << str(d.plan());
        }
    }
}

// Each stored plan must come back unchanged after an OK with no edits, so anything the dialog
// holds but does not edit is kept.
TEST(DataPlanDialog, OpensOnTheStoredPlanAndKeepsWhatIsNotEdited)
{
    // The plans cover each AtLimit value, a start day as late as 31, and warning levels of 1 and
    // 100.
    const DataPlan plans[] = {
        {500'000'000, 15, 90, AtLimit::Hangup},
        {1'500'000'000, 31, 100, AtLimit::Block},
        {2'000'000'000, 1, 1, AtLimit::Warn},
    };
    for (const DataPlan& p : plans) {
        TestPlatform t;
        // With an empty second member the plan arrives with no problem, so the problem label must
        // stay hidden.
        DataPlanDialog d(t.ui, {p, {}}, kToday);
        EXPECT_FALSE(d.lblProblem->isVisibleTo(&d));
        // The number field and the unit list together must read as allowanceText writes the
        // allowance, e.g. "1.5" and "GB" for 1,500,000,000 bytes.
        const QString shown = d.txtAllowance->text() + u' ' + d.cboUnit->currentText();
        EXPECT_EQ(shown, allowanceText(p.allowance));
        d.cmdOK->click();
        EXPECT_EQ(d.plan(), std::optional<DataPlan>(p)) << str(p) << " came back as " << str(d.plan());
    }

    // Each choice at the allowance is its own.
    const struct {
        // A pointer to member lets one loop drive each of the three radio buttons on its own
        // dialog.
        QRadioButton* DataPlanDialog::*button;
        AtLimit at;
    } choices[] = {{&DataPlanDialog::rdiWarn, AtLimit::Warn},
                   {&DataPlanDialog::rdiHangup, AtLimit::Hangup},
                   {&DataPlanDialog::rdiBlock, AtLimit::Block}};
    for (const auto& c : choices) {
        TestPlatform t;
        DataPlanDialog d(t.ui, {DataPlan{1'000'000'000, 3, 70, AtLimit::Warn}, {}}, kToday);
        (d.*c.button)->setChecked(true);
        d.spnCycleStart->setValue(28);
        d.spnWarnPercent->setValue(95);
        d.cmdOK->click();
        EXPECT_EQ(d.plan(), std::optional<DataPlan>(DataPlan{1'000'000'000, 28, 95, c.at})) << str(d.plan());
    }
}

TEST(DataPlanDialog, ShowsTheCycleAndWhatWasUsedInIt)
{
    TestPlatform t;
    QList<std::pair<QDate, QDate>> asked;
    // The lambda is the dialog's usage count for a date range. It records each range asked for and
    // returns 412,345,678 bytes, which must show rounded as "412 MB".
    DataPlanDialog d(t.ui, {DataPlan{2'000'000'000, 20, 80, AtLimit::Warn}, {}}, kToday,
                     [&](const QDate& first, const QDate& last) {
                         asked.append({first, last});
                         return qint64(412'345'678);
                     });
    // Today is the 16th and the start day is 20, so the cycle began on the 20th of the month
    // before and ends the day before the next start.
    EXPECT_EQ(d.lblCycle->text(), QStringLiteral("This cycle: 2026-11-20 to 2026-12-19"));
    EXPECT_EQ(d.lblUsed->text(), QStringLiteral("Used this cycle: 412 MB"));
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last(), std::make_pair(QDate(2026, 11, 20), QDate(2026, 12, 19)));
    // Another start day is another cycle, asked for again.
    d.spnCycleStart->setValue(10);
    EXPECT_EQ(d.lblCycle->text(), QStringLiteral("This cycle: 2026-12-10 to 2027-01-09"));
    EXPECT_EQ(asked.last(), std::make_pair(QDate(2026, 12, 10), QDate(2027, 1, 9)));

    // Without a count, or with one that does not know, the use is unknown.
    DataPlanDialog none(t.ui, {}, kToday);
    EXPECT_EQ(none.lblUsed->text(), QStringLiteral("Used this cycle: unknown"));
    EXPECT_EQ(none.lblCycle->text(), QStringLiteral("This cycle: 2026-12-01 to 2026-12-31"));
    // A count that returns -1 must also read unknown, not as a negative amount.
    DataPlanDialog unknown(t.ui, {}, kToday, [](const QDate&, const QDate&) { return qint64(-1); });
    EXPECT_EQ(unknown.lblUsed->text(), QStringLiteral("Used this cycle: unknown"));
}

// From each editable field, Return and Enter must accept and Escape must reject. Each is checked
// with exactly one signal of each kind.
TEST(DataPlanDialog, EnterIsOkAndEscapeIsCancel)
{
    const struct {
        Qt::Key key;
        bool accepted;
    } cases[] = {{Qt::Key_Return, true}, {Qt::Key_Enter, true}, {Qt::Key_Escape, false}};
    for (const auto& c : cases) {
        // The fields are found by object name, so these strings must match the dialog's object
        // names.
        for (const char* field : {"txtAllowance", "spnCycleStart", "spnWarnPercent"}) {
            TestPlatform t;
            DataPlanDialog d(t.ui, {}, kToday);
            QSignalSpy accepted(&d, &QDialog::accepted);
            QSignalSpy rejected(&d, &QDialog::rejected);
            d.show();
            // With the unit the dialog opens on, "3" must give 3,000,000,000 bytes when accepted.
            d.txtAllowance->setText(QStringLiteral("3"));
            QWidget* w = d.findChild<QWidget*>(QString::fromLatin1(field));
            ASSERT_NE(w, nullptr) << field;
            // A spin box passes its keys on from the line inside it.
            QWidget* target = w->focusProxy() ? w->focusProxy() : w;
            // A spin box handles keys in the line edit inside it, so the key goes there, as a real
            // key press would.
            if (auto* spin = qobject_cast<QSpinBox*>(w))
                target = spin->findChild<QLineEdit*>();
            QTest::keyClick(target, c.key);
            EXPECT_EQ(accepted.count(), c.accepted ? 1 : 0) << field << " key " << c.key;
            EXPECT_EQ(rejected.count(), c.accepted ? 0 : 1) << field << " key " << c.key;
            if (c.accepted) {
                EXPECT_EQ(d.plan(), std::optional<DataPlan>(DataPlan{3'000'000'000, 1, 80, AtLimit::Warn}));
            }
        }
    }
}

namespace {

// The fixture holds an options window whose usage hook records every range asked for and returns
// 1,610,000,000 bytes.
struct DataPlanOptions : ::testing::Test {
    TestPlatform t;
    ConnectionLog log{t.store};
    QList<std::pair<QDate, QDate>> asked;
    OptionsHolder holder{t.platform, log,
                         OptionsHooks{{}, {}, {}, [this](const QDate& first, const QDate& last) {
                                          asked.append({first, last});
                                          return qint64(1'610'000'000);
                                      }}};

    // Opens the options window as modal, clicks its Data plan button and finds the dialog among
    // the window's children. It throws instead of returning null, so a missing dialog fails the
    // test at once.
    DataPlanDialog* open()
    {
        frmOptions* o = holder.get();
        holder.showModal();
        o->cmdDataPlan->click();
        auto* dlg = o->findChild<DataPlanDialog*>();
        if (!dlg)
            throw std::runtime_error("no data plan dialog");
        return dlg;
    }
    QString get(const char* key) { return t.get(D, QString::fromLatin1(key)); }
    void put(const char* key, const char* value) { t.put(D, QString::fromLatin1(key), QString::fromLatin1(value)); }
    // Clicks the options window's OK or Cancel, then processes events so that deferred work is
    // done before the store is read.
    void finish(QPushButton* frmOptions::*button)
    {
        (holder.get()->*button)->click();
        korrin::test::processEvents();
    }
};

} // namespace

TEST_F(DataPlanOptions, ButtonOnTheLoggingTabInFreeSpace)
{
    frmOptions* o = holder.get();
    // The Data plan button must be a direct child of the second tab, which must be the one titled
    // Logging.
    QWidget* tab = o->tabs->widget(1);
    EXPECT_EQ(o->tabs->tabText(1), QStringLiteral("Logging"));
    EXPECT_EQ(o->cmdDataPlan->parentWidget(), tab);
    EXPECT_EQ(o->cmdDataPlan->text(), QStringLiteral("Data plan..."));
    // No other direct child of the tab may overlap the button, and the button must lie inside the
    // tab's bounds.
    for (QWidget* w : tab->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w != o->cmdDataPlan) {
            EXPECT_FALSE(w->geometry().intersects(o->cmdDataPlan->geometry())) << w->objectName().toStdString();
        }
    }
    EXPECT_LT(o->cmdDataPlan->geometry().right(), tab->width());
    EXPECT_LT(o->cmdDataPlan->geometry().bottom(), tab->height());
    // Neither default nor auto-default, so Enter in the options window never opens the dialog.
    EXPECT_FALSE(o->cmdDataPlan->isDefault() || o->cmdDataPlan->autoDefault()) << "Enter presses no button here";
}

TEST_F(DataPlanOptions, PlanIsStoredWithTheOptionsOkOnly)
{
    DataPlanDialog* dlg = open();
    // 1,610,000,000 bytes must read "1.61 GB". With no plan the range asked for is December 1 to
    // 31.
    EXPECT_EQ(dlg->lblUsed->text(), QStringLiteral("Used this cycle: 1.61 GB"));
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last(), std::make_pair(QDate(2026, 12, 1), QDate(2026, 12, 31)));
    dlg->txtAllowance->setText(QStringLiteral("1.5"));
    dlg->cboUnit->setCurrentIndex(1);
    dlg->spnCycleStart->setValue(31);
    dlg->spnWarnPercent->setValue(90);
    dlg->rdiBlock->setChecked(true);
    dlg->cmdOK->click();
    korrin::test::processEvents();
    // The dialog's OK only keeps the plan in the options window. "<absent>" is what get returns
    // for a key that was never written.
    EXPECT_EQ(get("allowance"), QStringLiteral("<absent>")) << "stored before the options' OK";

    // The dialog opened again shows the plan as edited, not as stored.
    DataPlanDialog* again = open();
    EXPECT_EQ(again->txtAllowance->text(), QStringLiteral("1.5"));
    again->cmdCancel->click();
    korrin::test::processEvents();

    // Counting batches shows the plan is written in the same batch as the rest of the options, not
    // in one of its own.
    const int before = t.store.batches();
    finish(&frmOptions::cmdOK);
    EXPECT_EQ(t.store.batches(), before + 1) << "with the other settings, in one batch";
    // The allowance is stored as allowanceText writes it, and the action at the limit as a
    // lower-case word.
    EXPECT_EQ(get("allowance"), QStringLiteral("1.5 GB"));
    EXPECT_EQ(get("cyclestart"), QStringLiteral("31"));
    EXPECT_EQ(get("warnpercent"), QStringLiteral("90"));
    EXPECT_EQ(get("atlimit"), QStringLiteral("block"));

    // Emptied, the allowance is stored empty: no plan.
    DataPlanDialog* off = open();
    off->txtAllowance->clear();
    off->cmdOK->click();
    finish(&frmOptions::cmdOK);
    // The key is written as an empty string, not left absent, and readDataPlan must then report no
    // plan.
    EXPECT_EQ(get("allowance"), QString());
    EXPECT_FALSE(readDataPlan(t.store).plan.has_value());
}

// Every way of leaving without a real change must leave both allowance and atlimit unwritten. That
// covers OK on an unchanged empty plan, a cancelled dialog, and a dialog OK undone by cancelling
// the options window.
TEST_F(DataPlanOptions, NothingLandsInDataUnlessThePlanWasChanged)
{
    const struct {
        const char* name;
        std::function<void(DataPlanDialog*)> edit;
        // A pointer to the options window's button that ends each case.
        QPushButton* frmOptions::*finish;
    } cases[] = {
        {"options OK without opening", nullptr, &frmOptions::cmdOK},
        {"dialog OK on no plan", [](DataPlanDialog* d) { d->cmdOK->click(); }, &frmOptions::cmdOK},
        {"dialog Cancel", [](DataPlanDialog* d) {
             d->txtAllowance->setText(QStringLiteral("2"));
             d->cmdCancel->click();
         }, &frmOptions::cmdOK},
        {"options Cancel", [](DataPlanDialog* d) {
             d->txtAllowance->setText(QStringLiteral("2"));
             d->cmdOK->click();
         }, &frmOptions::cmdCancel},
    };
    for (const auto& c : cases) {
        // A null edit means the dialog is never opened.
        if (c.edit)
            c.edit(open());
        finish(c.finish);
        EXPECT_EQ(get("allowance"), QStringLiteral("<absent>")) << c.name;
        EXPECT_EQ(get("atlimit"), QStringLiteral("<absent>")) << c.name;
    }
}

// Each case first writes a good plan, then overwrites one key with a bad value, so exactly one
// value is wrong when the dialog opens.
TEST_F(DataPlanOptions, HandEditedNonsenseOpensAsNoPlanAndStaysUntilReplaced)
{
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"allowance", "lots"},      {"allowance", "0 GB"}, {"allowance", "99999999999999999999 GB"},
        {"cyclestart", "40"},       {"cyclestart", "0"},   {"warnpercent", "150"},
        {"warnpercent", "text"},    {"atlimit", "explode"},
    };
    for (const auto& c : cases) {
        put("allowance", "2 GB");
        put("cyclestart", "1");
        put("warnpercent", "80");
        put("atlimit", "warn");
        put(c.key, c.value);

        DataPlanDialog* dlg = open();
        // The bad plan must open as no plan, with the problem label naming both the key and its
        // value.
        EXPECT_TRUE(dlg->txtAllowance->text().isEmpty()) << c.key << "=" << c.value;
        EXPECT_TRUE(dlg->lblProblem->isVisibleTo(dlg)) << c.key << "=" << c.value;
        EXPECT_TRUE(dlg->lblProblem->text().contains(QString::fromLatin1(c.key))) << dlg->lblProblem->text().toStdString();
        EXPECT_TRUE(dlg->lblProblem->text().contains(QString::fromLatin1(c.value))) << dlg->lblProblem->text().toStdString();
        // OK on what it showed leaves the hand-edited text for its owner to mend.
        dlg->cmdOK->click();
        finish(&frmOptions::cmdOK);
        // The bad value is still there, unchanged, after the options window's OK.
        EXPECT_EQ(get(c.key), QString::fromLatin1(c.value)) << c.key;

        // A plan entered replaces it.
        DataPlanDialog* fix = open();
        fix->txtAllowance->setText(QStringLiteral("500"));
        // Unit 0 is MB, so 500 gives 500,000,000 bytes. The read-back must succeed with defaults
        // 1, 80 and Warn, which proves every bad key was overwritten.
        fix->cboUnit->setCurrentIndex(0);
        fix->cmdOK->click();
        finish(&frmOptions::cmdOK);
        const DataPlanReading r = readDataPlan(t.store);
        EXPECT_EQ(r.plan, std::optional<DataPlan>(DataPlan{500'000'000, 1, 80, AtLimit::Warn}))
            << c.key << "=" << c.value << ": " << r.problem.toStdString();
    }
}

TEST_F(DataPlanOptions, DisconnectionWhileTheDialogIsOpenTakesItAlong)
{
    // QPointer goes null once the dialog is deleted; destroying the holder while the dialog is
    // open must delete it too, once events are processed.
    QPointer<DataPlanDialog> dlg = open();
    dlg->txtAllowance->setText(QStringLiteral("2"));
    holder.destroy();
    korrin::test::processEvents();
    EXPECT_TRUE(dlg.isNull());
    // A typed but unconfirmed allowance must not reach the store.
    EXPECT_EQ(get("allowance"), QStringLiteral("<absent>"));
}
