// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The NetworkManager dialer against python-dbusmock's NetworkManager on a
// private system bus: profiles, activation, the states of the line, the
// hang-up, the choice between the dialers and the secret agent.
#include "dial/dialerchoice.h"
#include "dial/networkmanager/networkmanagerdialer.h"
#include "dial/networkmanager/secretagent.h"
#include "dial/pppd/pppddialer.h"
#include "fakes/memorystore.h"
#include "fakes/recordingdialer.h"
#include "nmmock.h"
#include "storage/settingsstore.h"

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace korrin;
using namespace korrin::test;

namespace {

// A distinctive password that the tests look for in bus traffic, in error messages and in the
// secrets the mock received. It only works as a marker if nothing else the tests compare contains
// it.
const QString kPassword = QStringLiteral("Pw-7f3a-not-for-the-bus");

// Gives each LinkState a short word for the transcripts that seen() and said() build, such as
// "dialling, failed:the login was refused". The trailing "?" is reached only for a value outside
// the five enumerators.
const char* stateName(LinkState s)
{
    switch (s) {
    case LinkState::Idle: return "idle";
    case LinkState::Dialling: return "dialling";
    case LinkState::Up: return "up";
    case LinkState::Down: return "down";
    case LinkState::Failed: return "failed";
    }
    return "?";
}

// Wraps a string as a D-Bus object path, so it is sent with type 'o' and not 's'.
// ActivateConnection and the agent's GetSecrets take their profile and device arguments as object
// paths.
QVariant path(const QString& p)
{
    return QVariant::fromValue(QDBusObjectPath(p));
}

// Waits for a pending call while the event loop runs, so that korrin's own
// objects can answer calls the other side makes meanwhile.
QDBusMessage await(const QDBusPendingCall& call)
{
    // The copy shares its pending state with the caller's call, and waitUntil polls it for up to
    // 15 s. The reply is returned whether it is a normal reply or an error, and callers check its
    // type.
    QDBusPendingCall c = call;
    waitUntil([&] { return c.isFinished(); }, 15000);
    return c.reply();
}

// Each test calls start() to bring up the mock and a fresh dialer. states keeps every LinkStatus
// the dialer reported, in order, so tests can check both the last state and the whole sequence.
class NmDialerTest : public PrivateBusTest {
protected:
    // The dialer is destroyed before the mock stops, the reverse of the order in start(). Tests
    // that loop over cases do the same reset and stop themselves between cases.
    void TearDown() override
    {
        dialer.reset();
        mock.stop();
    }

    // parameters is a JSON object for the mock. With "activation_delay_ms": -1 an activation stays
    // pending until a test sets its state. With "hold" the named calls get no answer until
    // ReleaseCalls lets them go.
    void start(const QString& parameters = QStringLiteral("{}"))
    {
        ASSERT_TRUE(mock.start(parameters)) << "the NetworkManager mock did not come up";
        // The listener is in place before any dial, so the first Dialling report is captured too.
        dialer = std::make_unique<NetworkManagerDialer>();
        dialer->setLinkListener([this](const LinkStatus& s) { states.push_back(s); });
    }

    // A profile; password_flags 0: it holds its own password; 1: an agent owns it.
    QString addProfile(const QString& id, const QString& kind = QStringLiteral("gsm"), uint passwordFlags = 0)
    {
        // The mock's AddDialProfile takes the id, the kind of connection, a fixed user name and
        // the password flags. It answers with the new profile's object path, which tests compare
        // with ActivateConnection's first argument.
        const QDBusMessage r = NmMock::mock(QStringLiteral("AddDialProfile"),
                                            {id, kind, QStringLiteral("profile-user"), passwordFlags});
        EXPECT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
        // On an error reply the EXPECT above records the failure, and the empty string that comes
        // back makes later comparisons fail too.
        return r.arguments().value(0).toString();
    }

    // A modem whose line shows up as ppp0.
    void addDevice()
    {
        // The mock device is named wwan0 and reports ppp0 as its IP interface. That name is what
        // the Up report's interfaceName is expected to carry.
        const QDBusMessage r = NmMock::mock(QStringLiteral("AddEthernetDevice"),
                                            {QStringLiteral("wwan0"), QStringLiteral("ppp0"), 30});
        ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    }

    void dial(const QString& entry, const QString& domain = QString())
    {
        // A fixed user name and kPassword go with every dial. A domain, when given, is joined in
        // front of the user name: with "CORP" the agent hands NetworkManager "CORP\alice".
        dialer->setText(dial::EntryName, entry);
        dialer->setText(dial::UserName, QStringLiteral("alice"));
        dialer->setText(dial::Password, kPassword);
        if (!domain.isEmpty())
            dialer->setText(dial::Domain, domain);
        // call(Dial) only starts the work. Tests check that states is still empty straight after
        // this returns.
        dialer->call(dial::Dial);
    }

    // Joins "state" or "state:reason" with ", ". It serves both as a readable message on failure
    // and as the exact value in checks such as "dialling, up".
    QString seen() const
    {
        QStringList out;
        for (const LinkStatus& s : states)
            out << QString::fromLatin1(stateName(s.state)) + (s.reason.isEmpty() ? QString() : u':' + s.reason);
        return out.join(QStringLiteral(", "));
    }
    // Only the latest report counts: a state that was reached and then replaced does not satisfy
    // waitFor.
    bool reached(LinkState s) const
    {
        return !states.empty() && states.back().state == s;
    }
    bool waitFor(LinkState s, int ms = 10000)
    {
        return waitUntil([&] { return reached(s); }, ms);
    }
    // What findProfile answers, from the event loop.
    std::optional<bool> probe(const QString& id)
    {
        // The check that found is still empty proves the answer comes from the event loop and not
        // from inside findProfile. If the default wait runs out, nullopt is returned and the
        // caller's comparison with true or false fails.
        std::optional<bool> found;
        dialer->findProfile(id, [&](bool f) { found = f; });
        EXPECT_FALSE(found.has_value()) << "answered from inside the call";
        waitUntil([&] { return found.has_value(); });
        return found;
    }
    // heldCalls counts calls the mock is holding under its "hold" parameter. releaseCalls lets
    // them be answered and returns how many it let go, so 1 means exactly the one held call.
    uint heldCalls() { return NmMock::mock(QStringLiteral("HeldCalls")).arguments().value(0).toUInt(); }
    uint releaseCalls() { return NmMock::mock(QStringLiteral("ReleaseCalls")).arguments().value(0).toUInt(); }

