// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The NetworkManager dialer against the real NetworkManager daemon, run by
// realnm.sh in network and mount namespaces of its own with a system bus
// of its own: its devices are a veth pair nobody else sees. Needs root, the
// network-manager package and unshare; skipped elsewhere. The kernel's PPP is
// not needed: a PPPoE line that cannot start is the failure looked for.
#include "dial/networkmanager/networkmanagerdialer.h"
#include "dial/networkmanager/nmbus.h"
#include "nmmock.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>
#include <vector>

using namespace korrin;
using namespace korrin::test;

namespace {

// Drives NetworkManagerDialer against a real NetworkManager that realnm.sh starts inside unshare'd
// namespaces, reached over a private bus socket in a temporary directory. SetUp writes the two
// keyfile profiles, starts the script, waits for the socket and for NetworkManager to manage wan0,
// then builds a dialer whose every LinkStatus is appended to states. The tests dial, poll the
// daemon's properties with waitUntil, and compare the dialer's reports with what the daemon holds.
// The uuid constants must equal the uuid lines of the profiles, because activeOf finds active
// connections by them.
const QString kDslUuid = QStringLiteral("3f1c2a9e-5d0b-4c57-9a61-0b7e2d5a8c14");
const QString kLanUuid = QStringLiteral("a4e0b6d2-17c3-4f8e-b5a9-6c2d1e0f9b73");

// A PPPoE profile whose password is an agent's: korrin's gives it.
const char* kDslProfile = R"([connection]
id=My DSL
uuid=3f1c2a9e-5d0b-4c57-9a61-0b7e2d5a8c14
type=pppoe
autoconnect=false
interface-name=wan0

[pppoe]
username=profile-user
password-flags=1

[ethernet]

[ipv4]
method=auto

[ipv6]
method=ignore
)";

// A line that comes up without a modem: a fixed address on the veth.
const char* kLanProfile = R"([connection]
id=Office LAN
uuid=a4e0b6d2-17c3-4f8e-b5a9-6c2d1e0f9b73
type=ethernet
autoconnect=false
interface-name=wan0

[ethernet]

[ipv4]
method=manual
address1=10.99.0.1/24

[ipv6]
method=disabled
)";

// A blocking Properties.Get with a five-second timeout; an error reply or an empty reply gives an
// invalid QVariant, which callers read as 0 or an empty string.
QVariant property(QDBusConnection& bus, const QString& path, const QString& iface, const QString& name)
{
    QDBusMessage m = QDBusMessage::createMethodCall(nm::Service, path, nm::PropertiesInterface, QStringLiteral("Get"));
    m << iface << name;
    const QDBusMessage r = bus.call(m, QDBus::Block, 5000);
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return {};
    // Get answers with a variant wrapped in a QDBusVariant, so it is unwrapped once more.
    return r.arguments().at(0).value<QDBusVariant>().variant();
}

// Turns an object-path array property, such as ActiveConnections, into plain path strings.
QStringList paths(const QVariant& v)
{
    QStringList out;
    for (const QDBusObjectPath& p : qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>()))
        out << p.path();
    return out;
}

