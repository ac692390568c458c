// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fixture.h"

#include <QTest>

#include "log/connlog.h"

using namespace korrin;
using korrin::test::ProgramFixture;

namespace {
const QString C = QStringLiteral("Connection");
const QString Ch = QStringLiteral("Charges");

// 3-minute units at the standard rate; a Wednesday.
struct Life : ProgramFixture {
    // Slider units and clock are set before connecting, so the connection starts at h:m:s and its
    // planned end is counted from those units.
    void connectAt(int h, int m, int s, int units)
    {
        start();
        f->sldTime->setValue(units);
        at(h, m, s);
        f->startconnect();
    }
    // Hang-ups show as the fake dialer's "call 9" entries; a second hang-up for the same
    // connection would count 2.
    int disconnections() const { return t->dialer.calls.count(QStringLiteral("call 9")); }
};
} // namespace

TEST_F(Life, DisplaysWhileConnected)
{
    connectAt(10, 0, 0, 5);
    // 306 seconds on the clock plus the one second each tick adds make 307 connected (00:05:07); 5
    // units are 900 seconds, so 593 are left (00:09:53).
    t->clock.advance(5 * 60 + 6);
    tick();
    EXPECT_EQ(f->txtConFor->text(), QStringLiteral("00:05:07"));
    EXPECT_EQ(f->txtTimeLeft->text(), QStringLiteral("00:09:53"));
    EXPECT_EQ(statusText(), QStringLiteral("00:09:53"));
}

TEST_F(Life, WarningAndAutomaticDisconnection)
{
    // Warning times of 60 and 75, or one that is not a number, never open the warning on a
    // one-unit connection; every case still ends with 20 seconds left.
    const struct {
        const char* warn;
        int warningAt; // seconds left when it opens; -1 never
    } cases[] = {{"45", 45}, {"20", 20}, {"59", 59}, {"60", -1}, {"75", -1}, {"-", -1}};
    for (const auto& c : cases) {
        fresh();
        t->put(C, QStringLiteral("warntim"), QString::fromLatin1(c.warn));
        connectAt(10, 0, 0, 1); // 180 seconds
        int openedAt = -1;
        int warnings = 0;
        int endedAt = -1;
        // left is the seconds remaining after this iteration's tick: the first tick uses one of
        // the 180, so counting starts at 179, and the loop stops once the connection has ended.
        for (int left = 179; left >= 0 && f->connected(); --left) {
            tick();
            // Only the first opening is recorded, and the warning is closed at once.
            if (f->warning() && openedAt < 0) {
                openedAt = left;
                ++warnings;
                closeWarning();
            }
            if (!f->connected())
                endedAt = left;
        }
        EXPECT_EQ(openedAt, c.warningAt) << c.warn;
        EXPECT_LE(warnings, 1);
        // Whatever the warning time, the 180-second connection ends with 20 seconds left and hangs
        // up exactly once.
        EXPECT_EQ(endedAt, 20) << c.warn;
        EXPECT_EQ(disconnections(), 1);
        // The tick that ended it leaves its time left on show.
        EXPECT_EQ(f->txtTimeLeft->text(), QStringLiteral("00:00:20"));
        EXPECT_EQ(statusText(), QStringLiteral("00:00:20"));
        EXPECT_EQ(f->txtConFor->text(), QStringLiteral("00:00:00"));
        EXPECT_FALSE(f->isVisible());
    }
}

TEST_F(Life, TicksRunWhileWarningIsOpenAndOneDisconnectionComes)
{
    t->put(C, QStringLiteral("warntim"), QStringLiteral("30"));
    connectAt(10, 0, 0, 1);
    tick(150); // 30 seconds left: the warning opens
    ASSERT_NE(f->warning(), nullptr);
    tick(5);
    EXPECT_EQ(f->txtTimeLeft->text(), QStringLiteral("00:00:25"));
    tick(5); // 20 left: a following tick disconnects
    EXPECT_FALSE(f->connected());
    EXPECT_EQ(disconnections(), 1);
    // Extending after the end still raises the slider; the waiting tick does not
    // disconnect again.
    f->warning()->cmdSysInfo->click();
    korrin::test::processEvents();
    EXPECT_EQ(f->sldTime->value(), 2);
    EXPECT_EQ(disconnections(), 1);
    // The unit booked when the connection ended stays at 1; the extension made afterwards is not
    // booked.
    EXPECT_EQ(total(), QStringLiteral(" 1"));
}