    // Each entry is the argument list of one call the mock recorded on NetworkManager's main
    // object, oldest first.
    QList<QVariantList> activations() { return NmMock::calls(nm::Path, QStringLiteral("ActivateConnection")); }
    QList<QVariantList> deactivations() { return NmMock::calls(nm::Path, QStringLiteral("DeactivateConnection")); }
    QStringList activeConnections()
    {
        // The property arrives as a variant wrapping a D-Bus array. That array has to be
        // demarshalled with qdbus_cast before its object paths can be read.
        const QDBusMessage r = NmMock::call(nm::Path, nm::PropertiesInterface,
                                            QStringLiteral("Get"),
                                            {nm::Interface, QStringLiteral("ActiveConnections")});
        QStringList out;
        const QVariant v = r.arguments().value(0).value<QDBusVariant>().variant();
        for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>()))
            out << p.path();
        return out;
    }
    // Reads one active connection's State property, which tests compare with the nm::activeState
    // values.
    uint activeState(const QString& active)
    {
        const QDBusMessage r = NmMock::call(active, nm::PropertiesInterface, QStringLiteral("Get"),
                                            {nm::ActiveInterface, QStringLiteral("State")});
        return r.arguments().value(0).value<QDBusVariant>().variant().toUInt();
    }
    QList<NmSettings> receivedSecrets()
    {
        // These are the secrets the mock received from agents, one settings map per answer, keyed
        // by setting name and then by key.
        const QDBusMessage r = NmMock::mock(QStringLiteral("GetReceivedSecrets"));
        return qdbus_cast<QList<NmSettings>>(r.arguments().value(0).value<QDBusArgument>());
    }
    QStringList agents()
    {
        // Bus names of the secret agents currently registered with the mock's agent manager.
        return NmMock::mock(QStringLiteral("GetAgents")).arguments().value(0).toStringList();
    }
    // The process's unique name on the system bus. The dialer's agent is registered under it, as
    // the agents() check in the agent test shows.
    QString korrinOnBus() const { return QDBusConnection::systemBus().baseService(); }
    // How often an active connection was read as a whole: the dialer reads
    // the one it activated, took over or found again. Paths come again once
    // the mock's active connection has gone, so the count is what tells.
    qsizetype reads(const QString& active) const
    {
        // Compare the count with the one taken before an action, not with zero. The same path,
        // such as ActiveConnection/0, comes back for the next activation.
        return mock.log().count(QStringLiteral("GetAll ") + active + u' ' + nm::ActiveInterface);
    }

    NmMock mock;
    // Kept in a unique_ptr so tests can destroy the dialer while the line is up and make a new
    // one, as a fresh start of korrin would.
    std::unique_ptr<NetworkManagerDialer> dialer;
    std::vector<LinkStatus> states;
};

TEST_F(NmDialerTest, ActivatesTheProfileNamedByTheEntryAndReportsTheLineUp)
{
    start();
    addDevice();
    addProfile(QStringLiteral("Home DSL"), QStringLiteral("pppoe"));
    const QString profile = addProfile(QStringLiteral("Mobile"));
    // Profile ids are matched exactly, so "Mobile" is found and "mobile" is not.
    EXPECT_EQ(probe(QStringLiteral("Mobile")), true);
    EXPECT_EQ(probe(QStringLiteral("mobile")), false) << "a profile id is matched exactly";

    dial(QStringLiteral("Mobile"));
    EXPECT_TRUE(states.empty()) << "nothing is reported from inside the dial call";
    ASSERT_TRUE(waitFor(LinkState::Up)) << seen().toStdString();

    // Exactly two reports: Dialling, which names the entry, then Up, which carries the interface
    // and the local address the mock's device reports.
    ASSERT_EQ(states.size(), 2u) << seen().toStdString();
    EXPECT_EQ(states[0].state, LinkState::Dialling);
    EXPECT_EQ(states[0].target, QStringLiteral("Mobile"));
    EXPECT_EQ(states[1].interfaceName, QStringLiteral("ppp0"));
    EXPECT_EQ(states[1].localAddress, QStringLiteral("10.64.12.7"));
    const auto a = activations();
    ASSERT_EQ(a.size(), 1);
    // The activation's first argument is the path that AddDialProfile returned for "Mobile", not
    // the path of the pppoe profile added before it.
    EXPECT_EQ(a[0].value(0).value<QDBusObjectPath>().path(), profile);
}

TEST_F(NmDialerTest, ALineThatDropsIsDownWithNetworkManagersReason)
{
    start();
    addDevice();
    addProfile(QStringLiteral("Mobile"));
    dial(QStringLiteral("Mobile"));
    ASSERT_TRUE(waitFor(LinkState::Up)) << seen().toStdString();
    const QStringList active = activeConnections();
    ASSERT_EQ(active.size(), 1);

    // NetworkManager ends a line that was up. The dialer reports Down, not Failed, with the reason
    // as words and the raw reason number as code. It keeps ppp0 from the Up report and makes no
    // DeactivateConnection call of its own.
    NmMock::mock(QStringLiteral("SetActiveState"), {active[0], nm::activeState::Deactivated, nm::reason::DeviceDisconnected});
    ASSERT_TRUE(waitFor(LinkState::Down)) << seen().toStdString();
    EXPECT_EQ(states.back().reason, QStringLiteral("the device was disconnected"));
    EXPECT_EQ(states.back().code, 3);
    EXPECT_EQ(states.back().interfaceName, QStringLiteral("ppp0"));
    EXPECT_TRUE(deactivations().isEmpty());
}

TEST_F(NmDialerTest, ALineThatNeverComesUpHasFailed)
{
    // With the delay at -1 the activation never completes by itself, so the test decides how it
    // ends.
    start(QStringLiteral("{\"activation_delay_ms\": -1}"));
    addProfile(QStringLiteral("Mobile"));
    dial(QStringLiteral("Mobile"));
    ASSERT_TRUE(waitFor(LinkState::Dialling));
    ASSERT_TRUE(waitUntil([&] { return activeConnections().size() == 1; }));
    // Give the dialer the activation's answer before the line fails.
    waitUntil([] { return false; }, 200);

    // A line that was never up and is deactivated with LoginFailed is reported as Failed, with the
    // reason as words and the reason number as code.
    NmMock::mock(QStringLiteral("SetActiveState"),
                 {activeConnections().value(0), nm::activeState::Deactivated, nm::reason::LoginFailed});
    ASSERT_TRUE(waitFor(LinkState::Failed)) << seen().toStdString();
    EXPECT_EQ(states.back().reason, QStringLiteral("the login was refused"));
    EXPECT_EQ(states.back().code, 10);
    // Failed follows Dialling directly, with no Down in between.
    EXPECT_EQ(states.size(), 2u) << seen().toStdString();
}

TEST_F(NmDialerTest, ARefusedActivationFailsWithNetworkManagersWords)
{
    start();
    addProfile(QStringLiteral("Mobile"));
    // AddMethod replaces ActivateConnection on the mock with Python code that raises
    // PermissionDenied. "ooo" and "o" are the method's D-Bus in and out signatures.
    const QDBusMessage r = NmMock::call(nm::Path, kMockIface, QStringLiteral("AddMethod"),
        {nm::Interface, QStringLiteral("ActivateConnection"), QStringLiteral("ooo"),
         QStringLiteral("o"),
         QStringLiteral("raise dbus.exceptions.DBusException('Not authorized to control networking.', "
                        "name='org.freedesktop.NetworkManager.PermissionDenied')")});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();

    dial(QStringLiteral("Mobile"));
    ASSERT_TRUE(waitFor(LinkState::Failed)) << seen().toStdString();
    // The error text is reported with its first letter lowercased and the trailing period dropped:
    // "Not authorized to control networking." becomes "not authorized to control networking".
    EXPECT_EQ(states.back().reason, QStringLiteral("not authorized to control networking"));
    EXPECT_EQ(states.back().target, QStringLiteral("Mobile"));
    // The agent leaves with the failed dial.
    EXPECT_TRUE(waitUntil([&] { return agents().isEmpty(); })) << agents().join(u' ').toStdString();
}

