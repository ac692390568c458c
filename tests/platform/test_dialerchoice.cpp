/*
 * Checks how korrin picks between the pppd and NetworkManager dialers. The table test feeds
 * chooseDialer a setting, whether a phone number is given and whether NetworkManager has a
 * profile. ChoosingDialer passes every member value to both recording dialers, dials with the
 * chosen one, and reads the stored setting and the profile probe at each dial. Link status reaches
 * the listener only from the dialer of the current dial. dialSecrets builds the secrets answer for
 * one NetworkManager setting name.
 */
#include "dialerchoice.h"
#include "secretagent.h"
#include "settingsstore.h"

#include <gtest/gtest.h>

using namespace korrin;

namespace {

LinkStatus in(LinkState state)
{
    // A LinkStatus with only its state set, for feeding to play.
    LinkStatus s;
    s.state = state;
    return s;
}

TEST(DialerChoice, Table)
{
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
    for (const Case& c : cases)
        EXPECT_EQ(chooseDialer(QString::fromLatin1(c.setting), c.phone, c.nmHasProfile), c.expected)
            << "setting \"" << c.setting << "\", phone " << c.phone << ", profile " << c.nmHasProfile;
}

class ChoosingDialerTest : public ::testing::Test {
protected:
    MemoryStore store;
    RecordingDialer pppd, nm;
    QStringList probed;
    bool profileExists = true;
    // The probe records each entry name it is asked about and answers with profileExists, which a
    // test can change between dials.
    ChoosingDialer dialer{store, pppd, nm, [this](const QString& e) {
                              probed << e;
                              return profileExists;
                          }};
    void setDialer(const QString& v) { store.write(kApp, QStringLiteral("Connection"), QStringLiteral("dialer"), v); }
};

TEST_F(ChoosingDialerTest, BothDialersHoldEveryMemberAndTheChosenOneDials)
{
    dialer.setText(dial::EntryName, QStringLiteral("Mobile"));
    dialer.setText(dial::Password, QStringLiteral("pw"));
    dialer.call(dial::Dial);
    const QStringList set{QStringLiteral("set 5 Mobile"), QStringLiteral("set 3 pw")};
    // Member values reach both dialers in the order they were set; only the chosen one gets the
    // dial call. The probe is asked once, with the entry name.
    EXPECT_EQ(nm.calls, set + QStringList{QStringLiteral("call 11")});
    EXPECT_EQ(pppd.calls, set);
    EXPECT_EQ(probed, QStringList{QStringLiteral("Mobile")});

    dialer.call(dial::HangUp);
    EXPECT_EQ(nm.calls.last(), QStringLiteral("call 9"));
    EXPECT_EQ(pppd.calls, set);
}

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
    profileExists = false;
    dialer.call(dial::Dial);
    EXPECT_EQ(dialer.current(), &nm);
    // None of the three dials asked the probe: a phone number or a fixed setting decides without
    // it.
    EXPECT_TRUE(probed.isEmpty());
}

TEST_F(ChoosingDialerTest, OnlyTheDialerOfTheCurrentDialSpeaksForTheLine)
{
    std::vector<LinkState> seen;
    dialer.setLinkListener([&](const LinkStatus& s) { seen.push_back(s.state); });
    dialer.setText(dial::EntryName, QStringLiteral("Mobile"));
    dialer.call(dial::Dial);                        // NetworkManager
    nm.play(in(LinkState::Up));
    profileExists = false;
    // With no profile, the second dial goes to pppd, and NetworkManager's dial is ended with the
    // same call that HangUp made. NetworkManager's later Down is ignored, so the listener sees
    // only Up and then Dialling.
    dialer.call(dial::Dial);                        // pppd: NetworkManager's dial ends
    EXPECT_EQ(nm.calls.last(), QStringLiteral("call 9"));
    nm.play(in(LinkState::Down));                     // late word about the old line
    pppd.play(in(LinkState::Dialling));
    EXPECT_EQ(seen, (std::vector<LinkState>{LinkState::Up, LinkState::Dialling}));
}

TEST(DialSecrets, Table)
{
    struct Case {
        const char* setting;
        const char* login;
        const char* domain;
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
    for (const Case& c : cases) {
        const NmSettings s = dialSecrets(QString::fromLatin1(c.setting), QString::fromLatin1(c.login),
                                         QStringLiteral("pw"), QString::fromLatin1(c.domain));
        if (!c.answered) {
            EXPECT_TRUE(s.isEmpty()) << c.setting;
            continue;
        }
        // An answer holds exactly one setting, named as requested.
        ASSERT_EQ(s.keys(), QStringList{QString::fromLatin1(c.setting)}) << c.setting;
        const QVariantMap v = s.first();
        EXPECT_EQ(v.value(QStringLiteral("password")).toString(), QStringLiteral("pw")) << c.setting;
        EXPECT_EQ(v.contains(QStringLiteral("username")), c.username != nullptr) << c.setting;
        if (c.username) {
            EXPECT_EQ(v.value(QStringLiteral("username")).toString(), QString::fromLatin1(c.username)) << c.setting;
        }
    }
}

} // namespace
