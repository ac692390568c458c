// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "log/connlog.h"
#include "log/frmlogging.h"
#include "platform/twips.h"
#include "testsupport.h"

using namespace korrin;
using korrin::test::find;

namespace {

// Each test gets its own TestPlatform, a ConnectionLog over its store, an owner widget that
// parents every viewer, and a guarded pointer to the viewer opened last.
class LogViewerTest : public ::testing::Test {
protected:
    // Stores records 1..n as the writer would, plus any extra keys given.
    void storeRecords(int n)
    {
        // Record i gets a date whose middle part is i padded to two digits, a time whose seconds
        // are i, and a units text with a leading blank, e.g. i = 7 gives "12-07-2026", "10:00:07"
        // and " 7".
        for (int i = 1; i <= n; ++i) {
            t.put(QStringLiteral("logging"), QStringLiteral("dat %1").arg(i), QStringLiteral("12-%1-2026").arg(i, 2, 10, QChar(u'0')));
            t.put(QStringLiteral("logging"), QStringLiteral("tim %1").arg(i), QStringLiteral("10:00:%1").arg(i, 2, 10, QChar(u'0')));
            t.put(QStringLiteral("logging"), QStringLiteral("uni %1").arg(i), QStringLiteral(" %1").arg(i));
        }
    }
    // Opens a viewer under owner and finds it by object name; anything other than exactly one
    // match throws, so a viewer left over from an earlier open fails the test.
    frmLogging* open()
    {
        showLogViewer(log, &owner);
        const auto all = owner.findChildren<frmLogging*>(QStringLiteral("frmLogging"));
        // Closed viewers are gone, so the one left is the new one.
        if (all.size() != 1)
            throw std::runtime_error("expected one open viewer");
        // Kept in a QPointer so tests can see the viewer become null once Close has deleted it.
        viewer = all.first();
        return all.first();
    }
    // Returns the three column texts of top-level item i, or an empty list when i is past the end,
    // so a comparison fails instead of crashing.
    QStringList row(int i)
    {
        QTreeWidgetItem* item = find<QTreeWidget>(viewer, "lstLogView")->topLevelItem(i);
        if (!item)
            return {};
        return {item->text(0), item->text(1), item->text(2)};
    }
    int rows() { return find<QTreeWidget>(viewer, "lstLogView")->topLevelItemCount(); }
    // Processing events after the click lets deferred deletion run, so viewer is null when this
    // returns.
    void close()
    {
        find<QPushButton>(viewer, "Command1")->click();
        test::processEvents();
    }

    // Declaration order matters: t is built before log because log is constructed on t.store, and
    // owner is destroyed before log, taking any still-open viewer with it.
    test::TestPlatform t;
    ConnectionLog log{t.store};
    QWidget owner;
    QPointer<frmLogging> viewer;
};

// Sizes are given in twips and converted with px; the window may be up to 8 pixels larger than
// 5190 x 4125 twips and must be centred on the primary screen within 2 pixels.
TEST_F(LogViewerTest, WindowShape)
{
    frmLogging* w = open();
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->windowModality(), Qt::ApplicationModal);
    EXPECT_GE(w->width(), px(5190));
    EXPECT_GE(w->height(), px(4125));
    EXPECT_LE(w->width(), px(5190) + 8);
    EXPECT_LE(w->height(), px(4125) + 8);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE((w->frameGeometry().center() - screen.center()).manhattanLength(), 2);