TEST_F(NmDialerTest, AMissingProfileOrAMissingNetworkManagerFailsTheDial)
{
    start();
    addProfile(QStringLiteral("Mobile"));
    // The entry names no profile that exists, so the dial fails after the lookup. Even so, the
    // failure is only reported from the event loop.
    dial(QStringLiteral("Hotel Wi-Fi"));
    EXPECT_TRUE(states.empty()) << "nothing is reported from inside the dial call";
    ASSERT_TRUE(waitFor(LinkState::Failed)) << seen().toStdString();
    EXPECT_EQ(seen(), QStringLiteral("dialling, failed:NetworkManager has no connection profile named \"Hotel Wi-Fi\""));
    // The dialer does not try to activate anything once the profile lookup comes back empty.
    EXPECT_TRUE(activations().isEmpty());

    // Not on the bus at all: the bus says so at once, with no time limit to wait out.
    mock.stop();
    // A ten-minute call limit. The test can only pass quickly if the bus itself answers that the
    // name has no owner, and not if the call has to time out.
    dialer->callTimeoutMs = 600000;
    states.clear();
    // With no NetworkManager on the bus the lookup answers false, and the dial below fails with
    // "NetworkManager is not running".
    EXPECT_EQ(probe(QStringLiteral("Mobile")), false);
    dial(QStringLiteral("Mobile"));
    ASSERT_TRUE(waitFor(LinkState::Failed)) << seen().toStdString();
    EXPECT_EQ(seen(), QStringLiteral("dialling, failed:NetworkManager is not running"));
}

// Every dialer takes its members the same way: the same ids, the later of
// entry name and number is the one dialled, anything else is refused; the
// recorder the window tests use in place of the real ones as well.
TEST_F(NmDialerTest, EveryDialerTakesTheSameMembersAndRefusesOthers)
{
    PppdDialer pppd;
    NetworkManagerDialer nm;
    MemoryStore store;
    RecordingDialer recorder, second;
    // ChoosingDialer is built on the store and on two recorders, so it is checked for the same ids
    // without any real dialing.
    ChoosingDialer choosing(store, recorder, second, nullptr);
    const std::pair<const char*, Dialer*> dialers[] = {
        {"pppd", &pppd}, {"networkmanager", &nm}, {"choosing", &choosing}, {"recorder", &recorder}};
    for (const auto& named : dialers) {
        SCOPED_TRACE(named.first);
        Dialer* d = named.second;
        // All five text ids are taken by every dialer in the list, even those a dialer may not use
        // when dialling.
        for (int id : {dial::EntryName, dial::PhoneNumber, dial::UserName, dial::Password, dial::Domain})
            EXPECT_NO_THROW(d->setText(id, QStringLiteral("x"))) << id;
        // Each case must throw DialError with exactly the given text. 1 and 10 are ids none of the
        // dialers accept, Dial is a method and not a property, and EntryName is a property and not
        // a method.
        struct Case {
            std::function<void()> use;
            const char* refusal;
        } cases[] = {
            {[d] { d->setText(1, QStringLiteral("x")); }, "no such dialer property"},
            {[d] { d->setText(dial::Dial, QStringLiteral("x")); }, "no such dialer property"},
            {[d] { d->call(dial::EntryName); }, "no such dialer method"},
            {[d] { d->call(10); }, "no such dialer method"},
        };
        // A case that returns normally is recorded as taken. An exception other than DialError
        // escapes and fails the test.
        for (const Case& c : cases) {
            try {
                c.use();
                ADD_FAILURE() << "taken: " << c.refusal;
            } catch (const DialError& e) {
                EXPECT_STREQ(e.what(), c.refusal);
            }
        }
    }

    // The number is set, then the entry, so pppd is called with "call work". When the number is
    // set again it becomes the later of the two, and the arguments name "provider" instead.
    pppd.setText(dial::PhoneNumber, QStringLiteral("0800 1"));
    pppd.setText(dial::EntryName, QStringLiteral("work"));
    EXPECT_EQ(pppd.arguments(-1).mid(0, 2), (QStringList{"call", "work"}));
    pppd.setText(dial::PhoneNumber, QStringLiteral("0800 1"));
    EXPECT_EQ(pppd.arguments(-1).mid(0, 2), (QStringList{"call", "provider"}));

    // The number was set last, so the NetworkManager dialer refuses to dial. Setting the entry
    // again makes it the later of the two, and the dial is accepted.
    nm.setText(dial::EntryName, QStringLiteral("Mobile"));
    nm.setText(dial::PhoneNumber, QStringLiteral("0800 1"));
    EXPECT_THROW(nm.call(dial::Dial), DialError);
    nm.setText(dial::EntryName, QStringLiteral("Mobile"));
    EXPECT_NO_THROW(nm.call(dial::Dial));
    // No mock was started for this dialer, so the hang-up has no line to end.
    nm.call(dial::HangUp);
}

TEST_F(NmDialerTest, HangUpDeactivatesAndIsNotReportedAsADrop)
{
    start();
    addProfile(QStringLiteral("Mobile"));
    dial(QStringLiteral("Mobile"));
    ASSERT_TRUE(waitFor(LinkState::Up)) << seen().toStdString();
    const QString active = activeConnections().value(0);

    // The line was dialled by korrin, so the hang-up deactivates the active connection it brought
    // up.
    dialer->call(dial::HangUp);
    ASSERT_TRUE(waitUntil([&] { return deactivations().size() == 1; }));
    EXPECT_EQ(deactivations()[0].value(0).value<QDBusObjectPath>().path(), active);
    EXPECT_TRUE(waitUntil([&] { return activeConnections().isEmpty(); }));
    // This pause gives a Down caused by the deactivation time to arrive. None may come: a hang-up
    // is not reported as a drop.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(states.back().state, LinkState::Up) << seen().toStdString();
}

TEST_F(NmDialerTest, HangUpBeforeNetworkManagerAnsweredStillDeactivates)
{
    // NetworkManager starts the activation at once but holds back its answer, so the hang-up comes
    // before the dialer knows the active connection's path.
    start(QStringLiteral("{\"activation_delay_ms\": -1, \"hold\": [\"ActivateConnection\"]}"));
    addProfile(QStringLiteral("Mobile"));
    dial(QStringLiteral("Mobile"));
    ASSERT_TRUE(waitUntil([&] { return heldCalls() == 1; })) << mock.log().toStdString();
    dialer->call(dial::HangUp);   // NetworkManager has started the line, and not answered yet
    // The hang-up lets the held ActivateConnection answer through, and it is the only call
    // released.
    EXPECT_EQ(releaseCalls(), 1u);
    // The path comes in the late answer, and the dialer deactivates it even though the dial was
    // already hung up.
    ASSERT_TRUE(waitUntil([&] { return deactivations().size() == 1; })) << mock.log().toStdString();
    EXPECT_TRUE(waitUntil([&] { return activeConnections().isEmpty(); }));
    // Nothing after Dialling is reported: no Up from the late answer and no Failed from the
    // hang-up.
    EXPECT_EQ(seen(), QStringLiteral("dialling"));
}

