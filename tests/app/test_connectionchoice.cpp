// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// Connect with an entry name that names no connection: nothing is dialled,
// the connections there are are offered, and the one picked is stored and
// dialled.
#include "fixture.h"

#include <QTest>
#include <QTreeWidget>

#include "app/connectionchoice.h"
#include "fakes/fakeconnectionlister.h"

using namespace korrin;
using korrin::test::ProgramFixture;
using korrin::test::processEvents;

namespace {

// The settings group that holds the entry name, the phone number and the dialer choice.
const QString C = QStringLiteral("Connection");
// The one recorded dialer call that dials() counts; the fake dialer logs every call as a string.
const QString kDial = QStringLiteral("call 11");

// A fixture adding a fake lister whose listing each test fills before the program starts.
struct Choosing : ProgramFixture {
    FakeConnectionLister lister;

    void startListed()
    {
        // start() makes the program, so the lister can only be handed over after it.
        start();
        program->setConnections(&lister);
    }
    void peers(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            lister.listing.peers << FakeConnectionLister::peerNamed(QString::fromUtf8(n));
    }
    void profile(const char* id, const char* kind)
    {
        // Adding a profile also marks the NetworkManager side of the listing as known, as if
        // NetworkManager had answered.
        lister.listing.profiles << FakeConnectionLister::profile(QString::fromUtf8(id), QString::fromUtf8(kind));
        lister.listing.nmKnown = true;
    }
    // Only the dialling call counts, so the setter calls logged before it ("set 5 ...") leave the
    // count alone.
    int dials() const { return int(t->dialer.calls.count(kDial)); }
    // Null when no chooser is open; offered() and the checks below rely on that.
    ConnectionChooser* chooser() const { return program->choice().chooser(); }
    // The names the open chooser offers.
    QStringList offered() const
    {
        QStringList out;
        // With no chooser open, the list comes back empty.
        if (ConnectionChooser* c = chooser())
            for (int i = 0; i < c->lstConnections->topLevelItemCount(); ++i)
                out << c->lstConnections->topLevelItem(i)->text(0);
        return out;
    }
};

} // namespace