TEST_F(Life, AWaitingTickFindsTheConnectionEndedAndDoesNotDisconnectAgain)
{
    // A warning time of 20: the warning opens with 20 seconds left, the next
    // tick ends the connection, and the tick that opened the warning, with its
    // 20 seconds left, must find txtFin "1" when the window closes.
    t->put(C, QStringLiteral("warntim"), QStringLiteral("20"));
    connectAt(10, 0, 0, 1);
    tick(160);
    ASSERT_NE(f->warning(), nullptr);
    EXPECT_TRUE(f->connected());
    tick();
    ASSERT_FALSE(f->connected());
    closeWarning();
    EXPECT_EQ(disconnections(), 1);
    EXPECT_EQ(total(), QStringLiteral(" 1"));
    EXPECT_EQ(program->log.readlog().size(), 1);

    // The same edge without a warning: 20 seconds left while txtFin is "1".
    fresh();
    connectAt(10, 0, 0, 1);
    tick(159);
    // With txtFin set to "1" by hand, the tick at 20 seconds left shows 00:00:20 but neither
    // disconnects nor hangs up, just as the waiting tick above did not disconnect a second time.
    f->txtFin->setText(QStringLiteral("1"));
    tick();
    EXPECT_EQ(f->txtTimeLeft->text(), QStringLiteral("00:00:20"));
    EXPECT_TRUE(f->connected());
    EXPECT_EQ(disconnections(), 0);
}

TEST_F(Life, ALateTickStillBringsTheWarningOnce)
{
    // The tick for 45 seconds left never comes: the clock jumps from 46 to 44.
    t->put(C, QStringLiteral("warntim"), QStringLiteral("45"));
    connectAt(10, 0, 0, 1);
    // 134 ticks leave 46 seconds; the extra second makes the next tick see 44, so no tick ever
    // sees exactly 45.
    tick(134);
    ASSERT_EQ(f->txtTimeLeft->text(), QStringLiteral("00:00:46"));
    ASSERT_EQ(f->warning(), nullptr);
    t->clock.advance(1);
    tick();
    // The late tick at 44 still opens the warning; the next tick, at 43, does not open it again.
    EXPECT_NE(f->warning(), nullptr);
    closeWarning();
    tick();
    EXPECT_EQ(f->warning(), nullptr);
    EXPECT_TRUE(f->connected());
}

TEST_F(Life, WarningClosesItselfAfterTenSeconds)
{
    t->put(C, QStringLiteral("warntim"), QStringLiteral("45"));
    connectAt(10, 0, 0, 1);
    tick(135);
    QPointer<frmAbout> w = f->warning();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Warning"));
    EXPECT_EQ(w->lblVersion->text(), QStringLiteral("Veltamo will disconnect in 30 seconds"));
    EXPECT_EQ(w->Timer1->interval(), 10000);
    EXPECT_TRUE(w->Timer1->isActive());
    // Emitting the timer's timeout directly closes the warning without waiting ten seconds, and
    // closing it leaves the connection up.
    QMetaObject::invokeMethod(w->Timer1, "timeout", Qt::DirectConnection);
    korrin::test::processEvents();
    EXPECT_TRUE(w.isNull());
    EXPECT_TRUE(f->connected());
}