TEST_F(NmDialerTest, AnAlreadyActiveProfileIsUpAtOnceAndDeactivatedAtHangUp)
{
    start();
    const QString profile = addProfile(QStringLiteral("Mobile"));
    // The test activates the profile itself, with "/" for both the device and the specific object,
    // before korrin dials.
    const QDBusMessage r = NmMock::call(nm::Path, nm::Interface,
                                        QStringLiteral("ActivateConnection"), {path(profile), path("/"), path("/")});
    ASSERT_EQ(r.type(), QDBusMessage::ReplyMessage) << r.errorMessage().toStdString();
    const QString active = r.arguments().value(0).value<QDBusObjectPath>().path();
    ASSERT_TRUE(waitUntil([&] { return activeState(active) == nm::activeState::Activated; }));

    dial(QStringLiteral("Mobile"));
    ASSERT_TRUE(waitFor(LinkState::Up)) << seen().toStdString();
    // The dialer takes over the active connection it found: Up follows Dialling with no activation
    // of its own.
    EXPECT_EQ(seen(), QStringLiteral("dialling, up"));
    EXPECT_EQ(activations().size(), 1) << "no second activation";

    dialer->call(dial::HangUp);
    ASSERT_TRUE(waitUntil([&] { return deactivations().size() == 1; }));
    // The hang-up also ends a connection korrin did not activate but took over.
    EXPECT_EQ(deactivations()[0].value(0).value<QDBusObjectPath>().path(), active);
}

TEST_F(NmDialerTest, TheAgentGivesTheStoredLoginAndPasswordToNetworkManager)
{
    start();
    // Password flag 1 tells NetworkManager that an agent owns the password, so it has to ask
    // korrin's agent for it.
    const QString profile = addProfile(QStringLiteral("Mobile"), QStringLiteral("gsm"), 1);
    dial(QStringLiteral("Mobile"), QStringLiteral("CORP"));
    ASSERT_TRUE(waitFor(LinkState::Up)) << seen().toStdString() << mock.log().toStdString();

    const auto got = receivedSecrets();
    ASSERT_EQ(got.size(), 1);
    // Only the "gsm" setting is answered, with "CORP\alice" as the user name and kPassword as the
    // password.
    EXPECT_EQ(got[0].keys(), QStringList{QStringLiteral("gsm")});
    EXPECT_EQ(got[0].value(QStringLiteral("gsm")).value(QStringLiteral("username")).toString(), QStringLiteral("CORP\\alice"));
    EXPECT_EQ(got[0].value(QStringLiteral("gsm")).value(QStringLiteral("password")).toString(), kPassword);
    // Registered for the dial only.
    EXPECT_EQ(NmMock::calls(nm::AgentManagerPath, QStringLiteral("Register")).size(), 1);
    EXPECT_TRUE(waitUntil([&] { return agents().isEmpty(); })) << "still an agent after the line came up";
    // answered() counts the secrets requests the agent gave a password to, here the one request
    // for the dial.
    EXPECT_EQ(dialer->agent().answered(), 1);
    (void)profile;
}

TEST_F(NmDialerTest, TheAgentAnswersOnlyNetworkManagerAndOnlyForTheProfileDialled)
{
    start(QStringLiteral("{\"activation_delay_ms\": -1}"));
    const QString profile = addProfile(QStringLiteral("Mobile"));
    const QString other = addProfile(QStringLiteral("Neighbour's"), QStringLiteral("pppoe"));
    dial(QStringLiteral("Mobile"));
    // Waits until the only agent registered is this process's, which is the dialer's agent for the
    // dial in progress.
    ASSERT_TRUE(waitUntil([&] { return agents() == QStringList{korrinOnBus()}; })) << agents().join(u' ').toStdString();

    // Any process on the system bus can call the agent's object.
    QDBusConnection intruder = QDBusConnection::connectToBus(PrivateSystemBus::get().address, QStringLiteral("intruder"));
    ASSERT_TRUE(intruder.isConnected());
    // The request goes straight to korrin's unique name and agent path from another connection,
    // just as NetworkManager would send it.
    QDBusMessage ask = QDBusMessage::createMethodCall(korrinOnBus(), nm::AgentPath, nm::AgentInterface, QStringLiteral("GetSecrets"));
    ask << QVariant::fromValue(NmSettings{}) << path(profile) << QStringLiteral("gsm") << QStringList{} << 1u;
    // await runs the event loop, so the agent living in this same process can answer while the
    // test waits.
    const QDBusMessage refused = await(intruder.asyncCall(ask));
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), nm::AgentErrorPrefix + QStringLiteral("PermissionDenied"))
        << refused.errorMessage().toStdString();
    // The refusal carries neither the password nor any secrets, only its error name and message.
    EXPECT_FALSE(refused.errorMessage().contains(kPassword));
    EXPECT_TRUE(refused.arguments().size() <= 1);
    QDBusConnection::disconnectFromBus(QStringLiteral("intruder"));

    // RequestSecrets makes the mock, under NetworkManager's bus name, call the agent at korrin's
    // unique name. The agent therefore sees a request that comes from NetworkManager.
    auto fromNm = [&](const QString& profilePath, const QString& setting, uint flags) {
        QDBusMessage m = QDBusMessage::createMethodCall(nm::Service, kMockMain, kMockIface, QStringLiteral("RequestSecrets"));
        m << korrinOnBus() << path(profilePath) << setting << flags;
        return await(QDBusConnection::systemBus().asyncCall(m, 15000));
    };
    const uint asks = nm::secretsFlag::AllowInteraction;
    const QDBusMessage granted = fromNm(profile, QStringLiteral("gsm"), asks);
    ASSERT_EQ(granted.type(), QDBusMessage::ReplyMessage) << granted.errorMessage().toStdString();
    // The granted reply's first argument is demarshalled into settings, and its gsm password must
    // be the one dialled with.
    const NmSettings s = qdbus_cast<NmSettings>(granted.arguments().value(0).value<QDBusArgument>());
    EXPECT_EQ(s.value(QStringLiteral("gsm")).value(QStringLiteral("password")).toString(), kPassword);

    struct Case {
        const char* what;
        QString profile;
        QString setting;
        uint flags;
    } cases[] = {
        {"another profile", other, QStringLiteral("pppoe"), asks},
        {"a setting without a dial-up password", profile, QStringLiteral("802-11-wireless-security"), asks},
        {"the same password again after it was refused", profile, QStringLiteral("gsm"), asks | nm::secretsFlag::RequestNew},
    };
    for (const Case& c : cases) {
        const QDBusMessage r = fromNm(c.profile, c.setting, c.flags);
        EXPECT_EQ(r.errorName(), nm::AgentErrorPrefix + QStringLiteral("NoSecrets")) << c.what;
    }

    dialer->call(dial::HangUp);
    // After the hang-up even NetworkManager's own request for the dialled profile is refused.
    EXPECT_EQ(fromNm(profile, QStringLiteral("gsm"), asks).type(), QDBusMessage::ErrorMessage) << "answered after the hang-up";
    // Refusals are not counted: only the one granted request made answered() 1.
    EXPECT_EQ(dialer->agent().answered(), 1);
}

