// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dial/dialerchoice.h"
#include "dial/networkmanager/secretagent.h"
#include "fakes/memorystore.h"
#include "fakes/recordingdialer.h"
#include "storage/settingsstore.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace korrin;

namespace {

// Only the state is set; every other field of the status keeps its default.
LinkStatus in(LinkState state)
{
    LinkStatus s;
    s.state = state;
    return s;
}

TEST(DialerChoice, Table)
{
    // phone means a phone number was given; nmHasProfile is NetworkManager's answer for the entry
    // name.
    struct Case {
        const char* setting;
        bool phone;
        bool nmHasProfile;
        DialerKind expected;
    } cases[] = {
        {"auto", false, true, DialerKind::NetworkManager},
        {"auto", false, false, DialerKind::Pppd},
        {"", false, true, DialerKind::NetworkManager},          // absent key reads as auto
        {"Auto ", false, true, DialerKind::NetworkManager},     // hand-edited
        {"nonsense", false, false, DialerKind::Pppd},
        {"pppd", false, true, DialerKind::Pppd},
        {"PPPD", false, true, DialerKind::Pppd},
        {"networkmanager", false, false, DialerKind::NetworkManager},  // and fails there
        {"NetworkManager", false, true, DialerKind::NetworkManager},
        {"auto", true, true, DialerKind::Pppd},                 // a number is always pppd's
        {"networkmanager", true, true, DialerKind::Pppd},
    };
    // The table shows the setting trimmed and compared without regard to case, unknown text taken
    // as auto, and any phone number sent to pppd whatever the setting.
    for (const Case& c : cases)
        EXPECT_EQ(chooseDialer(QString::fromLatin1(c.setting), c.phone, c.nmHasProfile), c.expected)
            << "setting \"" << c.setting << "\", phone " << c.phone << ", profile " << c.nmHasProfile;
}

// NetworkManager's answers, given when the test says so. A question that
// was cancelled can still be answered late, as a bus reply already on its
// way would be.
class FakeFinder : public ProfileFinder {
public:
    // A question still pending when a new one arrives is not dropped: it moves to late, as a reply
    // already on the bus would still arrive.
    void findProfile(const QString& id, std::function<void(bool)> found) override
    {
        asked << id;
        if (pending)
            late.push_back(std::move(pending));
        pending = std::move(found);
    }
    // std::exchange leaves pending empty, so a later answer() calls nothing and only answerLate()
    // reaches the cancelled question.
    void cancelFind() override
    {
        ++cancelled;
        if (pending)
            late.push_back(std::exchange(pending, nullptr));
    }
    // pending is cleared before the call, so a callback that asks again installs a new question
    // rather than having it wiped; the call is skipped when nothing is pending.
    void answer(bool hasProfile)
    {
        if (auto f = std::exchange(pending, nullptr))
            f(hasProfile);
        settle();
    }
    // Answers every dropped question at once, then clears them.
    void answerLate(bool hasProfile)
    {
        for (auto& f : late)
            f(hasProfile);
        late.clear();
        settle();
    }
    // Five rounds, so that events posted while handling earlier ones also run, to that depth.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QStringList asked;
    int cancelled = 0;
    std::function<void(bool)> pending;
    std::vector<std::function<void(bool)>> late;
};

// A choosing dialer over two recorders, with what it reported.
struct Rig {
    MemoryStore store;
    RecordingDialer pppd, nm;
    FakeFinder finder;
    // Declared after the store, the recorders and the finder, so these already exist when the
    // dialer is built with references to them.
    ChoosingDialer dialer{store, pppd, nm, &finder};
    std::vector<LinkStatus> seen;

