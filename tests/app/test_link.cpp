// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fixture.h"

#include "app/linkwatch.h"
#include "fakes/recordingnotifier.h"

using namespace korrin;
using korrin::test::ProgramFixture;

namespace {

// In every check below the strip's tooltip is kTip, followed, once the link has reported, by one
// line about it after a newline.
const QString kTip = QStringLiteral("Time remaining before disconnection");
const QString kZero = QStringLiteral("00:00:00");

// One 3-minute unit to "MyConnection", dialled at 10:00:00.
struct Link : ProgramFixture {
    void connect()
    {
        start();
        at(10, 0, 0);
        f->startconnect();
        dialsBefore = dials();
    }
    // Replays a link report for MyConnection through the fake dialer; a Dialling report carries no
    // interface name or local address yet.
    void play(LinkState state, const QString& reason = {}, int code = -1)
    {
        LinkStatus s{state, QStringLiteral("MyConnection"), reason, QStringLiteral("ppp0"), QStringLiteral("10.0.0.2"), code};
        if (state == LinkState::Dialling)
            s.interfaceName = s.localAddress = QString();
        t->dialer.play(s);
    }
    // With the defaults the line comes up at 10:00:05 and drops at 10:01:00 with a reason and code
    // 16.
    void upThenDown(int upAt = 5, int downAt = 60)
    {
        play(LinkState::Dialling);
        tick(upAt);
        play(LinkState::Up);
        tick(downAt - upAt);
        play(LinkState::Down, QStringLiteral("the modem hung up"), 16);
    }
    // Dial attempts show as the fake dialer's "call 11" entries.
    int dials() const { return int(t->dialer.calls.count(QStringLiteral("call 11"))); }
    QString tip() { return program->status().Label1->toolTip(); }
    const RecordingNotifier::Shown* notice() const { return t->notifier.last(); }
    // The store's "uni 1" entry in the Logging section, read as "<absent>" when no record was
    // written.
    QString logUnits() const { return t->get(QStringLiteral("Logging"), QStringLiteral("uni 1")); }
    int dialsBefore = 0;
};

} // namespace

TEST_F(Link, StripTooltipFollowsTheLine)
{
    connect();
    EXPECT_EQ(tip(), kTip);   // nothing reported yet
    play(LinkState::Dialling);
    EXPECT_EQ(tip(), kTip + QStringLiteral("\nDialling MyConnection"));
    tick(7);
    play(LinkState::Up);
    EXPECT_EQ(tip(), kTip + QStringLiteral("\nConnected since 10:00:07 on ppp0"));
    tick(3);
    play(LinkState::Up);   // details again: the time it came up stays
    EXPECT_EQ(tip(), kTip + QStringLiteral("\nConnected since 10:00:07 on ppp0"));
    tick(50);
    play(LinkState::Down, QStringLiteral("the modem hung up"), 16);
    EXPECT_EQ(tip(), kTip + QStringLiteral("\nLine down at 10:01:00: the modem hung up"));
    f->disconect();
    // A hang-up the program asked for replaces the drop line with the time it hung up.
    EXPECT_EQ(tip(), kTip + QStringLiteral("\nHung up at 10:01:00"));
}

TEST_F(Link, DialFailingBeforeTheLineIsUpEndsTheCountdownAndBooksNothing)
{
    t->put(QStringLiteral("Connection"), QStringLiteral("dat"), t->clock.dateText());
    t->put(QStringLiteral("Connection"), QStringLiteral("conect"), QStringLiteral(" 4"));
    connect();
    const QString cost = f->lblMinsToday->text();
    play(LinkState::Dialling);
    tick(20);
    // 20 ticks leave 180 - 20 = 160 seconds, 00:02:40, on the strip.
    ASSERT_EQ(statusText(), QStringLiteral("00:02:40"));
    play(LinkState::Failed, QStringLiteral("the modem hung up"), 16);

    EXPECT_FALSE(f->connected());
    // A dial failing before the line is up ends the countdown at once: txtFin is "1", the controls
    // return to the not-connected layout and every time field is cleared.
    EXPECT_EQ(f->txtFin->text(), QStringLiteral("1"));
    EXPECT_TRUE(f->Command2->isVisibleTo(f) && f->Command1->isVisibleTo(f));
    EXPECT_FALSE(f->bttnDisc->isVisibleTo(f) || f->bttnUpd->isVisibleTo(f));
    for (QLineEdit* e : {f->txtConTime, f->txtDiscTime, f->txtConFor, f->txtTimeLeft})
        EXPECT_EQ(e->text(), kZero) << e->objectName().toStdString();
    EXPECT_EQ(statusText(), kZero);
    EXPECT_TRUE(f->isVisible()) << "the main window is back, to mend the settings";
    // Nothing is booked or logged and no hang-up is sent: the stored 4 units and today's cost stay
    // as they were.
    EXPECT_EQ(total(), QStringLiteral(" 4"));
    EXPECT_EQ(f->lblMinsToday->text(), cost);
    EXPECT_EQ(logUnits(), QStringLiteral("<absent>"));
    EXPECT_FALSE(t->dialer.calls.contains(QStringLiteral("call 9")));

    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->notice.summary, QStringLiteral("Dialling failed"));
    EXPECT_EQ(notice()->notice.body, QStringLiteral("Could not connect to MyConnection: the modem hung up."));
    EXPECT_TRUE(notice()->notice.actions.isEmpty());
    EXPECT_EQ(tip(), kTip + QStringLiteral("\nDial failed at 10:00:20: the modem hung up"));

    // Later reports about that dial change nothing.
    play(LinkState::Down, QStringLiteral("the modem hung up"), 16);
    EXPECT_EQ(t->notifier.shown.size(), 1);
    EXPECT_EQ(total(), QStringLiteral(" 4"));
}