    auto* list = find<QTreeWidget>(w, "lstLogView");
    const QStringList headers{QStringLiteral("Date"), QStringLiteral("Time"), QStringLiteral("Units")};
    ASSERT_EQ(list->columnCount(), 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(list->headerItem()->text(c), headers[c]);
    // The three columns are 1440, 1440 and 1100 twips wide.
    EXPECT_EQ(list->columnWidth(0), px(1440));
    EXPECT_EQ(list->columnWidth(1), px(1440));
    EXPECT_EQ(list->columnWidth(2), px(1100));
    EXPECT_FALSE(list->isHeaderHidden());
    EXPECT_FALSE(list->isSortingEnabled());

    auto* heading = find<QLabel>(w, "Label3");
    EXPECT_EQ(heading->text(), QStringLiteral("Connection Log"));
    EXPECT_TRUE(heading->font().bold());
    EXPECT_DOUBLE_EQ(heading->font().pointSizeF(), 11.25);
    EXPECT_EQ(find<QPushButton>(w, "Command1")->text(), QStringLiteral("Close"));
}

// History... stands in the free corner left of Close, on no other control;
// greyed until there is a history to open, then it opens it for the viewer.
// Enter still closes the window unless History... has the focus.
TEST_F(LogViewerTest, HistoryButtonOpensTheHistoryBesideClose)
{
    frmLogging* w = open();
    QPushButton* history = find<QPushButton>(w, "cmdHistory");
    QPushButton* closeButton = find<QPushButton>(w, "Command1");
    EXPECT_EQ(history->text(), QStringLiteral("History..."));
    // Both buttons share top 3600 and size 1335 x 375 twips, so History... sits on the same row as
    // Close, at its left.
    EXPECT_EQ(history->geometry(), rectTw(120, 3600, 1335, 375));
    EXPECT_EQ(closeButton->geometry(), rectTw(3720, 3600, 1335, 375));
    // Checks every visible direct sibling of History... for overlap with it, naming the offender
    // in the failure message.
    for (QWidget* other : history->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (other != history && other->isVisibleTo(w)) {
            EXPECT_FALSE(other->geometry().intersects(history->geometry())) << other->objectName().toStdString();
        }
    // With no opener set, both the button and the menu item are disabled.
    EXPECT_FALSE(history->isEnabled());
    EXPECT_FALSE(w->mnuHistory->isEnabled());

    QList<QWidget*> openedFor;
    // Setting an opener enables both; the click and the menu trigger each call it with the viewer,
    // hence two entries of w.
    w->setHistoryOpener([&](QWidget* viewer) { openedFor << viewer; });
    ASSERT_TRUE(history->isEnabled());
    EXPECT_TRUE(w->mnuHistory->isEnabled());
    history->click();
    w->mnuHistory->trigger();
    EXPECT_EQ(openedFor, (QList<QWidget*>{w, w}));

    // The window must be active for the key click to reach the focused list.
    QApplication::setActiveWindow(w);
    w->lstLogView->setFocus();
    QTest::keyClick(w->lstLogView, Qt::Key_Return);
    test::processEvents();
    // Return on the list closes the viewer without calling the opener, so the count stays 2.
    EXPECT_TRUE(viewer.isNull()) << "Enter closes the viewer";
    EXPECT_EQ(openedFor.size(), 2);

    // A reopened viewer has no opener, so one is set again before testing Return on History....
    w = open();
    w->setHistoryOpener([&](QWidget* viewer) { openedFor << viewer; });
    QApplication::setActiveWindow(w);
    w->cmdHistory->setFocus();
    QTest::keyClick(w->cmdHistory, Qt::Key_Return);
    EXPECT_EQ(openedFor.size(), 3);
    EXPECT_FALSE(viewer.isNull());
    close();
}

TEST_F(LogViewerTest, EmptyLogShowsNoRows)
{
    open();
    EXPECT_EQ(rows(), 0);
}

TEST_F(LogViewerTest, RowsAreTheStoredTextsNewestFirst)
{
    // Record 3 has a date and units but no time key; its units text has two leading blanks.
    storeRecords(2);
    // A record with its date but no time and a units text written by hand.
    t.put(QStringLiteral("logging"), QStringLiteral("dat 3"), QStringLiteral("whenever"));
    t.put(QStringLiteral("logging"), QStringLiteral("uni 3"), QStringLiteral("  3x"));
    open();
    // Rows follow record numbers, record 1 at the top; the missing time shows as "-" and the units
    // text is shown as stored.
    ASSERT_EQ(rows(), 3);
    EXPECT_EQ(row(0), (QStringList{"12-01-2026", "10:00:01", " 1"}));
    EXPECT_EQ(row(1), (QStringList{"12-02-2026", "10:00:02", " 2"}));
    EXPECT_EQ(row(2), (QStringList{"whenever", "-", "  3x"}));

    auto* list = find<QTreeWidget>(viewer, "lstLogView");
    // Every row carries a 16 x 16 icon in the first column and none in the second.
    for (int i = 0; i < rows(); ++i) {
        const QIcon icon = list->topLevelItem(i)->icon(0);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.pixmap(16, 16).size(), QSize(16, 16));
        EXPECT_TRUE(list->topLevelItem(i)->icon(1).isNull());
    }
}

TEST_F(LogViewerTest, ThirtyOfThirtyOneStored)
{
    // With 31 records stored, only records 1 to 30 are shown.
    storeRecords(31);
    open();
    ASSERT_EQ(rows(), 30);
    EXPECT_EQ(row(0)[0], QStringLiteral("12-01-2026"));
    EXPECT_EQ(row(29)[0], QStringLiteral("12-30-2026"));
}

TEST_F(LogViewerTest, FollowsTheWriterWhileOpenAndReadsAfreshWhenReopened)
{
    storeRecords(30);
    open();
    ASSERT_EQ(rows(), 30);

    // Arguments are units, time, then date; the new record appears at the top while the viewer is
    // open, and the list grows to 31 rows rather than dropping one.
    log.writelog(4, QStringLiteral("23:59:40"), QStringLiteral("12-31-2026"));
    ASSERT_EQ(rows(), 31);
    EXPECT_EQ(row(0), (QStringList{"12-31-2026", "23:59:40", " 4"}));
    EXPECT_EQ(row(1)[0], QStringLiteral("12-01-2026"));
    EXPECT_EQ(row(30)[0], QStringLiteral("12-30-2026"));

    close();
    ASSERT_TRUE(viewer.isNull());
    // A record written with no viewer open reaches nobody.
    log.writelog(1, QStringLiteral("00:00:01"), QStringLiteral("01-01-2027"));

    // Reopening reads the store again with the 30-row limit: the record written while closed is
    // first and the one written while open is second.
    open();
    ASSERT_EQ(rows(), 30);
    EXPECT_EQ(row(0), (QStringList{"01-01-2027", "00:00:01", " 1"}));
    EXPECT_EQ(row(1)[0], QStringLiteral("12-31-2026"));
}

TEST_F(LogViewerTest, ClearedLogShowsNoRowsAtNextOpening)
{
    storeRecords(5);
    open();
    ASSERT_EQ(rows(), 5);
    close();
    // Clearing the store between openings leaves the next viewer empty.
    log.clearlog();
    open();
    EXPECT_EQ(rows(), 0);
}

} // namespace

namespace {

// Saves a picture of the window for the documentation; run under a real X
// server with KORRIN_SCREENSHOT_DIR set.
TEST_F(LogViewerTest, Screenshot)
{
    // Skipped unless the directory variable is set, so normal runs write no file.
    const QString dir = qEnvironmentVariable("KORRIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "KORRIN_SCREENSHOT_DIR not set";
    log.writelog(15, QStringLiteral("09:12:40"), QStringLiteral("12-14-2026"));
    log.writelog(3, QStringLiteral("19:47:05"), QStringLiteral("12-15-2026"));
    log.writelog(12, QStringLiteral("21:03:58"), QStringLiteral("12-15-2026"));
    log.writelog(5, QStringLiteral("10:20:00"), QStringLiteral("12-16-2026"));
    frmLogging* w = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QTest::qWait(700); // the window manager maps it
    // A 6-pixel margin round the frame keeps the window's border in the picture.
    const QRect r = w->frameGeometry().adjusted(-6, -6, 6, 6);
    const QPixmap shot = w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
    ASSERT_TRUE(shot.save(dir + QStringLiteral("/logging.png")));
}

} // namespace