// Which entry names Connect dials, at once or once NetworkManager has
// answered, and which it offers the connections for instead.
TEST_F(Choosing, ConnectDialsANameThatNamesAConnectionAndOffersTheRestInstead)
{
    // DialsAtOnce dials inside the click. DialsOnceAnswered dials only after the event loop has
    // brought NetworkManager's answer. Chooses never dials and opens the chooser instead.
    enum Outcome { DialsAtOnce, DialsOnceAnswered, Chooses };
    const struct {
        const char* what;
        std::function<void(Choosing&)> setup;
        Outcome outcome;
        bool asks;   // NetworkManager is asked at all
    } cases[] = {
        {"a first run, nothing set up", [](Choosing&) {}, Chooses, true},
        {"a first run beside a peer and a profile",
         [](Choosing& s) {
             s.peers({"isp"});
             s.profile("Travel SIM", "Mobile broadband (GSM)");
         },
         Chooses, true},
        {"a peer",
         [](Choosing& s) {
             s.peers({"isp"});
             // The name matches a listed peer, so it is dialled without asking NetworkManager.
             s.t->put(C, QStringLiteral("entrynam"), QStringLiteral("isp"));
         },
         DialsAtOnce, false},
        {"a profile",
         [](Choosing& s) {
             s.profile("Travel SIM", "Mobile broadband (GSM)");
             s.t->put(C, QStringLiteral("entrynam"), QStringLiteral("Travel SIM"));
         },
         DialsOnceAnswered, true},
        {"a profile of a kind not offered (Wi-Fi) still dials",
         [](Choosing& s) {
             // An empty kind stands for a profile the chooser does not offer; its name still
             // dials.
             s.profile("Home", "");
             s.t->put(C, QStringLiteral("entrynam"), QStringLiteral("Home"));
         },
         DialsOnceAnswered, true},
        {"dialer=pppd with a profile's name",
         [](Choosing& s) {
             s.profile("Travel SIM", "Mobile broadband (GSM)");
             s.t->put(C, QStringLiteral("entrynam"), QStringLiteral("Travel SIM"));
             // Forcing pppd makes a profile's name name nothing, so the chooser opens.
             s.t->put(C, QStringLiteral("dialer"), QStringLiteral("pppd"));
         },
         Chooses, true},
        {"dialer=networkmanager with a peer's name",
         [](Choosing& s) {
             s.peers({"isp"});
             // NetworkManager answers with no profiles, and the dialer is forced to it, so the
             // peer's name is not used.
             s.lister.listing.nmKnown = true;
             s.t->put(C, QStringLiteral("entrynam"), QStringLiteral("isp"));
             s.t->put(C, QStringLiteral("dialer"), QStringLiteral("networkmanager"));
         },
         Chooses, true},
        {"dialer=networkmanager and a NetworkManager that did not answer: its dialer says why",
         [](Choosing& s) {
             // No profile is added and nothing is marked known, so NetworkManager has not
             // answered. With the dialer forced, the dial still goes ahead.
             s.t->put(C, QStringLiteral("entrynam"), QStringLiteral("Travel SIM"));
             s.t->put(C, QStringLiteral("dialer"), QStringLiteral("networkmanager"));
         },
         DialsOnceAnswered, true},
        {"dialer=auto and a NetworkManager that did not answer: no peer, nothing to dial",
         [](Choosing& s) { s.t->put(C, QStringLiteral("entrynam"), QStringLiteral("Travel SIM")); }, Chooses, true},
        {"peers korrin may not read: pppd may",
         [](Choosing& s) {
             // The peers cannot be read, so the name is dialled at once and left to pppd.
             s.lister.peersHidden = true;
             s.t->put(C, QStringLiteral("entrynam"), QStringLiteral("isp"));
         },
         DialsAtOnce, false},
        {"an empty entry name",
         [](Choosing& s) {
             s.peers({"isp"});
             // An empty name counts as nothing set up, even with a peer there to match.
             s.t->put(C, QStringLiteral("entrynam"), QString());
         },
         Chooses, true},
        {"a phone number",
         [](Choosing& s) {
             s.t->put(C, QStringLiteral("entrynam"), QStringLiteral("0"));
             // With a phone number set, dialling goes by the number and NetworkManager is never
             // asked.
             s.t->put(C, QStringLiteral("phon"), QStringLiteral("0800 1"));
         },
         DialsAtOnce, false},
        {"neither way of dialling chosen: as before",
         [](Choosing& s) {
             s.t->put(C, QStringLiteral("entrynam"), QStringLiteral("0"));
             s.t->put(C, QStringLiteral("phon"), QStringLiteral("0"));
         },
         DialsAtOnce, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from fresh() and a new lister, so the listing and the lists count carry
        // nothing over from the row before.
        fresh();
        lister = FakeConnectionLister();
        // The setup runs before startListed, so the settings and the listing are in place when the
        // program starts.
        c.setup(*this);
        startListed();
        f->Command2->click();
        // Checked before any events are processed: only a peer or phone dial happens inside the
        // click itself.
        EXPECT_EQ(dials(), c.outcome == DialsAtOnce ? 1 : 0) << "right after Connect";
        processEvents();
        EXPECT_EQ(lister.lists > 0, c.asks);
        EXPECT_EQ(dials(), c.outcome == Chooses ? 0 : 1) << "once NetworkManager has answered";
        EXPECT_EQ(chooser() != nullptr, c.outcome == Chooses);
        EXPECT_EQ(f->connected(), c.outcome != Chooses);
        EXPECT_EQ(f->isVisible(), c.outcome == Chooses) << "the main window hides only when dialling";
        // A dial records two started processes in the fake launcher; choosing records none.
        EXPECT_EQ(t->launcher.started.size(), c.outcome == Chooses ? 0 : 2);
        if (c.outcome == Chooses) {
            ASSERT_NE(chooser(), nullptr);
            EXPECT_TRUE(chooser()->isVisible());
            EXPECT_EQ(chooser()->parentWidget(), f) << "centred on the main window";
            EXPECT_TRUE(t->dialer.calls.isEmpty()) << "no member of the dialer was touched";
        }
        // The chooser is cancelled so the next row does not begin with one open.
        if (ConnectionChooser* ch = chooser())
            ch->cmdCancel->click();
        processEvents();
    }
}

TEST_F(Choosing, AFirstRunPicksAConnectionWhichIsStoredAndDialled)
{
    peers({"isp"});
    profile("Travel SIM", "Mobile broadband (GSM)");
    profile("Office", "VPN (openvpn)");
    startListed();
    // "<absent>" is what the fake store returns for a key never written.
    EXPECT_EQ(t->get(C, QStringLiteral("entrynam")), QStringLiteral("<absent>"));
    f->Command2->click();
    processEvents();
    ASSERT_NE(chooser(), nullptr);
    EXPECT_EQ(offered(), (QStringList{QStringLiteral("isp"), QStringLiteral("Office"), QStringLiteral("Travel SIM")}));
    // The intro quotes the entry name currently set, which is MyConnection until something else is
    // stored.
    EXPECT_TRUE(chooser()->lblIntro->text().contains(QStringLiteral("\"MyConnection\"")));
    EXPECT_EQ(dials(), 0);

    ConnectionChooser* c = chooser();
    c->lstConnections->setFocus(Qt::OtherFocusReason);
    // Two Down presses from the first row reach the third row, Travel SIM, and Return accepts it.
    QTest::keyClick(c->lstConnections, Qt::Key_Down);
    QTest::keyClick(c->lstConnections, Qt::Key_Down);
    QTest::keyClick(c->lstConnections, Qt::Key_Return);
    EXPECT_EQ(t->get(C, QStringLiteral("entrynam")), QStringLiteral("Travel SIM"));
    // Picking a profile also stores the NetworkManager dialer, so the next Connect sends the name
    // to it.
    EXPECT_EQ(t->get(C, QStringLiteral("dialer")), QStringLiteral("networkmanager"));
    EXPECT_EQ(dials(), 0) << "dialled from the event loop, once the chooser has gone";
    processEvents();
    // Before the dial, the dialer is given the picked name and then an empty value.
    EXPECT_EQ(t->dialer.calls.mid(0, 2), (QStringList{QStringLiteral("set 5 Travel SIM"), QStringLiteral("set 2 ")}));
    EXPECT_EQ(dials(), 1);
    EXPECT_EQ(lister.lists, 1) << "the name picked is not asked about again";
    EXPECT_TRUE(f->connected());
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(options()->txtEntryNam->text(), QStringLiteral("Travel SIM")) << "the live settings agree";

    // The next Connect dials the stored name.
    f->disconect();
    processEvents();
    // Clearing the log leaves only what the second Connect does to be counted.
    t->dialer.calls.clear();
    f->Command2->click();
    processEvents();
    EXPECT_EQ(dials(), 1);
    EXPECT_EQ(chooser(), nullptr);
}

TEST_F(Choosing, CancelDialsNothingAndOptionsOpensTheOptions)
{
    peers({"isp"});
    startListed();
    f->Command2->click();
    processEvents();
    ASSERT_NE(chooser(), nullptr);
    // Escape closes the chooser as Cancel does: nothing is stored or dialled.
    QTest::keyClick(chooser()->lstConnections, Qt::Key_Escape);
    processEvents();
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_TRUE(t->dialer.calls.isEmpty());
    EXPECT_EQ(t->get(C, QStringLiteral("entrynam")), QStringLiteral("<absent>"));
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->connected());

    // Connect again asks again; Options... leads to the options, through their gate.
    f->Command2->click();
    processEvents();
    ASSERT_NE(chooser(), nullptr);
    // Nothing is kept from the cancelled listing, so the second Connect lists again.
    EXPECT_EQ(lister.lists, 2);
    chooser()->cmdOptions->click();
    processEvents();
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_TRUE(options()->isVisible()) << "the options window is shown";
    EXPECT_TRUE(t->dialer.calls.isEmpty());
}

