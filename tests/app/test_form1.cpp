// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fixture.h"

#include <QTest>

#include "platform/twips.h"

using namespace korrin;
using korrin::test::ProgramFixture;

namespace {
// Settings section names used with put and get throughout the tests below.
const QString C = QStringLiteral("Connection");
const QString R = QStringLiteral("Restrictions");
} // namespace

using StartUp = ProgramFixture;

TEST_F(StartUp, WindowAndDisplays)
{
    // StdConint is the length of one unit in minutes, as the 60 units of 15 minutes in
    // LongestSliderLengthStillGetsAPlannedTime bear out.
    t->put(QStringLiteral("Charges"), QStringLiteral("StdConint"), QStringLiteral("3"));
    start();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Veltamo"));
    EXPECT_EQ(f->sldTime->value(), 1);
    EXPECT_EQ(f->txtTime->text(), QStringLiteral("3"));
    // txtTime shows the units times StdConint: 4 × 3 = 12.
    f->sldTime->setValue(4);
    EXPECT_EQ(f->txtTime->text(), QStringLiteral("12"));
    EXPECT_EQ(f->lblMinsToday->text(), QStringLiteral(" 0 Pence"));
    EXPECT_TRUE(f->Command2->isVisible());
    EXPECT_TRUE(f->Command1->isVisible());
    EXPECT_FALSE(f->bttnUpd->isVisible());
    EXPECT_FALSE(f->bttnDisc->isVisible());
    // The buttons shown while connected share the geometry of Connect and Cancel, so swapping them
    // leaves the layout unchanged.
    EXPECT_EQ(f->bttnUpd->geometry(), f->Command2->geometry());
    EXPECT_EQ(f->bttnDisc->geometry(), f->Command1->geometry());
    EXPECT_TRUE(program->status().isVisible());
    EXPECT_EQ(f->size(), QSize(417, 180));
}

TEST_F(StartUp, CentredOnThePrimaryScreenWhereverItLies)
{
    const struct {
        QPoint originPx;
    } cases[] = {{{0, 0}}, {{1280, 0}}, {{-1024, 200}}};
    for (const auto& c : cases) {
        fresh();
        // Screen size and origin are given in twips; twips() converts the pixel values that the
        // expectations use.
        t->ui.screen = {twips(1024), twips(768)};
        t->ui.origin = {twips(c.originPx.x()), twips(c.originPx.y())};
        start();
        const QRect frame = f->frameGeometry();
        // The expected centre is the screen origin plus half of 1024×768, less one pixel on each
        // axis; for origin (1280, 0) that is (1791, 383).
        EXPECT_EQ(frame.center(), c.originPx + QPoint(512, 384) - QPoint(1, 1)) << c.originPx.x();
        // The options window is placed by its own frame size: for origin (-1024, 200) its x is
        // -1024 + (1024 − frame width) / 2.
        EXPECT_EQ(options()->pos(), c.originPx + QPoint((1024 - options()->frameGeometry().width()) / 2,
                                                        (768 - options()->frameGeometry().height()) / 2));
    }
}

TEST_F(StartUp, ShowingTheMainWindowRestoresItWhenMinimised)
{
    start();
    // Both values of toFront must bring a minimised window back to normal and leave it visible.
    for (bool toFront : {true, false}) {
        f->showMinimized();
        ASSERT_TRUE(f->isMinimized());
        f->showMain(toFront);
        EXPECT_FALSE(f->isMinimized()) << toFront;
        EXPECT_TRUE(f->isVisible());
    }
}

TEST_F(StartUp, NewDayShowsDesignTextWithoutCurrency)
{
    // A stored date from an earlier day starts a new day, so the label shows a bare "0" instead of
    // the " 0 Pence" form seen in WindowAndDisplays.
    t->put(C, QStringLiteral("dat"), QStringLiteral("01-01-2020"));
    t->put(C, QStringLiteral("conect"), QStringLiteral(" 9"));
    start();
    EXPECT_EQ(f->lblMinsToday->text(), QStringLiteral("0"));
}

TEST_F(StartUp, CancelAndCloseEndAtOnceWithoutBookingOrHangingUp)
{
    start();
    f->startconnect();
    // Keys are counted after connecting, so closing must add none: nothing is booked on close.
    const int keys = t->store.keyCount();
    f->showMain(true);
    QTest::keyClick(f, Qt::Key_Escape); // Cancel is hidden while connected
    // Escape has no effect here and the program is not ended.
    EXPECT_EQ(t->ui.ended, 0);
    f->close();
    EXPECT_EQ(t->ui.ended, 1);
    EXPECT_EQ(t->store.keyCount(), keys);
    // "call 9" is the hang-up call as the dialer records it (see the disconnects case in
    // EnterPressesTheFocusedButton), so its absence means close did not hang up.
    EXPECT_FALSE(t->dialer.calls.contains(QStringLiteral("call 9")));
}