TEST_F(Life, ExtendFromWarningWarnsAgainAndBooksTheNewLength)
{
    t->put(C, QStringLiteral("warntim"), QStringLiteral("45"));
    connectAt(10, 0, 0, 1);
    tick(135);
    ASSERT_NE(f->warning(), nullptr);
    QTest::keyClick(f->warning(), Qt::Key_Escape); // Escape extends
    korrin::test::processEvents();
    // Extending adds one unit: 2 units of 3 minutes from 10:00:00 end at 10:06:00, while txtTime
    // keeps the 3 minutes of the single unit.
    EXPECT_EQ(f->sldTime->value(), 2);
    EXPECT_EQ(f->txtDiscTime->text(), QStringLiteral("10:06:00"));
    EXPECT_EQ(f->txtTime->text(), QStringLiteral("3")); // not recomputed
    tick(180);
    EXPECT_NE(f->warning(), nullptr); // 45 left again
    QTest::keyClick(f->warning(), Qt::Key_Return); // Enter only closes
    korrin::test::processEvents();
    // 135 + 180 + 24 ticks leave 21 of the 360 seconds, still connected; the next tick, at 20
    // left, ends the connection and books both units.
    tick(24);
    EXPECT_TRUE(f->connected());
    tick();
    EXPECT_FALSE(f->connected());
    EXPECT_EQ(total(), QStringLiteral(" 2"));
}

TEST_F(Life, EnterOnTheWarningPressesTheFocusedButton)
{
    // The focused button decides what Enter does: cmdSysInfo extends to 2 units, cmdOK only closes
    // and leaves 1.
    const struct {
        const char* focus;
        int slider; // after Enter
    } cases[] = {{"cmdSysInfo", 2}, {"cmdOK", 1}};
    for (const auto& c : cases) {
        fresh();
        t->put(C, QStringLiteral("warntim"), QStringLiteral("45"));
        connectAt(10, 0, 0, 1);
        tick(135);
        QPointer<frmAbout> w = f->warning();
        ASSERT_NE(w, nullptr);
        QApplication::setActiveWindow(w);
        auto* b = korrin::test::find<QPushButton>(w, c.focus);
        b->setFocus(Qt::TabFocusReason);
        QTest::keyClick(b, Qt::Key_Return);
        korrin::test::processEvents();
        EXPECT_TRUE(w.isNull()) << c.focus;
        EXPECT_EQ(f->sldTime->value(), c.slider) << c.focus;
    }
}

TEST_F(Life, UpdateAndExtendRecomputeFromConnectTime)
{
    connectAt(21, 10, 5, 5);
    EXPECT_EQ(f->txtDiscTime->text(), QStringLiteral("21:25:05"));
    f->extendtime();
    EXPECT_EQ(f->sldTime->value(), 6);
    // Extending counts from the connect time: 6 units are 18 minutes, so 21:28:05, while txtTime
    // still shows 15, the minutes of the 5 units before.
    EXPECT_EQ(f->txtDiscTime->text(), QStringLiteral("21:28:05"));
    EXPECT_EQ(f->txtTime->text(), QStringLiteral("15"));
    f->sldTime->setValue(2);
    f->bttnUpd->click();
    // Update with 2 units gives 21:10:05 plus 6 minutes, 21:16:05: a smaller value moves the end
    // back from the connect time, not from the old end.
    EXPECT_EQ(f->txtDiscTime->text(), QStringLiteral("21:16:05"));
}

TEST_F(Life, ExtendUsesTheUnitLengthInForceForEveryUnit)
{
    connectAt(17, 50, 0, 4);
    EXPECT_EQ(f->txtDiscTime->text(), QStringLiteral("18:02:00"));
    options()->txtConint->setText(QStringLiteral("15"));
    // With the unit length changed to 15 minutes, all 5 units are counted at 15: 75 minutes from
    // 17:50:00 is 19:05:00, not 18:02:00 plus 15.
    f->extendtime();
    EXPECT_EQ(f->sldTime->value(), 5);
    EXPECT_EQ(f->txtDiscTime->text(), QStringLiteral("19:05:00"));
}