    Rig()
    {
        // Records every status the dialer reports, in order.
        dialer.setLinkListener([this](const LinkStatus& s) { seen.push_back(s); });
    }
    // The dialer reads this setting at each Dial, as the tests that change it between dials rely
    // on.
    void setDialer(const QString& v) { store.write(kApp, QStringLiteral("Connection"), QStringLiteral("dialer"), v); }
    std::vector<LinkState> states() const
    {
        std::vector<LinkState> out;
        for (const LinkStatus& s : seen)
            out.push_back(s.state);
        return out;
    }
    // The recorders log a Dial as "call 11" (and a HangUp as "call 9"), so this counts the dials
    // one recorder was asked to make.
    static int dials(const RecordingDialer& d) { return int(d.calls.count(QStringLiteral("call 11"))); }
};

class ChoosingDialerTest : public ::testing::Test, protected Rig {};

TEST_F(ChoosingDialerTest, BothDialersHoldEveryMemberAndTheChosenOneDials)
{
    // Texts reach both recorders at once, logged as "set", a member number and the value.
    dialer.setText(dial::EntryName, QStringLiteral("Mobile"));
    dialer.setText(dial::Password, QStringLiteral("pw"));
    dialer.call(dial::Dial);
    const QStringList set{QStringLiteral("set 5 Mobile"), QStringLiteral("set 3 pw")};
    EXPECT_EQ(finder.asked, QStringList{QStringLiteral("Mobile")});
    // Until NetworkManager answers, only the texts have been passed on.
    EXPECT_EQ(nm.calls, set) << "nothing dialled before NetworkManager answered";
    finder.answer(true);
    EXPECT_EQ(nm.calls, set + QStringList{QStringLiteral("call 11")});
    EXPECT_EQ(pppd.calls, set);
    EXPECT_EQ(dialer.current(), &nm);

    // A hang-up goes to the dialer now in use only; pppd's log stays the same.
    dialer.call(dial::HangUp);
    EXPECT_EQ(nm.calls.last(), QStringLiteral("call 9"));
    EXPECT_EQ(pppd.calls, set);
}

// Across these three dials the finder is never asked, and each dial reaches exactly the recorder
// expected.
TEST_F(ChoosingDialerTest, ANumberOrAFixedChoiceDoesNotAskNetworkManager)
{
    dialer.setText(dial::EntryName, QStringLiteral("Mobile"));
    dialer.setText(dial::PhoneNumber, QStringLiteral("0800 123"));
    dialer.call(dial::Dial);
    EXPECT_EQ(dialer.current(), &pppd);

    dialer.setText(dial::EntryName, QStringLiteral("Mobile"));
    setDialer(QStringLiteral("pppd"));
    dialer.call(dial::Dial);
    EXPECT_EQ(dialer.current(), &pppd);
    setDialer(QStringLiteral("networkmanager"));
    dialer.call(dial::Dial);
    EXPECT_EQ(dialer.current(), &nm);
    EXPECT_TRUE(finder.asked.isEmpty());
    EXPECT_EQ(dials(pppd), 2);
    EXPECT_EQ(dials(nm), 1);
}

// A value korrin does not know dials as "auto" would, and says so once, not on
// every dial; known values, in any case and with blanks, say nothing.
TEST_F(ChoosingDialerTest, AnUnknownDialerValueIsToldOnceAndActsAsAuto)
{
    QStringList told;
    dialer.setNotice([&told](const QString& t) { told << t; });
    dialer.setText(dial::EntryName, QStringLiteral("Mobile"));
    // For the fixed "NetworkManager" value nothing is asked, so answer(false) finds no pending
    // question and does nothing.
    for (const char* known : {"", "auto", " PPPD ", "NetworkManager"}) {
        setDialer(QString::fromLatin1(known));
        dialer.call(dial::Dial);
        finder.answer(false);
    }
    EXPECT_TRUE(told.isEmpty()) << told.join(u'|').toStdString();

    // The embedded newline shows as a space in the notice text below.
    setDialer(QStringLiteral("modem\nmanager"));
    // Two dials with the same unknown value: both ask as auto would, but the notice comes only
    // once.
    for (int i = 0; i < 2; ++i) {
        finder.asked.clear();
        dialer.call(dial::Dial);
        EXPECT_EQ(finder.asked, QStringList{QStringLiteral("Mobile")}) << "asked as auto asks";
        finder.answer(true);
        EXPECT_EQ(dialer.current(), &nm);
    }
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], QStringLiteral("The setting [Connection] dialer \"modem manager\" is not auto, pppd or "
                                      "networkmanager; korrin chooses the dialer as for auto."));
    // A 100-character value is cut short: the text holds at least 40 of its characters and then
    // "..." before the closing quote.
    EXPECT_TRUE(unknownDialerText(QString(100, u'x')).contains(QString(40, u'x') + QStringLiteral("...\"")));
}

// Reports from a dialer that is not the current one are dropped, and a Dialling already reported
// by the choice is not passed on a second time.
TEST_F(ChoosingDialerTest, OnlyTheDialerOfTheCurrentDialSpeaksForTheLine)
{
    dialer.setText(dial::EntryName, QStringLiteral("Mobile"));
    dialer.call(dial::Dial);
    finder.answer(true);                            // NetworkManager
    nm.play(in(LinkState::Dialling));               // said already, by the choice
    nm.play(in(LinkState::Up));
    // A new dial first ends the line of the current dialer, hence the "call 9".
    dialer.call(dial::Dial);                        // its dial ends at once
    EXPECT_EQ(nm.calls.last(), QStringLiteral("call 9"));
    finder.answer(false);                           // pppd
    nm.play(in(LinkState::Down));                   // late word about the old line
    pppd.play(in(LinkState::Dialling));
    pppd.play(in(LinkState::Up));
    // Two Dialling reports, both from the choices, and the two Up reports; nm's late Down does not
    // appear.
    EXPECT_EQ(states(), (std::vector<LinkState>{LinkState::Dialling, LinkState::Up, LinkState::Dialling, LinkState::Up}));
    EXPECT_EQ(dialer.current(), &pppd);
}