TEST_F(StartUp, EnterConnectsAndEscapeCancels)
{
    start();
    QTest::keyClick(f, Qt::Key_Return);
    // Return on the freshly started window connects and hides the window.
    EXPECT_TRUE(f->connected());
    EXPECT_FALSE(f->isVisible());
    f->disconect();
    f->showMain(true);
    // After disconnecting, Escape ends the program, once.
    QTest::keyClick(f, Qt::Key_Escape);
    EXPECT_EQ(t->ui.ended, 1);
}

// Enter presses the command button that has the focus; Connect, the default
// button, takes it only while the focus is on something else.
TEST_F(StartUp, EnterPressesTheFocusedButton)
{
    // Each case names the widget given focus, whether to connect first, and the expected effect.
    // While connected, bttnDisc and bttnUpd take the places of Command1 and Command2, and Return
    // on sldTime then does nothing. Before connecting, Connect takes Return as the default button.
    const struct {
        const char* focus;
        bool connectedFirst;
        const char* expect;
    } cases[] = {
        {"Command2", false, "connects"}, {"sldTime", false, "connects"},
        {"Command3", false, "options"},  {"Command4", false, "log"},
        {"Command1", false, "ends"},     {"bttnDisc", true, "disconnects"},
        {"bttnUpd", true, "updates"},    {"sldTime", true, "nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focus);
        fresh();
        start();
        if (c.connectedFirst) {
            f->startconnect();
            f->showMain(true);
            // The slider is moved after connecting so that "updates" has a new planned end to show
            // in txtDiscTime, while "nothing" must leave that text as it was.
            f->sldTime->setValue(3);
        }
        const QString discTime = f->txtDiscTime->text();
        // The window is made active so that setFocus takes effect; the ASSERT guards that premise
        // before Return is sent.
        QApplication::setActiveWindow(f);
        QWidget* target = korrin::test::find<QWidget>(f, c.focus);
        target->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(f->focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Return);
        const std::string what = c.expect;
        // "updates" and "nothing" start connected and stay so, and "connects" becomes so. Every
        // other case ends unconnected.
        EXPECT_EQ(f->connected(), what == "connects" || what == "updates" || what == "nothing");
        EXPECT_EQ(options()->isVisible(), what == "options");
        bool logOpen = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            logOpen |= w->objectName() == QLatin1String("frmLogging") && w->isVisible();
        EXPECT_EQ(logOpen, what == "log");
        EXPECT_EQ(t->ui.ended, what == "ends" ? 1 : 0);
        // Only the disconnect case hangs up, and only once.
        EXPECT_EQ(t->dialer.calls.count(QStringLiteral("call 9")), what == "disconnects" ? 1 : 0);
        if (what == "updates" || what == "nothing") {
            EXPECT_EQ(f->txtDiscTime->text() != discTime, what == "updates");
        }
        // A log viewer opened by the "log" case is closed so that the next case does not count it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmLogging"))
                w->close();
    }
}

// Text boxes take texts of any length and the save step writes them whole.
TEST_F(StartUp, LongTextsAreNotCut)
{
    // 100000 characters, far past any usual field length.
    const QString longText(100000, u'x');
    start();
    frmOptions* o = options();
    // Every line edit of the options window keeps the whole text as set.
    for (QLineEdit* e : o->findChildren<QLineEdit*>()) {
        e->setText(longText);
        EXPECT_EQ(e->text().size(), longText.size()) << e->objectName().toStdString();
    }
    o->txtLogin->setText(longText);
    o->txtDomain->setText(longText);
    o->chkDomain->setChecked(true);
    // save() returns an empty optional on success; the test stops if it does not.
    ASSERT_EQ(o->save(), std::nullopt);
    EXPECT_EQ(t->get(C, QStringLiteral("login")), longText);
    EXPECT_EQ(t->get(C, QStringLiteral("domain")), longText);
    // Read back into a fresh record whole, too.
    program->options.destroy();
    korrin::test::processEvents();
    EXPECT_EQ(options()->txtLogin->text(), longText);
}

using Connect = ProgramFixture;

TEST_F(Connect, DailyLimit)
{
    // A null limit leaves unitlimit unwritten, and totals keep the leading space of the stored
    // form. A connection is allowed while the total is below the limit (" 9" under 10, but not "
    // 10"). A limit of 0, an empty one or "abc" refuses even at total 0. "-" or no limit at all
    // lets 500 through.
    const struct {
        const char* limit; // nullptr: absent
        const char* total;
        bool allowed;
    } cases[] = {
        {"10", " 9", true}, {"10", " 10", false}, {"0", "0", false}, {"", "0", false},
        {"abc", "0", false}, {"-", " 500", true}, {nullptr, " 500", true},
    };
    for (const auto& c : cases) {
        fresh();
        if (c.limit)
            t->put(R, QStringLiteral("unitlimit"), QString::fromLatin1(c.limit));
        t->put(C, QStringLiteral("conect"), QString::fromLatin1(c.total));
        start();
        f->startconnect();
        EXPECT_EQ(f->connected(), c.allowed) << (c.limit ? c.limit : "(absent)") << " " << c.total;
        // A refusal shows one Error box and does nothing else: no dialer call, no program started,
        // the window stays and the connect time stays at zero.
        if (!c.allowed) {
            ASSERT_EQ(t->ui.boxes.size(), 1);
            EXPECT_EQ(t->ui.boxes[0].text,
                      QStringLiteral("Sorry, you have reached the maximum number of units available to you today."));
            EXPECT_EQ(t->ui.boxes[0].title, QStringLiteral("Error"));
            EXPECT_EQ(t->ui.boxes[0].icon, BoxIcon::Error);
            EXPECT_TRUE(t->dialer.calls.isEmpty());
            EXPECT_TRUE(t->launcher.started.isEmpty());
            EXPECT_TRUE(f->isVisible());
            EXPECT_EQ(f->txtConTime->text(), QStringLiteral("00:00:00"));
        }
        // The program is dropped before the next case builds its own.
        program.reset();
    }
}

TEST_F(Connect, LimitCountsStoredTotalNotLength)
{
    t->put(R, QStringLiteral("unitlimit"), QStringLiteral("10"));
    t->put(C, QStringLiteral("conect"), QStringLiteral(" 9"));
    start();
    // Five units are asked for with 9 already booked against a limit of 10. The test compares the
    // stored 9 with the limit, not 9 + 5, so the connection goes ahead, and disconnecting books 9
    // + 5 = 14.
    f->sldTime->setValue(5);
    f->startconnect();
    f->disconect();
    EXPECT_EQ(total(), QStringLiteral(" 14"));
}

// Past midnight, with no live settings loaded since, the limit still counts
// yesterday's total: loading them first would roll it over and let the
// connection through.
TEST_F(Connect, LimitTestedBeforeTheSettingsRollTheDayOver)
{
    t->put(R, QStringLiteral("unitlimit"), QStringLiteral("10"));
    t->put(C, QStringLiteral("dat"), QStringLiteral("12-16-2026"));
    t->put(C, QStringLiteral("conect"), QStringLiteral(" 10"));
    start();
    // With the options window destroyed, no settings have been loaded on the new day when the
    // clock passes midnight.
    program->options.destroy();
    korrin::test::processEvents();
    // At five past midnight of the next day, the stored 10 still meets the limit of 10: the
    // connection is refused and the total is not rolled over.
    t->clock.set(QDate(2026, 12, 17), QTime(0, 5, 0));
    f->startconnect();
    EXPECT_FALSE(f->connected());
    ASSERT_EQ(t->ui.boxes.size(), 1);
    EXPECT_EQ(t->ui.boxes[0].text,
              QStringLiteral("Sorry, you have reached the maximum number of units available to you today."));
    EXPECT_EQ(total(), QStringLiteral(" 10"));
}

TEST_F(Connect, OnlyReducedRate)
{
    const struct {
        QTime time;
        const char* red;
        const char* onlyred;
        bool allowed;
    } cases[] = {
        {QTime(12, 0, 0), "15", "1", false},  // standard rate in force
        {QTime(20, 0, 0), "15", "1", true},   // reduced rate in force
        {QTime(12, 0, 0), "3", "1", true},    // equal texts always pass
        {QTime(12, 0, 0), "15", " 1", false}, // the leading-number value is 1
        {QTime(12, 0, 0), "15", "1x", false},
        {QTime(12, 0, 0), "15", "2", true},   // only a value of 1 restricts
        {QTime(12, 0, 0), "15", "1.5", true},
        {QTime(12, 0, 0), "15", "-1", true},
        {QTime(12, 0, 0), "15", "0", true},
    };
    for (const auto& c : cases) {
        fresh();
        t->clock.set(QDate(2026, 12, 16), c.time);
        // RedOn turns the reduced rate on and RedConint sets its unit length. The restriction
        // applies only when onlyred's leading number is exactly 1, as the cases show.
        t->put(R, QStringLiteral("onlyred"), QString::fromLatin1(c.onlyred));
        t->put(QStringLiteral("Charges"), QStringLiteral("RedOn"), QStringLiteral(" 1"));
        t->put(QStringLiteral("Charges"), QStringLiteral("RedConint"), QString::fromLatin1(c.red));
        start();
        f->startconnect();
        // The onlyred text is printed in quotes so that leading spaces show in a failure.
        EXPECT_EQ(f->connected(), c.allowed) << c.time.toString().toStdString() << " onlyred \"" << c.onlyred << '"';
        if (!c.allowed) {
            ASSERT_EQ(t->ui.boxes.size(), 1);
            EXPECT_EQ(t->ui.boxes[0].text, QStringLiteral("Sorry, you may only connect during reduced charges times."));
        }
        program.reset();
    }
}

TEST_F(Connect, TimesAndDisplays)
{
    start();
    // 20 units plan an end 60 minutes on, from 10:50:30 to 11:50:30, so a unit is 3 minutes here.
    f->sldTime->setValue(20);
    at(10, 50, 30);
    f->startconnect();
    EXPECT_EQ(f->txtConTime->text(), QStringLiteral("10:50:30"));
    EXPECT_EQ(f->txtDiscTime->text(), QStringLiteral("11:50:30"));
    EXPECT_EQ(f->txth->text(), QStringLiteral("10"));
    EXPECT_EQ(f->txtm->text(), QStringLiteral("50"));
    EXPECT_EQ(f->txts->text(), QStringLiteral("30"));
    EXPECT_EQ(f->txtFin->text(), QStringLiteral("0"));
    // While connected, the clock ticks once a second.
    EXPECT_EQ(f->tmrTime->interval(), 1000);
    EXPECT_TRUE(f->tmrTime->isActive());
    EXPECT_FALSE(f->isVisible());
    EXPECT_TRUE(f->bttnDisc->isVisibleTo(f));
    EXPECT_FALSE(f->Command2->isVisibleTo(f));
    // Both programs are started on connecting, in this order.
    EXPECT_EQ(t->launcher.started, (QStringList{QStringLiteral("rasmon.exe"), QStringLiteral("lights.exe")}));

    // A second connect at 09:05:03 shows the hour, minute and second parts without leading zeros.
    at(9, 5, 3);
    f->startconnect();
    EXPECT_EQ(f->txth->text(), QStringLiteral("9"));
    EXPECT_EQ(f->txtm->text(), QStringLiteral("5"));
    EXPECT_EQ(f->txts->text(), QStringLiteral("3"));
}

TEST_F(Connect, LongestSliderLengthStillGetsAPlannedTime)
{
    // 60 units of 15 minutes: 54000 seconds would overflow 16-bit parts.
    t->put(QStringLiteral("Charges"), QStringLiteral("StdConint"), QStringLiteral("15"));
    start();
    // At the slider's maximum, 60 × 15 minutes = 54000 seconds = 15 hours, so connecting at
    // 08:00:59 plans an end at 23:00:59.
    f->sldTime->setValue(f->sldTime->maximum());
    at(8, 0, 59);
    f->startconnect();
    EXPECT_EQ(f->txtDiscTime->text(), QStringLiteral("23:00:59"));
}

TEST_F(Connect, DialerMembersInOrderAndOnlyThoseChosen)
{
    const struct {
        const char* entry;
        const char* phone;
        const char* domain;
        QStringList expected;
    } cases[] = {
        {"Work", "0", "0", {"set 5 Work", "set 2 me", "set 3 pw", "call 11"}},
        {"0", "0123", "0", {"set 6 0123", "set 2 me", "set 3 pw", "call 11"}},
        {"Work", "0", "DOM", {"set 5 Work", "set 2 me", "set 3 pw", "set 8 DOM", "call 11"}},
        {"0", "0", "0", {"set 2 me", "set 3 pw", "call 11"}},
    };
    // Entry, phone and domain are sent only when their setting is not "0". Login and password are
    // always sent, and the dial call comes last.
    for (const auto& c : cases) {
        fresh();
        t->put(C, QStringLiteral("entrynam"), QString::fromLatin1(c.entry));
        t->put(C, QStringLiteral("phon"), QString::fromLatin1(c.phone));
        t->put(C, QStringLiteral("domain"), QString::fromLatin1(c.domain));
        t->put(C, QStringLiteral("login"), QStringLiteral("me"));
        // The password is stored protected, and the dialer must receive the plain "pw".
        t->put(C, QStringLiteral("passw"), t->secrets.protect(QStringLiteral("pw")));
        start();
        f->startconnect();
        EXPECT_EQ(t->dialer.calls, c.expected);
        program.reset();
    }
}

TEST_F(Connect, FailingDialStillHidesAndStartsPrograms)
{
    // The dialer fails at the password step, so the recorded calls stop before it and no dial call
    // follows. The form still counts as connected, hides, and starts both programs.
    t->dialer.failAt = dial::Password;
    start();
    f->startconnect();
    EXPECT_EQ(t->dialer.calls, (QStringList{QStringLiteral("set 5 MyConnection"), QStringLiteral("set 2 ")}));
    EXPECT_TRUE(f->connected());
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(t->launcher.started.size(), 2);
}

TEST_F(Connect, MissingProgramIsLeftOut)
{
    // rasmon.exe is reported missing, and the connection goes on without any message box.
    t->launcher.missing << QStringLiteral("rasmon.exe");
    start();
    f->startconnect();
    EXPECT_EQ(t->launcher.started.size(), 2);
    EXPECT_TRUE(t->ui.boxes.isEmpty());
}

TEST_F(Connect, ConnectWhileConnectedStartsOverAndBooksOnce)
{
    start();
    at(10, 0, 0);
    f->startconnect();
    at(10, 1, 0);
    // Connecting again at 10:01:00 restarts the times, dials again and starts the programs a
    // second time. Disconnecting books " 1", the one slider unit, not two.
    f->startconnect();
    EXPECT_EQ(f->txtConTime->text(), QStringLiteral("10:01:00"));
    EXPECT_EQ(t->dialer.calls.count(QStringLiteral("call 11")), 2);
    EXPECT_EQ(t->launcher.started.size(), 4);
    f->disconect();
    EXPECT_EQ(total(), QStringLiteral(" 1"));
}

using Buttons = ProgramFixture;

TEST_F(Buttons, OptionsGoThroughTheGate)
{
    const struct {
        const char* pwordopt;
        const char* answer;
        bool opens;
    } cases[] = {{"0", "", true}, {"1", "secret", true}, {"1", "wrong", false}, {"1", "", false}, {" 1", "wrong", false}};
    for (const auto& c : cases) {
        fresh();
        t->put(R, QStringLiteral("pwordopt"), QString::fromLatin1(c.pwordopt));
        // Only the hash of the admin password is stored, and the answer "secret" must match it.
        t->put(R, QStringLiteral("adminpass"), t->secrets.hashPassword(QStringLiteral("secret")));
        t->ui.answers << QString::fromLatin1(c.answer);
        start();
        f->Command3->click();
        EXPECT_EQ(options()->isVisible(), c.opens) << c.pwordopt << " " << c.answer;
        EXPECT_EQ(t->ui.boxes.size(), c.opens ? 0 : 1);
    }
}

TEST_F(Buttons, LoggingOpensTheViewer)
{
    start();
    // One log entry is written so the viewer has something to list.
    program->log.writelog(3, QStringLiteral("10:00:00"), QStringLiteral("12-16-2026"));
    f->Command4->click();
    QWidget* viewer = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmLogging") && w->isVisible())
            viewer = w;
    ASSERT_NE(viewer, nullptr);
    // The viewer opens modal.
    EXPECT_TRUE(viewer->isModal());
}

TEST_F(Connect, AbsurdUnitLengthOrWarningTimeDoesNotBreakTheClock)
{
    // A twenty-digit unit length and warning time must neither stop the one-second count nor bring
    // up a warning window.
    t->put(QStringLiteral("Charges"), QStringLiteral("StdConint"), QStringLiteral("99999999999999999999"));
    t->put(C, QStringLiteral("warntim"), QStringLiteral("99999999999999999999"));
    start();
    f->startconnect();
    tick(3);
    EXPECT_TRUE(f->connected());
    EXPECT_EQ(f->txtConFor->text(), QStringLiteral("00:00:03"));
    EXPECT_EQ(f->warning(), nullptr);
}