TEST_F(Life, ExtendWhileNotConnectedAndAtTheSlidersEnd)
{
    start();
    f->extendtime(); // from the design text "Text1": 0:00:00 plus two units
    EXPECT_EQ(f->sldTime->value(), 2);
    EXPECT_EQ(f->txtDiscTime->text(), QStringLiteral("00:06:00"));
    EXPECT_FALSE(f->connected());

    f->sldTime->setValue(f->sldTime->maximum());
    const int max = f->sldTime->value();
    f->extendtime();
    // Extending at the slider's maximum still goes one past it, so the slider's range grows with
    // it, and disconnecting books max + 1.
    EXPECT_EQ(f->sldTime->value(), max + 1);
    f->disconect();
    EXPECT_EQ(total(), QStringLiteral(" %1").arg(max + 1));
}

TEST_F(Life, Bookings)
{
    // 10 units ended by hand after 5 minutes book 10.
    connectAt(10, 0, 0, 10);
    tick(300);
    f->bttnDisc->click();
    EXPECT_EQ(total(), QStringLiteral(" 10"));
    EXPECT_EQ(disconnections(), 1);
    EXPECT_FALSE(f->connected());
    EXPECT_FALSE(f->isVisible());
    for (QLineEdit* e : {f->txtConTime, f->txtDiscTime, f->txtConFor, f->txtTimeLeft})
        EXPECT_EQ(e->text(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(f->Command2->isVisibleTo(f));
    EXPECT_FALSE(f->bttnUpd->isVisibleTo(f));

    // Two extensions of 5 book 7; a moved slider books its new value.
    fresh();
    connectAt(10, 0, 0, 5);
    f->extendtime();
    f->extendtime();
    f->disconect();
    EXPECT_EQ(total(), QStringLiteral(" 7"));
    fresh();
    connectAt(10, 0, 0, 5);
    f->sldTime->setValue(8);
    f->disconect();
    EXPECT_EQ(total(), QStringLiteral(" 8"));
}

TEST_F(Life, DayTotalAndCost)
{
    // The stored date matches the clock's date, 12-16-2026, so the stored 4 units are today's and
    // the 3 booked now make 7.
    t->put(C, QStringLiteral("dat"), QStringLiteral("12-16-2026"));
    t->put(C, QStringLiteral("conect"), QStringLiteral(" 4"));
    t->put(Ch, QStringLiteral("StdCharge"), QStringLiteral("10"));
    connectAt(10, 0, 0, 3);
    const int batches = t->store.batches();
    f->disconect();
    EXPECT_EQ(total(), QStringLiteral(" 7"));
    EXPECT_EQ(f->lblMinsToday->text(), QStringLiteral(" 70 Pence"));
    EXPECT_EQ(options()->txtTot->text(), QStringLiteral(" 70 Pence"));
    // The total and its date land together; the log is a second batch.
    EXPECT_EQ(t->store.batches(), batches + 2);

    // The program ran past midnight: a total stored under another date is
    // not today's, whichever part of the date differs.
    for (const char* dat : {"12-15-2026", "11-16-2026", "12-16-2025", "12-16-2026 "}) {
        fresh();
        t->put(Ch, QStringLiteral("StdCharge"), QString());
        connectAt(10, 0, 0, 3);
        t->put(C, QStringLiteral("dat"), QString::fromLatin1(dat));
        t->put(C, QStringLiteral("conect"), QStringLiteral(" 12"));
        f->disconect();
        // A different day, month or year, or a trailing space, counts as another date: the 12
        // stored units are dropped, only these 3 are booked, and the date is rewritten to today.
        EXPECT_EQ(total(), QStringLiteral(" 3")) << dat;
        EXPECT_EQ(t->get(C, QStringLiteral("dat")), QStringLiteral("12-16-2026"));
        EXPECT_EQ(f->lblMinsToday->text(), QStringLiteral(" 0 Pence"));
    }
}

TEST_F(Life, LogRecordOnlyWithKeepLogOne)
{
    // Only a keeplog of "1", with or without a leading space, or no keeplog at all, writes a log
    // record; the other values write none.
    const struct {
        const char* keeplog; // nullptr: absent
        bool logged;
    } cases[] = {{"1", true}, {" 1", true}, {nullptr, true}, {"0", false}, {"2", false}, {"x", false}};
    for (const auto& c : cases) {
        fresh();
        if (c.keeplog)
            t->put(QStringLiteral("Logging"), QStringLiteral("keeplog"), QString::fromLatin1(c.keeplog));
        connectAt(10, 0, 0, 4);
        tick(30);
        f->disconect();
        const QList<LogRecord> log = program->log.readlog();
        ASSERT_EQ(log.size(), c.logged ? 1 : 0) << (c.keeplog ? c.keeplog : "(absent)");
        EXPECT_EQ(total(), QStringLiteral(" 4"));
        if (c.logged) {
            // The record holds the clock's date, the time of disconnection 30 seconds after
            // 10:00:00, and the 4 units booked.
            EXPECT_EQ(log[0], (LogRecord{QStringLiteral("12-16-2026"), QStringLiteral("10:00:30"), QStringLiteral(" 4")}));
        }
    }
}

TEST_F(Life, DisconnectWhileNotConnectedBooksAndLogsAgain)
{
    start();
    f->sldTime->setValue(2);
    // Each disconnection books the slider's 2 units and logs once even with no connection, so two
    // disconnections give 4 units and two records.
    f->disconect();
    f->disconect();
    EXPECT_EQ(total(), QStringLiteral(" 4"));
    EXPECT_EQ(program->log.readlog().size(), 2);
}

TEST_F(Life, DisconnectClosesAnOpenOptionsWindowAndDropsEdits)
{
    connectAt(10, 0, 0, 1);
    program->options.showModal();
    QPointer<frmOptions> open = options();
    open->txtLogin->setText(QStringLiteral("unsaved"));
    tick(160);
    EXPECT_FALSE(f->connected());
    korrin::test::processEvents();
    EXPECT_TRUE(open.isNull());
    // The open window is destroyed after the disconnection; the one options() returns now is
    // hidden and has dropped the unsaved login.
    EXPECT_EQ(options()->txtLogin->text(), QString());
    EXPECT_FALSE(options()->isVisible());
}

TEST_F(Life, AcrossMidnight)
{
    connectAt(23, 55, 0, 5); // 15 minutes, ends 00:10:00
    EXPECT_EQ(f->txtDiscTime->text(), QStringLiteral("00:10:00"));
    tick(10 * 60);
    EXPECT_EQ(f->txtConFor->text(), QStringLiteral("00:10:00"));
    EXPECT_EQ(f->txtTimeLeft->text(), QStringLiteral("00:05:00"));
    EXPECT_TRUE(f->connected());
    tick(5 * 60 - 20);
    EXPECT_FALSE(f->connected());
    EXPECT_EQ(disconnections(), 1);
}

TEST_F(Life, UpdateIntoThePastDisconnectsAtTheNextTick)
{
    connectAt(10, 0, 0, 10);
    tick(10 * 60);
    // After 10 minutes, Update to 1 unit puts the end at 10:03:00, already past; the next tick
    // ends it, shows 00:00:00 rather than a negative time, and books 1.
    f->sldTime->setValue(1);
    f->bttnUpd->click();
    tick();
    EXPECT_FALSE(f->connected());
    EXPECT_EQ(f->txtTimeLeft->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(total(), QStringLiteral(" 1"));
}

TEST_F(Life, ClockChangesAndSleepNeverProlongTheConnection)
{
    // The wall clock is set back an hour: the steady count still ends it.
    connectAt(10, 0, 0, 1);
    // Setting the wall clock back an hour does not delay the end: 160 ticks still leave 20 seconds
    // of the steady count.
    t->clock.jumpWall(-3600);
    tick(160);
    EXPECT_FALSE(f->connected());

    // The machine slept through the end: the first tick after waking ends it.
    fresh();
    connectAt(10, 0, 0, 1);
    // An hour passes with no tick, as in sleep; the first tick after it ends the connection with a
    // single hang-up.
    t->clock.advance(3600);
    tick();
    EXPECT_FALSE(f->connected());
    EXPECT_EQ(disconnections(), 1);
}