TEST_F(Link, DialTheDialerRefusesEndsTheSameWayOnceTheSequenceHasRun)
{
    // The fake dialer refuses the dial step itself.
    t->dialer.failAt = dial::Dial;
    connect();
    // The sequence's later steps still ran.
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(t->launcher.started.size(), 2);
    test::processEvents();
    // The refusal takes effect once events are processed: the connection is then down, the main
    // window is back, and nothing is booked or logged.
    EXPECT_FALSE(f->connected());
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(total(), QStringLiteral("<absent>"));
    EXPECT_EQ(logUnits(), QStringLiteral("<absent>"));
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->notice.body, QStringLiteral("Could not dial: recorded failure."));
}

TEST_F(Link, DropOffersRedialAndTheCountdownGoesOn)
{
    connect();
    const QStringList firstDial = t->dialer.calls;
    const QString planned = f->txtDiscTime->text();
    upThenDown();

    // A drop after the line was up keeps the countdown running and offers two actions, redial and
    // disconnect.
    EXPECT_TRUE(f->connected());
    ASSERT_NE(notice(), nullptr);
    EXPECT_EQ(notice()->notice.summary, QStringLiteral("The line is down"));
    EXPECT_EQ(notice()->notice.body, QStringLiteral("The line to MyConnection went down at 10:01:00: the modem hung up. "
                                                    "The clock keeps running and the time is charged until you choose Disconnect."));
    using Action = std::pair<QString, QString>;
    EXPECT_EQ(notice()->notice.actions, (QList<Action>{{"redial", "Redial"}, {"disconnect", "Disconnect"}}));

    ASSERT_TRUE(t->notifier.choose(notice()->id, QStringLiteral("redial")));
    // The same members again, then the dial; the planned end stays; nothing booked or started.
    EXPECT_EQ(t->dialer.calls, firstDial + firstDial);
    EXPECT_EQ(f->txtDiscTime->text(), planned);
    EXPECT_TRUE(f->connected());
    EXPECT_EQ(total(), QStringLiteral("<absent>"));
    EXPECT_EQ(t->launcher.started.size(), 2);

    // A redial that fails before the line is up does not end a connection
    // that was up: it is offered again.
    play(LinkState::Failed, QStringLiteral("the connect script failed"), 8);
    // The failed redial keeps the connection, and a second notice with the same two actions is
    // shown.
    EXPECT_TRUE(f->connected());
    EXPECT_FALSE(f->isVisible()) << "the countdown goes on under the strip";
    EXPECT_EQ(t->notifier.shown.size(), 2);
    EXPECT_EQ(notice()->notice.actions.size(), 2);

    // Nobody answers: the countdown ends as planned and books once.
    tick(180);
    EXPECT_FALSE(f->connected());
    // The 180 ticks reach the planned end: 1 unit is booked and logged, the open offer is
    // withdrawn and choosing it afterwards returns false; only the first dial and the one redial
    // were made.
    EXPECT_EQ(total(), QStringLiteral(" 1"));
    EXPECT_EQ(logUnits(), QStringLiteral(" 1"));
    EXPECT_TRUE(notice()->withdrawn);
    EXPECT_FALSE(t->notifier.choose(notice()->id, QStringLiteral("redial")));
    EXPECT_EQ(dials(), 2);
}

TEST_F(Link, DisconnectFromTheOfferBooksAsTheDisconnectionDoes)
{
    connect();
    upThenDown();
    // Choosing Disconnect books and logs the unit and hangs up once, with no further dial.
    ASSERT_TRUE(t->notifier.choose(notice()->id, QStringLiteral("disconnect")));
    EXPECT_FALSE(f->connected());
    EXPECT_EQ(total(), QStringLiteral(" 1"));
    EXPECT_EQ(logUnits(), QStringLiteral(" 1"));
    EXPECT_EQ(t->dialer.calls.count(QStringLiteral("call 9")), 1);
    EXPECT_EQ(dials(), 1);
}

TEST_F(Link, HangUpKorrinAskedForIsNotADrop)
{
    connect();
    play(LinkState::Dialling);
    play(LinkState::Up);
    f->disconect();
    // A Down report after a disconnection the program made is not taken as a drop: no notice is
    // shown, and the unit is booked once.
    play(LinkState::Down, QStringLiteral("pppd was stopped by a signal"), 5);
    EXPECT_TRUE(t->notifier.shown.isEmpty());
    EXPECT_EQ(total(), QStringLiteral(" 1"));

    // An offer still up when the user disconnects is taken away and goes stale.
    f->startconnect();
    upThenDown();
    const int offer = notice()->id;
    // Disconnecting withdraws the open offer, so choosing it later returns false and dials
    // nothing; the two connections book 1 + 1.
    f->disconect();
    EXPECT_TRUE(notice()->withdrawn);
    EXPECT_FALSE(t->notifier.choose(offer, QStringLiteral("redial")));
    EXPECT_EQ(dials(), 2);
    EXPECT_EQ(total(), QStringLiteral(" 2"));
}

TEST_F(Link, ANewConnectionAfterADropStartsAfresh)
{
    connect();
    upThenDown();
    // Connect from the menu while connected: a new connection, not a redial.
    f->startconnect();
    // Connecting anew withdraws the offer from the drop, and a failure before the new line is up
    // ends it as a failed dial.
    EXPECT_TRUE(notice()->withdrawn);
    play(LinkState::Failed, QStringLiteral("the modem hung up"), 16);
    EXPECT_FALSE(f->connected());
    EXPECT_EQ(notice()->notice.summary, QStringLiteral("Dialling failed"));
}