class RealNm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each GTEST_SKIP leaves SetUp and the test body is not run, so a machine lacking root,
        // the daemon or namespaces reports skips rather than failures.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to make network namespaces for NetworkManager";
        if (!QFile::exists(QStringLiteral("/usr/sbin/NetworkManager")))
            GTEST_SKIP() << "NetworkManager is not installed (Debian package network-manager)";
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // A trial run that makes the namespaces and a veth pair; the pair goes with the network
        // namespace when the command exits.
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("-m"),
                                                          QStringLiteral("ip"), QStringLiteral("link"),
                                                          QStringLiteral("add"), QStringLiteral("a0"),
                                                          QStringLiteral("type"), QStringLiteral("veth"),
                                                          QStringLiteral("peer"), QStringLiteral("name"),
                                                          QStringLiteral("a1")}) != 0)
            GTEST_SKIP() << "cannot make network and mount namespaces with a veth pair (unshare)";
        ASSERT_TRUE(tmp.isValid());
        const QString profiles = tmp.filePath(QStringLiteral("profiles"));
        ASSERT_TRUE(QDir().mkpath(profiles));
        // The profiles go into a directory that is passed to realnm.sh.
        for (const auto& [name, text] : {std::pair{"dsl.nmconnection", kDslProfile}, std::pair{"lan.nmconnection", kLanProfile}}) {
            QFile f(profiles + u'/' + QLatin1String(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        daemon.setProcessChannelMode(QProcess::ForwardedChannels);
        // --kill-child=TERM makes unshare send SIGTERM to the script when unshare itself ends,
        // which TearDown relies on.
        daemon.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("-m"),
                                                 QStringLiteral("--kill-child=TERM"), QStringLiteral("sh"),
                                                 testSourceDir() + QStringLiteral("/realnm.sh"), tmp.path()});
        // The script makes the bus socket file in the temporary directory, so its appearing means
        // the private bus can be reached.
        if (!daemon.waitForStarted(5000)
            || !waitUntil([&] { return QFile::exists(tmp.filePath(QStringLiteral("bus"))); }, 15000))
            GTEST_SKIP() << "the namespaces for NetworkManager could not be made\n" << log().toStdString();
        // The connection is named so that TearDown can disconnect it by that name.
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + tmp.filePath(QStringLiteral("bus")), QStringLiteral("korrin-realnm")));
        ASSERT_TRUE(bus->isConnected()) << bus->lastError().message().toStdString();
        // NetworkManager is ready for a dial once it manages the veth.
        if (!waitUntil([&] {
                const QDBusMessage r = bus->call(QDBusMessage::createMethodCall(nm::Service, nm::Path, nm::Interface,
                                                                                QStringLiteral("GetDeviceByIpIface"))
                                                     << QStringLiteral("wan0"),
                                                 QDBus::Block, 2000);
                if (r.type() != QDBusMessage::ReplyMessage)
                    return false;
                // The device path is taken again on every poll, since wan0 may not exist yet on
                // the first ones.
                device = r.arguments().value(0).value<QDBusObjectPath>().path();
                return property(*bus, device, nm::DeviceInterface, QStringLiteral("State")).toUInt()
                    >= nm::deviceState::Disconnected;
            }, 30000))
            GTEST_SKIP() << "NetworkManager did not come up in its namespaces\n" << log().right(4000).toStdString();
        // Built only after NetworkManager manages wan0, so a dial at once finds its device.
        dialer = std::make_unique<NetworkManagerDialer>(*bus);
        dialer->setLinkListener([this](const LinkStatus& s) { states.push_back(s); });
    }
    void TearDown() override
    {
        // The dialer was built on *bus, so it goes before the bus does; the named connection is
        // then dropped before the daemon is stopped.
        dialer.reset();
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("korrin-realnm"));
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            // terminate only asks; kill follows if the script has not ended within five seconds.
            if (!daemon.waitForFinished(5000)) {
                daemon.kill();
                daemon.waitForFinished(5000);
            }
        }
    }

    QString log() const
    {
        // The script's NetworkManager log, appended to failure messages; it is empty when the file
        // cannot be read.
        QFile f(tmp.filePath(QStringLiteral("nm.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString seen() const
    {
        // Each report as "state number:reason", in the order the dialer sent them.
        QStringList out;
        for (const LinkStatus& s : states)
            out << QString::number(int(s.state)) + u':' + s.reason;
        return out.join(QStringLiteral(", "));
    }
    bool waitFor(LinkState s, int ms = 30000)
    {
        // Only the latest report is compared, so a state passed through on the way does not
        // satisfy the wait.
        return waitUntil([&] { return !states.empty() && states.back().state == s; }, ms);
    }
    // The active connection of the profile with this uuid, empty when none.
    QString activeOf(const QString& uuid)
    {
        for (const QString& a : paths(property(*bus, nm::Path, nm::Interface, QStringLiteral("ActiveConnections")))) {
            if (property(*bus, a, nm::ActiveInterface, QStringLiteral("Uuid")).toString() == uuid)
                return a;
        }
        return {};
    }
    // The unique bus name that owns the service; it changes when NetworkManager is restarted.
    QString owner() { return bus->interface()->serviceOwner(nm::Service).value(); }
    // The password is not in the profile; the dialer offers it to NetworkManager.
    void dial(const QString& entry)
    {
        dialer->setText(dial::EntryName, entry);
        dialer->setText(dial::UserName, QStringLiteral("alice"));
        dialer->setText(dial::Password, QStringLiteral("pw-real-nm"));
        dialer->call(dial::Dial);
    }

    QTemporaryDir tmp;
    QProcess daemon;
    std::unique_ptr<QDBusConnection> bus;
    QString device;
    std::unique_ptr<NetworkManagerDialer> dialer;
    std::vector<LinkStatus> states;
};

TEST_F(RealNm, APppoeLineThatCannotStartFailsWithTheDevicesReason)
{
    // The PPPoE profile cannot come up in the namespace, so the only outcome waited for is Failed.
    dial(QStringLiteral("My DSL"));
    ASSERT_TRUE(waitFor(LinkState::Failed)) << seen().toStdString() << "\n" << log().right(4000).toStdString();
    // NetworkManager gives the active connection "device disconnected" only.
    EXPECT_EQ(states.back().code, int(nm::reason::DeviceDisconnected));
    // The reason shown comes from the device's state reason, not from the active connection's.
    EXPECT_EQ(states.back().reason, deviceStateReasonText(nm::deviceReason::PppFailed))
        << states.back().reason.toStdString() << "\n" << log().right(4000).toStdString();
    // NetworkManager had the password from korrin's agent, or it would not have started pppd.
    EXPECT_TRUE(log().contains(QStringLiteral("ppp-manager: starting PPP connection"))) << log().right(4000).toStdString();
}

TEST_F(RealNm, AfterARestartTheHangUpStillEndsTheLine)
{
    dial(QStringLiteral("Office LAN"));
    ASSERT_TRUE(waitFor(LinkState::Up)) << seen().toStdString() << "\n" << log().right(4000).toStdString();
    EXPECT_EQ(states.back().interfaceName, QStringLiteral("wan0"));
    const QString before = activeOf(kLanUuid);
    const QString first = owner();
    ASSERT_FALSE(before.isEmpty());

    // Creating this file in the temporary directory starts the restart; the test then waits for a
    // new owner of the service.
    QFile restart(tmp.filePath(QStringLiteral("restart")));
    ASSERT_TRUE(restart.open(QIODevice::WriteOnly));
    restart.close();
    // The new NetworkManager takes the line over as it finds it.
    ASSERT_TRUE(waitUntil([&] {
        const QString now = owner();
        return !now.isEmpty() && now != first
            && property(*bus, activeOf(kLanUuid), nm::ActiveInterface, QStringLiteral("State")).toUInt()
                == nm::activeState::Activated;
    }, 30000)) << log().right(4000).toStdString();
    // A 500 ms pause with a predicate that never holds, giving a report after the restart time to
    // arrive before the last state is checked.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(states.back().state, LinkState::Up) << seen().toStdString();

    dialer->call(dial::HangUp);
    EXPECT_TRUE(waitUntil([&] { return activeOf(kLanUuid).isEmpty(); }, 15000)) << log().right(4000).toStdString();
    // The line is gone from the daemon, yet the last report stays Up, since a hang-up that was
    // asked for is not reported as a failure.
    EXPECT_EQ(states.back().state, LinkState::Up) << "a hang-up asked for is no drop: " << seen().toStdString();
}

// korrin ends with the line up and the next start finds it: the real daemon
// still has the profile active, and ending it deactivates it.
TEST_F(RealNm, ALineLeftUpIsFoundAgainAndEnded)
{
    dial(QStringLiteral("Office LAN"));
    ASSERT_TRUE(waitFor(LinkState::Up)) << seen().toStdString() << "\n" << log().right(4000).toStdString();
    // The left line records the profile's uuid and the active connection's path, which a later
    // dialer needs to find the line again.
    const LeftLine line = dialer->leftLine();
    EXPECT_EQ(line.uuid, kLanUuid);
    EXPECT_EQ(line.activePath, activeOf(kLanUuid));
    // Destroying the dialer must leave the line up; the pause gives the daemon time to act if it
    // were taken down.
    dialer.reset();
    waitUntil([] { return false; }, 500);
    ASSERT_FALSE(activeOf(kLanUuid).isEmpty()) << "korrin's end took the line down";

    dialer = std::make_unique<NetworkManagerDialer>(*bus);
    std::optional<LeftLineState> state;
    // The probe answers through its callback, so the test waits for the optional to be filled.
    dialer->probeLeftLine(line, [&](LeftLineState s) { state = s; });
    ASSERT_TRUE(waitUntil([&] { return state.has_value(); }, 15000));
    EXPECT_EQ(*state, LeftLineState::Up);
    std::optional<QString> why;
    dialer->endLeftLine(line, [&](const QString& w) { why = w; });
    ASSERT_TRUE(waitUntil([&] { return why.has_value(); }, 15000));
    // An empty reason from endLeftLine means the line was ended without error.
    EXPECT_EQ(*why, QString()) << why->toStdString();
    EXPECT_TRUE(waitUntil([&] { return activeOf(kLanUuid).isEmpty(); }, 15000)) << log().right(4000).toStdString();
    state.reset();
    dialer->probeLeftLine(line, [&](LeftLineState s) { state = s; });
    ASSERT_TRUE(waitUntil([&] { return state.has_value(); }, 15000));
    // Once the active connection is gone, the same left line probes as Gone.
    EXPECT_EQ(*state, LeftLineState::Gone);
}

} // namespace
