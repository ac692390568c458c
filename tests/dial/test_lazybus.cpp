// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The system bus is not connected as korrin starts: making the NetworkManager
// dialer and the connection lister leaves the bus alone, and the first
// question to NetworkManager connects it. Seen from the bus itself: the
// connections it has from this process.
#include "dial/connectionlist.h"
#include "dial/lazybus.h"
#include "dial/networkmanager/networkmanagerdialer.h"
#include "nmmock.h"
#include "testsupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace korrin::test {
namespace {

class LazySystemBus : public PrivateBusTest {
protected:
    void SetUp() override
    {
        PrivateBusTest::SetUp();
        if (!onBus())
            return;
        watch_.emplace(QDBusConnection::connectToBus(PrivateSystemBus::get().address, QStringLiteral("lazybus-watch")));
        ASSERT_TRUE(watch_->isConnected()) << watch_->lastError().message().toStdString();
        // Qt keeps one system bus connection a process: one an earlier test
        // in this process made cannot be told from one made here.
        if (ours() != 0)
            GTEST_SKIP() << "this process is already on the system bus";
    }
    void TearDown() override
    {
        if (watch_)
            QDBusConnection::disconnectFromBus(QStringLiteral("lazybus-watch"));
    }

    // This process's connections to the bus, the watcher's own left out.
    int ours()
    {
        QDBusConnectionInterface* bus = watch_->interface();
        const QDBusReply<QStringList> names = bus->registeredServiceNames();
        int n = 0;
        for (const QString& name : names.value()) {
            if (!name.startsWith(u':') || name == watch_->baseService())
                continue;
            const QDBusReply<uint> pid = bus->servicePid(name);
            n += pid.isValid() && pid.value() == uint(::getpid());
        }
        return n;
    }

    std::optional<QDBusConnection> watch_;
};

TEST_F(LazySystemBus, MadeAtTheFirstQuestionNotBefore)
{
    QTemporaryDir peers;
    NetworkManagerDialer dialer;
    SystemConnectionLister lister(peers.path());
    // What a start asks of them: nothing that goes over the bus.
    EXPECT_FALSE(dialer.counters().known());
    EXPECT_TRUE(dialer.leftLine().isEmpty());
    EXPECT_EQ(lister.peer(QStringLiteral("isp")), Presence::Absent);
    processEvents();
    EXPECT_EQ(ours(), 0) << "on the system bus before anything was asked";

    // No NetworkManager on this bus: the bus itself answers.
    std::optional<bool> found;
    dialer.findProfile(QStringLiteral("Travel SIM"), [&](bool f) { found = f; });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }, 15000)) << "no answer";
    EXPECT_FALSE(*found);
    EXPECT_EQ(ours(), 1);

    // The lister asks over the same connection.
    std::optional<ConnectionListing> listed;
    QObject context;
    lister.list(&context, [&](const ConnectionListing& l) { listed = l; });
    ASSERT_TRUE(waitUntil([&] { return listed.has_value(); }, 15000)) << "no listing";
    EXPECT_EQ(listed->nmProblem, QStringLiteral("NetworkManager is not running"));
    EXPECT_EQ(ours(), 1);
}

TEST_F(LazySystemBus, CopiesShareOneConnectionAndAGivenOneIsUsedAsItIs)
{
    const QString name = QStringLiteral("lazybus-given");
    const QDBusConnection given = QDBusConnection::connectToBus(PrivateSystemBus::get().address, name);
    ASSERT_TRUE(given.isConnected());
    const LazyBus g(given);
    EXPECT_TRUE(g.made());
    EXPECT_EQ(g.get().baseService(), given.baseService());
    const int before = ours();

    LazyBus later;
    const LazyBus copy = later;
    EXPECT_FALSE(copy.made());
    EXPECT_EQ(ours(), before);
    later.get();
    EXPECT_TRUE(copy.made()) << "the copy does not share the connection";
    EXPECT_EQ(copy.get().baseService(), later.get().baseService());
    EXPECT_EQ(ours(), before + 1);
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
} // namespace korrin::test