// NetworkManager may take its time; the dial does not wait for it, and
// what ends the dial ends the question too.
TEST(ChoosingDialerWait, TheChoiceSaysDiallingAtOnceAndAHangUpOrNewDialDropsIt)
{
    // pppdDials and nmDials are counted after the late answers, so a dial started by a dropped
    // question would show up here.
    struct Case {
        const char* what;
        std::function<void(Rig&)> interrupt;
        int pppdDials, nmDials;    // in all, with the late answers given
        std::vector<LinkState> states;
    } cases[] = {
        {"hang-up", [](Rig& r) { r.dialer.call(dial::HangUp); }, 0, 0, {LinkState::Dialling}},
        {"new dial, fixed to pppd",
         [](Rig& r) {
             r.setDialer(QStringLiteral("pppd"));
             r.dialer.call(dial::Dial);
             r.pppd.play(in(LinkState::Dialling));
         },
         1, 0, {LinkState::Dialling, LinkState::Dialling}},
        {"new dial, asking again",
         [](Rig& r) {
             r.dialer.call(dial::Dial);
             r.finder.answer(false);
             r.pppd.play(in(LinkState::Dialling));   // said already, by the choice
         },
         1, 0, {LinkState::Dialling, LinkState::Dialling}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.dialer.setText(dial::EntryName, QStringLiteral("Mobile"));
        r.dialer.call(dial::Dial);
        // Dialling is posted to the event loop, never reported synchronously inside the Dial call.
        EXPECT_TRUE(r.seen.empty()) << "reported from inside the dial call";
        FakeFinder::settle();
        ASSERT_EQ(r.seen.size(), 1u);
        EXPECT_EQ(r.seen[0].state, LinkState::Dialling);
        EXPECT_EQ(r.seen[0].target, QStringLiteral("Mobile"));
        // While the choice waits, no dialer is current and the name is empty.
        EXPECT_TRUE(r.dialer.choosing());
        EXPECT_EQ(r.dialer.current(), nullptr);
        EXPECT_EQ(r.dialer.name(), QString());

        c.interrupt(r);
        // Every interruption cancels the pending question exactly once.
        EXPECT_EQ(r.finder.cancelled, 1);
        // NetworkManager's answer to the dropped question comes all the same.
        r.finder.answerLate(true);
        EXPECT_EQ(Rig::dials(r.pppd), c.pppdDials);
        EXPECT_EQ(Rig::dials(r.nm), c.nmDials);
        EXPECT_EQ(r.states(), c.states);
        EXPECT_FALSE(r.dialer.choosing());
    }
}

TEST_F(ChoosingDialerTest, ADialRefusedAfterTheChoiceFailsWithTheDialersWords)
{
    // The nm recorder is set to fail when asked to dial.
    nm.failAt = dial::Dial;
    dialer.setText(dial::EntryName, QStringLiteral("Mobile"));
    dialer.call(dial::Dial);
    finder.answer(true);
    // Once the choice has been made, the refusal comes back as a Failed status rather than an
    // exception, with the recorder's reason and the entry's name.
    ASSERT_EQ(states(), (std::vector<LinkState>{LinkState::Dialling, LinkState::Failed}));
    EXPECT_EQ(seen.back().reason, QStringLiteral("recorded failure"));
    EXPECT_EQ(seen.back().target, QStringLiteral("Mobile"));
    // After the choice the dialer's name is the name of the dialer it chose.
    EXPECT_EQ(dialer.name(), QStringLiteral("recorder"));

    // Without a choice to wait for, the refusal comes from the dial call, as before.
    setDialer(QStringLiteral("networkmanager"));
    // The fixed setting needs no question, so the Dial reaches the recorder at once and its
    // DialError reaches the caller.
    EXPECT_THROW(dialer.call(dial::Dial), DialError);
}

TEST(DialSecrets, Table)
{
    struct Case {
        const char* setting;
        const char* login;
        const char* domain;
        // A domain, when given, goes before the login with a backslash ("CORP\alice").
        const char* username;   // nullptr: no user name given
        bool answered;
    } cases[] = {
        {"gsm", "alice", "", "alice", true},
        {"cdma", "alice", "CORP", "CORP\\alice", true},
        {"pppoe", "bob", "", "bob", true},
        {"pppoe", "", "", nullptr, true},             // password only
        {"802-11-wireless-security", "alice", "", nullptr, false},
        {"vpn", "alice", "", nullptr, false},
    };
    // Only the gsm, cdma and pppoe settings are answered; for the others the result is empty.
    for (const Case& c : cases) {
        const NmSettings s = dialSecrets(QString::fromLatin1(c.setting), QString::fromLatin1(c.login),
                                         QStringLiteral("pw"), QString::fromLatin1(c.domain));
        if (!c.answered) {
            EXPECT_TRUE(s.isEmpty()) << c.setting;
            continue;
        }
        // The answer holds exactly one group, named after the setting asked for.
        ASSERT_EQ(s.keys(), QStringList{QString::fromLatin1(c.setting)}) << c.setting;
        const QVariantMap v = s.first();
        EXPECT_EQ(v.value(QStringLiteral("password")).toString(), QStringLiteral("pw")) << c.setting;
        // The user name is left out when the login is empty, so the password is the only secret in
        // that case.
        EXPECT_EQ(v.contains(QStringLiteral("username")), c.username != nullptr) << c.setting;
        if (c.username) {
            EXPECT_EQ(v.value(QStringLiteral("username")).toString(), QString::fromLatin1(c.username)) << c.setting;
        }
    }
}

} // namespace