// Every message on the bus while korrin dials a profile whose password
// NetworkManager asks for: the password is in one of them, korrin's answer
// to NetworkManager.
TEST_F(NmDialerTest, ThePasswordCrossesTheBusOnlyInTheAnswerToNetworkManager)
{
    // The test reads all bus traffic through dbus-monitor, so it is skipped where that program is
    // missing.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-monitor")).isEmpty())
        GTEST_SKIP() << "dbus-monitor is not installed";
    start();
    addProfile(QStringLiteral("Mobile"), QStringLiteral("gsm"), 1);
    QProcess monitor;
    // The monitor watches the private bus the tests run on, not the host's system bus.
    monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), PrivateSystemBus::get().address});
    ASSERT_TRUE(monitor.waitForStarted(5000));
    QByteArray seenOnBus;
    // The monitor is listening once it sees a call made after it started.
    ASSERT_TRUE(waitUntil([&] {
        NmMock::mock(QStringLiteral("GetAgents"));
        seenOnBus += monitor.readAllStandardOutput();
        return seenOnBus.contains("GetAgents");
    }));

    dial(QStringLiteral("Mobile"));
    ASSERT_TRUE(waitFor(LinkState::Up)) << seen().toStdString();
    dialer->call(dial::HangUp);
    ASSERT_TRUE(waitUntil([&] { return deactivations().size() == 1; }));
    // Flushed past everything of the dial.
    ASSERT_TRUE(waitUntil([&] {
        // A marker call made after the dial's last message. Once it shows up, everything before it
        // has been read.
        NmMock::call(nm::Path, nm::Interface, QStringLiteral("GetDevices"));
        seenOnBus += monitor.readAllStandardOutput();
        return seenOnBus.contains("GetDevices");
    }));
    monitor.terminate();
    monitor.waitForFinished(5000);

    // dbus-monitor starts each message at the beginning of a line.
    QStringList messages;
    // A line that starts with a non-space begins a new message, and indented lines are added to
    // the message before them. Output before the first header line is dropped.
    for (const QString& line : QString::fromUtf8(seenOnBus).split(u'\n')) {
        if (!line.isEmpty() && !line.front().isSpace())
            messages << line;
        else if (!messages.isEmpty())
            messages.last() += u'\n' + line;
    }
    // The unique name that owns NetworkManager's well-known name, which is the name the mock's
    // replies come from.
    const QString nmOwner = QDBusConnection::systemBus().interface()->serviceOwner(nm::Service);
    QStringList carrying;
    for (const QString& m : messages)
        if (m.contains(kPassword))
            carrying << m;
    // Exactly one message on the whole bus may carry the password.
    ASSERT_EQ(carrying.size(), 1) << carrying.join(QStringLiteral("\n----\n")).toStdString();
    EXPECT_TRUE(carrying[0].startsWith(QStringLiteral("method return"))) << carrying[0].toStdString();
    // The space after each name keeps a name such as ":1.1" from matching inside a longer one such
    // as ":1.12".
    EXPECT_TRUE(carrying[0].contains(QStringLiteral("sender=") + korrinOnBus() + u' ')) << carrying[0].toStdString();
    EXPECT_TRUE(carrying[0].contains(QStringLiteral("destination=") + nmOwner + u' ')) << carrying[0].toStdString();
}

TEST_F(NmDialerTest, AutoFallsBackToPppdWithoutTheProfileAndNetworkManagerFailsWithout)
{
    start();
    addProfile(QStringLiteral("Mobile"));
    MemoryStore store;
    RecordingDialer pppd;
    // The recorder stands in for pppd, and the real NetworkManager dialer from start() is the
    // other choice.
    ChoosingDialer choosing(store, pppd, *dialer, dialer.get());
    std::vector<LinkStatus> reported;
    choosing.setLinkListener([&](const LinkStatus& s) { reported.push_back(s); });

    // With nothing written to the store, a name NetworkManager has no profile for goes to pppd. No
    // activation is attempted.
    choosing.setText(dial::EntryName, QStringLiteral("isp-peer"));
    choosing.call(dial::Dial);
    ASSERT_TRUE(waitUntil([&] { return choosing.current() == &pppd; }));
    EXPECT_TRUE(pppd.calls.contains(QStringLiteral("call 11")));
    EXPECT_TRUE(activations().isEmpty());

    // With the setting forced to networkmanager, the same entry now fails instead of falling back.
    store.write(kApp, QStringLiteral("Connection"), QStringLiteral("dialer"), QStringLiteral("networkmanager"));
    pppd.calls.clear();
    reported.clear();
    choosing.call(dial::Dial);
    EXPECT_EQ(choosing.current(), dialer.get());
    // The recorder's only call is the one the switch away from pppd makes, and it holds no new
    // dial.
    EXPECT_EQ(pppd.calls, QStringList{QStringLiteral("call 9")}) << "the pppd dial ends with the switch";
    ASSERT_TRUE(waitUntil([&] { return !reported.empty() && reported.back().state == LinkState::Failed; }));
    EXPECT_EQ(reported.back().reason, QStringLiteral("NetworkManager has no connection profile named \"isp-peer\""));

    // Back on auto, an entry with a profile is dialled by NetworkManager and comes up.
    store.write(kApp, QStringLiteral("Connection"), QStringLiteral("dialer"), QStringLiteral("auto"));
    choosing.setText(dial::EntryName, QStringLiteral("Mobile"));
    choosing.call(dial::Dial);
    ASSERT_TRUE(waitUntil([&] { return !reported.empty() && reported.back().state == LinkState::Up; }));
    EXPECT_EQ(choosing.current(), dialer.get());
    EXPECT_EQ(activations().size(), 1);
}