// What the user did while NetworkManager was being asked comes first.
TEST_F(Choosing, ALateAnswerGivesWayToWhatTheUserDidMeanwhile)
{
    const struct {
        const char* what;
        std::function<void(Choosing&)> meanwhile;
        int dials;
        bool chooses;
    } cases[] = {
        {"nothing", [](Choosing&) {}, 0, true},
        {"another entry name typed", [](Choosing& s) { s.options()->txtEntryNam->setText(QStringLiteral("other")); }, 0, false},
        {"phone number chosen", [](Choosing& s) { s.options()->rdiPhone->setChecked(true); }, 0, false},
        {"Connect pressed again: one dial or one chooser, not two",
         [](Choosing& s) {
             s.f->Command2->click();
             // The second click starts a second listing, yet the checks below still expect a
             // single chooser.
             EXPECT_EQ(s.lister.lists, 2);
         },
         0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        lister = FakeConnectionLister();
        // With hold set, the fake lister keeps its answer until release(), which keeps the program
        // asking.
        lister.hold = true;
        startListed();
        f->Command2->click();
        processEvents();
        EXPECT_TRUE(program->choice().asking());
        EXPECT_EQ(f->cursor().shape(), Qt::BusyCursor);
        // Runs while the question is still out, before the answer arrives.
        c.meanwhile(*this);
        lister.release();
        processEvents();
        EXPECT_FALSE(program->choice().asking());
        EXPECT_EQ(f->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(dials(), c.dials);
        EXPECT_EQ(chooser() != nullptr, c.chooses);
        // Choosers are counted under both the program and the main window, so a second chooser
        // left behind is caught.
        EXPECT_EQ(program->findChildren<ConnectionChooser*>().size() + f->findChildren<ConnectionChooser*>().size(),
                  c.chooses ? 1 : 0);
        if (ConnectionChooser* ch = chooser())
            ch->cmdCancel->click();
        processEvents();
    }

    // A profile found, but with a window that waits for the user open: the
    // connection does not start behind it.
    fresh();
    lister = FakeConnectionLister();
    lister.hold = true;
    profile("Travel SIM", "Mobile broadband (GSM)");
    t->put(C, QStringLiteral("entrynam"), QStringLiteral("Travel SIM"));
    startListed();
    f->Command2->click();
    // The options window is opened before the answer comes, so it is open when the profile is
    // found.
    program->options.showModal();
    lister.release();
    processEvents();
    EXPECT_EQ(dials(), 0);
    EXPECT_FALSE(f->connected());
}

TEST_F(Choosing, APickThatCannotBeStoredIsNotDialled)
{
    peers({"isp"});
    startListed();
    f->Command2->click();
    processEvents();
    ASSERT_NE(chooser(), nullptr);
    // From here the store refuses writes, so the pick cannot be saved.
    t->store.failWrites(true);
    chooser()->cmdOK->click();
    processEvents();
    EXPECT_EQ(dials(), 0);
    ASSERT_EQ(t->ui.boxes.size(), 1);
    EXPECT_EQ(t->ui.boxes[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(t->ui.boxes[0].text.startsWith(QStringLiteral("The connection chosen could not be saved.")));
    // The options field keeps its old value, because the pick was never stored.
    EXPECT_EQ(options()->txtEntryNam->text(), QStringLiteral("MyConnection"));
}

// The refusals come first: a user over the daily limit is not offered
// connections to dial.
TEST_F(Choosing, RefusalsComeBeforeTheConnections)
{
    // A unit limit of zero puts the user over the daily limit before anything is listed.
    t->put(QStringLiteral("Restrictions"), QStringLiteral("unitlimit"), QStringLiteral("0"));
    startListed();
    f->Command2->click();
    processEvents();
    EXPECT_EQ(t->ui.boxes.size(), 1);
    EXPECT_EQ(lister.lists, 0);
    // Neither a full listing nor a peer lookup took place.
    EXPECT_EQ(lister.peerLooks, 0);
    EXPECT_EQ(chooser(), nullptr);
}

// The options window's "Choose..." lists through the same seam.
TEST_F(Choosing, ChooseInTheOptionsListsTheSameConnections)
{
    peers({"isp"});
    profile("Travel SIM", "Mobile broadband (GSM)");
    profile("Home", "");
    lister.listing.nmProblem = QString();
    startListed();
    frmOptions* o = options();
    o->cmdChoose->click();
    auto* c = o->findChild<ConnectionChooser*>();
    ASSERT_NE(c, nullptr);
    // Right after the click nothing is listed yet; the listing arrives through the event loop.
    EXPECT_FALSE(c->listed());
    processEvents();
    ASSERT_TRUE(c->listed());
    QStringList rows;
    for (int i = 0; i < c->lstConnections->topLevelItemCount(); ++i)
        rows << c->lstConnections->topLevelItem(i)->text(0) + u'|' + c->lstConnections->topLevelItem(i)->text(1);
    // The profile with an empty kind is left out of the rows, and a peer's kind shows as "pppd
    // peer".
    EXPECT_EQ(rows, (QStringList{QStringLiteral("isp|pppd peer"), QStringLiteral("Travel SIM|Mobile broadband (GSM)")}));
    c->cmdCancel->click();
}

// A peer becomes a row of kind "pppd peer" with the pppd dialer. A profile keeps its own kind and
// gets the networkmanager dialer. The peers' problem becomes a note as it is. NetworkManager's
// problem is wrapped in a sentence ending in a full stop.
TEST(ChooserRows, RowsAndNotesFromTheListing)
{
    ConnectionListing l;
    l.peers << FakeConnectionLister::peerNamed(QStringLiteral("isp"));
    l.profiles << FakeConnectionLister::profile(QStringLiteral("Office"), QStringLiteral("VPN"));
    l.peersProblem = QStringLiteral("The pppd peers in /etc/ppp/peers cannot be read.");
    l.nmProblem = QStringLiteral("NetworkManager did not answer in time");
    EXPECT_EQ(chooserRows(l), (QList<ConnectionRow>{{QStringLiteral("isp"), QStringLiteral("pppd peer"), QStringLiteral("pppd")},
                                                    {QStringLiteral("Office"), QStringLiteral("VPN"), QStringLiteral("networkmanager")}}));
    EXPECT_EQ(chooserNotes(l),
              (QStringList{QStringLiteral("The pppd peers in /etc/ppp/peers cannot be read."),
                           QStringLiteral("NetworkManager's connections are not listed: NetworkManager did not answer in time.")}));
    // A listing with no problems gives no notes.
    EXPECT_TRUE(chooserNotes(ConnectionListing{}).isEmpty());
}