// NetworkManager gives an active connection whose device failed only "the
// device was disconnected"; the device's own StateChanged says why, and may
// come just before or just after the active connection's.
TEST_F(NmDialerTest, TheDeviceSaysWhyALineFailedOrWentDown)
{
    start(QStringLiteral("{\"activation_delay_ms\": -1}"));
    addDevice();
    addProfile(QStringLiteral("Mobile"));
    namespace dr = nm::deviceReason;
    // upFirst brings the line Up before it fails. deviceReason and activeReason are what the
    // device and the active connection report. deviceFirst decides which of the two signals the
    // mock sends first.
    const struct {
        const char* what;
        bool upFirst;
        uint deviceReason;
        uint activeReason;
        bool deviceFirst;
        LinkState state;
        const char* reason;
    } cases[] = {
        {"pppd failed", false, dr::PppFailed, nm::reason::DeviceDisconnected, true, LinkState::Failed,
         "the PPP connection failed"},
        {"pppd ended, the device's word after the connection's", false, dr::PppDisconnect,
         nm::reason::DeviceDisconnected, false, LinkState::Failed,
         "the PPP connection ended (the login may have been refused)"},
        {"no secret", false, dr::NoSecrets, nm::reason::DeviceDisconnected, true, LinkState::Failed,
         "no password or other secret was given"},
        {"no DHCP lease", false, dr::DhcpFailed, nm::reason::DeviceDisconnected, false, LinkState::Failed,
         "no address came by DHCP"},
        {"an unknown reason of the connection", false, dr::ModemNoCarrier, 1, true, LinkState::Failed,
         "the modem found no carrier"},
        {"the connection's own reason wins", false, dr::PppFailed, nm::reason::LoginFailed, true, LinkState::Failed,
         "the login was refused"},
        {"a device reason that says nothing", false, dr::NowManaged, nm::reason::DeviceDisconnected, true,
         LinkState::Failed, "the device was disconnected"},
        {"a line that was up loses its carrier", true, dr::Carrier, nm::reason::DeviceDisconnected, false,
         LinkState::Down, "the cable or the carrier was lost"},
    };
    // Each case dials again, and the new active connection takes the same ActiveConnection/0 path
    // as the one before it, which is gone by then.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        states.clear();
        // Taken before the dial, because the count for this path already includes reads from
        // earlier cases.
        const qsizetype readBefore = reads(QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/0"));
        dial(QStringLiteral("Mobile"));
        QString active;
        ASSERT_TRUE(waitUntil([&] { return !(active = activeConnections().value(0)).isEmpty(); }));
        ASSERT_EQ(active, QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/0"));
        if (c.upFirst) {
            // The test makes the connection Activated itself, since the delay of -1 keeps it
            // pending.
            NmMock::mock(QStringLiteral("SetActiveState"), {active, nm::activeState::Activated, 0u});
            ASSERT_TRUE(waitFor(LinkState::Up)) << seen().toStdString();
        } else {
            // The dialer has the active connection once it reads it.
            ASSERT_TRUE(waitUntil([&] { return reads(active) > readBefore; })) << mock.log().toStdString();
        }
        // FailActivation sends the device's and the active connection's state changes in the order
        // the case asks for.
        NmMock::mock(QStringLiteral("FailActivation"), {active, c.deviceReason, c.activeReason, c.deviceFirst});
        ASSERT_TRUE(waitFor(c.state)) << seen().toStdString();
        // The words come from the device unless the connection's own reason says more, as with
        // LoginFailed over PppFailed. NowManaged says nothing, so it falls back to "the device was
        // disconnected".
        EXPECT_EQ(states.back().reason.toStdString(), c.reason);
        // code is always the active connection's reason number, even when the words come from the
        // device.
        EXPECT_EQ(states.back().code, int(c.activeReason));
        // Two reports (dialling, failed) for a line that never came up, and three (dialling, up,
        // down) for one that did.
        EXPECT_EQ(states.size(), c.upFirst ? 3u : 2u) << seen().toStdString();
    }
}

// NetworkManager restarts while the line is up: its profiles and active
// connections come back under new paths, and the hang-up still ends the line.
TEST_F(NmDialerTest, AfterNetworkManagerRestartsTheHangUpStillEndsTheLine)
{
    const struct {
        const char* what;
        bool hangUpWhileAway;
        bool linesKept;
        // An empty string means nothing was reported after Up.
        const char* seen;   // after the dial was up
    } cases[] = {
        {"hung up after it is back", false, true, ""},
        {"hung up while it is away", true, true, ""},
        {"it comes back without the line", false, false,
         "down:the connection was gone when NetworkManager restarted"},
    };
    // True while some connection owns NetworkManager's well-known name on the bus.
    auto registered = [] { return QDBusConnection::systemBus().interface()->isServiceRegistered(nm::Service).value(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        addDevice();
        addProfile(QStringLiteral("Home DSL"), QStringLiteral("pppoe"));
        addProfile(QStringLiteral("Mobile"));
        dial(QStringLiteral("Mobile"));
        ASSERT_TRUE(waitFor(LinkState::Up)) << seen().toStdString();
        const QString before = activeConnections().value(0);
        const qsizetype upStates = qsizetype(states.size());

        // Restart takes how long NetworkManager stays away and whether its active connections come
        // back. The longer absence leaves room for the hang-up to land while it is gone.
        NmMock::mock(QStringLiteral("Restart"), {c.hangUpWhileAway ? 1500u : 300u, c.linesKept});
        ASSERT_TRUE(waitUntil([&] { return !registered(); }));
        if (c.hangUpWhileAway)
            dialer->call(dial::HangUp);
        ASSERT_TRUE(waitUntil(registered));
        const QStringList after = activeConnections();
        if (c.linesKept) {
            ASSERT_EQ(after.size(), 1);
            // The line came back under a new path, so a hang-up that used the old path would end
            // nothing.
            ASSERT_NE(after[0], before);
            if (!c.hangUpWhileAway) {
                // The dialer found the line again before it is hung up.
                ASSERT_TRUE(waitUntil([&] { return reads(after[0]) > 0; })) << mock.log().toStdString();
                dialer->call(dial::HangUp);
            }
            // A hang-up before the dialer saw it go may try the old path first.
            auto endedNow = [&] {
                const auto d = deactivations();
                return !d.isEmpty() && d.last().value(0).value<QDBusObjectPath>().path() == after[0];
            };
            ASSERT_TRUE(waitUntil(endedNow)) << mock.log().toStdString();
            EXPECT_TRUE(waitUntil([&] { return activeConnections().isEmpty(); }));
        } else {
            // Without the line coming back, the dialer reports Down with the restart as its
            // reason.
            EXPECT_TRUE(after.isEmpty());
            ASSERT_TRUE(waitFor(LinkState::Down)) << seen().toStdString();
        }
        // Only the states reported after Up are compared, each as "state:reason" joined by commas.
        QStringList late;
        for (size_t k = size_t(upStates); k < states.size(); ++k)
            late << QString::fromLatin1(stateName(states[k].state)) + u':' + states[k].reason;
        EXPECT_EQ(late.join(u',').toStdString(), c.seen);
        // Each case ends the way TearDown does, so the next start() begins with a fresh mock and
        // dialer.
        dialer.reset();
        mock.stop();
        states.clear();
    }
}

// A dial still on its way up fails when NetworkManager goes; should the line
// come up all the same once NetworkManager is back, it is ended.
TEST_F(NmDialerTest, ADialLostInARestartIsNotLeftUp)
{
    start(QStringLiteral("{\"activation_delay_ms\": -1}"));
    addProfile(QStringLiteral("Mobile"));
    dial(QStringLiteral("Mobile"));
    QString active;
    ASSERT_TRUE(waitUntil([&] { return !(active = activeConnections().value(0)).isEmpty(); }));
    // The dialer has read the active connection, so it knows the line before NetworkManager goes
    // away.
    ASSERT_TRUE(waitUntil([&] { return reads(active) > 0; }));
    NmMock::mock(QStringLiteral("Restart"), {300u, true});
    // The pending dial fails as soon as NetworkManager leaves, without waiting for it to come
    // back.
    ASSERT_TRUE(waitFor(LinkState::Failed)) << seen().toStdString();
    EXPECT_EQ(seen(), QStringLiteral("dialling, failed:NetworkManager stopped"));
    // Once NetworkManager is back, the dialer deactivates the line that came up anyway.
    ASSERT_TRUE(waitUntil([&] { return deactivations().size() == 1; })) << mock.log().toStdString();
    // The deactivation uses the path the line has after the restart, not the path it had before.
    EXPECT_NE(deactivations()[0].value(0).value<QDBusObjectPath>().path(), active) << "the path it has now";
    EXPECT_TRUE(waitUntil([&] { return activeConnections().isEmpty(); }));
}

// korrin ends with the line up; the next start finds it by its profile
// (under the path it has now, also after NetworkManager restarted) and ends
// that one alone, not another line that is up beside it.
TEST_F(NmDialerTest, ALineLeftUpIsFoundByItsProfileAndOnlyThatOneIsEnded)
{
    const struct {
        const char* what;
        bool restart;
    } cases[] = {{"as it was left", false}, {"after NetworkManager restarted", true}};
    auto registered = [] { return QDBusConnection::systemBus().interface()->isServiceRegistered(nm::Service).value(); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        addDevice();
        const QString other = addProfile(QStringLiteral("Home DSL"), QStringLiteral("pppoe"));
        addProfile(QStringLiteral("Mobile"));
        // Before any dial there is no line to leave behind.
        EXPECT_TRUE(dialer->leftLine().isEmpty()) << "a line before any dial";
        dial(QStringLiteral("Mobile"));
        ASSERT_TRUE(waitFor(LinkState::Up)) << seen().toStdString();
        // The left line records the dialer's name, the profile's uuid and the active connection's
        // path. Only the uuid still holds after a restart.
        const LeftLine line = dialer->leftLine();
        EXPECT_EQ(line.dialer, QStringLiteral("networkmanager"));
        EXPECT_FALSE(line.uuid.isEmpty());
        EXPECT_EQ(line.activePath, activeConnections().value(0));
        // korrin ends: the line stays up.
        dialer.reset();
        EXPECT_TRUE(deactivations().isEmpty());
        // A line that is not korrin's, up beside it.
        const QDBusMessage act = NmMock::call(nm::Path, nm::Interface, QStringLiteral("ActivateConnection"),
                                              {path(other), path(QStringLiteral("/")), path(QStringLiteral("/"))});
        ASSERT_EQ(act.type(), QDBusMessage::ReplyMessage) << act.errorMessage().toStdString();
        const QString others = act.arguments().value(0).value<QDBusObjectPath>().path();
        if (c.restart) {
            NmMock::mock(QStringLiteral("Restart"), {300u, true});
            ASSERT_TRUE(waitUntil([&] { return !registered(); }));
            ASSERT_TRUE(waitUntil(registered));
        }
        // The line's active connection as it is now, and the other's.
        QString now;
        QStringList othersNow;
        // Each active connection's Uuid tells whether it is korrin's line or the other one.
        for (const QString& a : activeConnections()) {
            const QDBusMessage u = NmMock::call(a, nm::PropertiesInterface, QStringLiteral("Get"),
                                                {nm::ActiveInterface, QStringLiteral("Uuid")});
            if (u.arguments().value(0).value<QDBusVariant>().variant().toString() == line.uuid)
                now = a;
            else
                othersNow << a;
        }
        ASSERT_FALSE(now.isEmpty());
        ASSERT_EQ(othersNow.size(), 1);
        // Without a restart the paths are unchanged. With a restart korrin's line is found under a
        // new path.
        EXPECT_EQ(now != line.activePath, c.restart) << "the paths stay, or change with a restart";
        if (!c.restart) {
            EXPECT_EQ(othersNow, QStringList{others});
        }

        // The next start.
        dialer = std::make_unique<NetworkManagerDialer>();
        std::optional<LeftLineState> state;
        // The probe answers from the event loop, checked by the EXPECT that follows.
        dialer->probeLeftLine(line, [&](LeftLineState s) { state = s; });
        EXPECT_FALSE(state) << "answered from inside the call";
        ASSERT_TRUE(waitUntil([&] { return state.has_value(); }));
        EXPECT_EQ(*state, LeftLineState::Up);
        std::optional<QString> why;
        // An empty reason in the callback means the line was ended.
        dialer->endLeftLine(line, [&](const QString& w) { why = w; });
        ASSERT_TRUE(waitUntil([&] { return why.has_value(); }));
        EXPECT_EQ(*why, QString()) << why->toStdString();
        const auto d = deactivations();
        ASSERT_EQ(d.size(), 1) << mock.log().toStdString();
        // The one deactivation targets the path found by uuid, which after a restart is not the
        // one recorded in the left line.
        EXPECT_EQ(d[0].value(0).value<QDBusObjectPath>().path(), now);
        EXPECT_EQ(activeConnections(), othersNow) << "the other line was ended too";

        // A second probe after the end finds no active connection with that uuid any more.
        state.reset();
        dialer->probeLeftLine(line, [&](LeftLineState s) { state = s; });
        ASSERT_TRUE(waitUntil([&] { return state.has_value(); }));
        EXPECT_EQ(*state, LeftLineState::Gone) << "up once it was ended";
        dialer.reset();
        mock.stop();
        states.clear();
    }
}

// Whether a line is still up cannot be told without NetworkManager: that is
// neither up nor gone, and is said at once, not after a wait.
TEST_F(NmDialerTest, WithoutNetworkManagerALeftLineIsNeitherUpNorGone)
{
    // A left line made by hand, for which no mock is running in either case.
    LeftLine line;
    line.dialer = QStringLiteral("networkmanager");
    line.uuid = QStringLiteral("5e3a7c10-1111-4222-8333-444455556666");
    line.activePath = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/1");
    // The bus at this address cannot be reached, so this connection never comes up.
    QDBusConnection dead = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/korrin-bus"),
                                                         QStringLiteral("korrin-dead-bus"));
    const struct {
        const char* what;
        bool deadBus;
    } cases[] = {{"NetworkManager is not running", false}, {"the system bus cannot be reached", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The dialer is given its connection directly: the private system bus with no
        // NetworkManager on it, or the unreachable one.
        NetworkManagerDialer d(c.deadBus ? dead : QDBusConnection::systemBus());
        QElapsedTimer took;
        took.start();
        std::optional<LeftLineState> state;
        d.probeLeftLine(line, [&](LeftLineState s) { state = s; });
        // Neither up nor gone can be told, so the probe answers Unknown.
        ASSERT_TRUE(waitUntil([&] { return state.has_value(); }, 4000));
        EXPECT_EQ(*state, LeftLineState::Unknown);
        std::optional<QString> why;
        d.endLeftLine(line, [&](const QString& w) { why = w; });
        ASSERT_TRUE(waitUntil([&] { return why.has_value(); }, 4000));
        // Ending the line cannot succeed, so a reason has to be given.
        EXPECT_FALSE(why->isEmpty()) << "ended without NetworkManager";
        // Both answers together take well under any call time limit, so neither of them waited one
        // out.
        EXPECT_LT(took.elapsed(), 3000);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("korrin-dead-bus"));
}

// A NetworkManager that is slow to answer, or never does: the dial call
// returns while the question is still open, the choice finishes when the
// answer comes, and a hang-up meanwhile leaves nothing dialled.
class SlowNmTest : public NmDialerTest {
protected:
    void SetUp() override
    {
        NmDialerTest::SetUp();
        // Stops if the base setup skipped the test or failed, so start() is not run on a broken
        // fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        // ListConnections is held, so the profile lookup behind each dial waits until the test
        // lets it through.
        start(QStringLiteral("{\"hold\": [\"ListConnections\"]}"));
        // Long enough never to run out here, short enough that a dial that
        // waited for the answer would fail these tests instead of hanging them.
        dialer->callTimeoutMs = 8000;
        addProfile(QStringLiteral("Mobile"));
        // The NetworkManager dialer is the other choice here, beside the recorder that stands in
        // for pppd.
        choosing = std::make_unique<ChoosingDialer>(store, pppd, *dialer, dialer.get());
        choosing->setLinkListener([this](const LinkStatus& s) { reported.push_back(s); });
        choosing->setText(dial::EntryName, QStringLiteral("Mobile"));
    }
    void TearDown() override
    {
        // choosing is built on dialer, so it is destroyed before NmDialerTest::TearDown destroys
        // the dialer.
        choosing.reset();
        NmDialerTest::TearDown();
    }
    // Like seen(), but it returns the list so tests can compare individual entries.
    QStringList said() const
    {
        QStringList out;
        for (const LinkStatus& s : reported)
            out << QString::fromLatin1(stateName(s.state)) + (s.reason.isEmpty() ? QString() : u':' + s.reason);
        return out;
    }

    MemoryStore store;
    RecordingDialer pppd;
    std::unique_ptr<ChoosingDialer> choosing;
    std::vector<LinkStatus> reported;
};

TEST_F(SlowNmTest, TheDialReturnsBeforeNetworkManagerAnswersAndGoesOnWhenItDoes)
{
    for (const char* setting : {"auto", "networkmanager"}) {
        SCOPED_TRACE(setting);
        store.write(kApp, QStringLiteral("Connection"), QStringLiteral("dialer"), QString::fromLatin1(setting));
        reported.clear();
        // With ListConnections held, the dial cannot find out yet whether the profile exists.
        choosing->call(dial::Dial);
        // Had the dial waited for the answer, the question would be answered by now.
        ASSERT_TRUE(waitUntil([&] { return heldCalls() == 1; }));
        // Dialling is reported while the question is still open, and nothing is activated yet.
        ASSERT_TRUE(waitUntil([&] { return !reported.empty(); }));
        EXPECT_EQ(said(), QStringList{QStringLiteral("dialling")});
        EXPECT_TRUE(activations().isEmpty());

        // Letting the held lookup answer lets the choice finish: NetworkManager has the profile,
        // so it dials and the line comes up.
        EXPECT_EQ(releaseCalls(), 1u);
        ASSERT_TRUE(waitUntil([&] { return !reported.empty() && reported.back().state == LinkState::Up; }))
            << said().join(u' ').toStdString();
        EXPECT_EQ(said(), (QStringList{QStringLiteral("dialling"), QStringLiteral("up")}));
        EXPECT_EQ(choosing->current(), dialer.get());
        EXPECT_EQ(activations().size(), 1);
        // The recorder was never asked to dial, so pppd was not chosen as a fallback.
        EXPECT_FALSE(pppd.calls.contains(QStringLiteral("call 11")));

        choosing->call(dial::HangUp);
        ASSERT_TRUE(waitUntil([&] { return activeConnections().isEmpty(); }));
        // Clears the mock's call records, so the next setting starts again from zero activations.
        NmMock::call(nm::Path, kMockIface, QStringLiteral("ClearCalls"));
    }
}

TEST_F(SlowNmTest, AHangUpOrANewDialWhileNetworkManagerIsAskedLeavesNothingDialled)
{
    struct Case {
        const char* setting;
        bool redial;       // a new dial, by pppd, instead of a hang-up
    } cases[] = {{"auto", false}, {"networkmanager", false}, {"auto", true}, {"networkmanager", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + (c.redial ? ", new dial" : ", hang-up"));
        store.write(kApp, QStringLiteral("Connection"), QStringLiteral("dialer"), QString::fromLatin1(c.setting));
        reported.clear();
        pppd.calls.clear();
        choosing->call(dial::Dial);
        // The dial is waiting on the held lookup and has already reported Dialling.
        ASSERT_TRUE(waitUntil([&] { return heldCalls() == 1 && !reported.empty(); }));
        if (c.redial) {
            // The new dial goes to pppd at once, without waiting for the open question.
            store.write(kApp, QStringLiteral("Connection"), QStringLiteral("dialer"), QStringLiteral("pppd"));
            choosing->call(dial::Dial);
            EXPECT_EQ(choosing->current(), &pppd);
        } else {
            choosing->call(dial::HangUp);
        }
        const size_t before = reported.size();
        // The held lookup is released only after the hang-up or the new dial has been made.
        EXPECT_EQ(releaseCalls(), 1u);
        // The answer arrives and is dropped; give it time to be mistaken for one.
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(reported.size(), before) << said().join(u' ').toStdString();
        EXPECT_TRUE(activations().isEmpty());
        // Nor did the lookup go on to read the profiles, nor the dial to look for an active line.
        EXPECT_FALSE(mock.log().contains(QStringLiteral("GetSettings"))) << mock.log().toStdString();
        // No read of ActiveConnections either, which the dial would make to look for a line that
        // is already up.
        EXPECT_FALSE(mock.log().contains(QStringLiteral("Get %1 %2.ActiveConnections").arg(nm::Path, nm::Interface)))
            << mock.log().toStdString();
        // Only the new pppd dial reached the recorder. A hang-up leaves it untouched.
        EXPECT_EQ(pppd.calls.count(QStringLiteral("call 11")), c.redial ? 1 : 0);
    }
}

TEST_F(SlowNmTest, ANetworkManagerThatNeverAnswersIsGivenUp)
{
    // Much shorter than the 8 s from SetUp, so the held lookup runs out during the test.
    dialer->callTimeoutMs = 300;
    struct Case {
        const char* setting;
        const char* said;
        bool pppdDials;
    } cases[] = {
        {"auto", "dialling", true},
        {"networkmanager", "dialling failed:NetworkManager did not answer in time", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        store.write(kApp, QStringLiteral("Connection"), QStringLiteral("dialer"), QString::fromLatin1(c.setting));
        reported.clear();
        pppd.calls.clear();
        choosing->call(dial::Dial);
        // choosing() turns false once the choice is settled. On auto the recorder must also have
        // been chosen.
        ASSERT_TRUE(waitUntil([&] { return !choosing->choosing() && (!c.pppdDials || choosing->current() == &pppd); }));
        if (!c.pppdDials) {
            ASSERT_TRUE(waitUntil([&] { return !reported.empty() && reported.back().state == LinkState::Failed; }));
        }
        // On auto only Dialling is reported and pppd dials. With networkmanager the dial fails
        // because the lookup ran out.
        EXPECT_EQ(said().join(u' '), QString::fromLatin1(c.said));
        EXPECT_EQ(pppd.calls.contains(QStringLiteral("call 11")), c.pppdDials);
        EXPECT_TRUE(activations().isEmpty());
    }
}

} // namespace
