// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A private system bus with python-dbusmock's NetworkManager on it, for the
// tests of the NetworkManager dialer. The bus is started once per test
// program (Qt keeps one system bus connection for the whole process); each
// test starts its own NetworkManager.
#include "dial/networkmanager/nmbus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QDBusArgument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/prctl.h>

#include <gtest/gtest.h>

#include "testsupport.h"

namespace korrin::test {

inline const QString kMockIface = QStringLiteral("org.freedesktop.DBus.Mock");
inline const QString kMockMain = QStringLiteral("/org/freedesktop");
// Debian's own Python, where Debian's python3-dbusmock lives.
inline const QString kPython = QStringLiteral("/usr/bin/python3");

inline QString testSourceDir()
{
#ifdef KORRIN_TEST_DIAL_DIR
    return QStringLiteral(KORRIN_TEST_DIAL_DIR);
#else
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath();
#endif
}

// Why the private bus cannot be had here; empty when it can.
inline QString nmMockMissing()
{
    static const QString why = [] {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        if (QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) != 0)
            return QStringLiteral("python3-dbusmock is not installed for /usr/bin/python3");
        return QString();
    }();
    return why;
}

class PrivateSystemBus {
public:
    // Starts the bus on first use and points DBUS_SYSTEM_BUS_ADDRESS at it,
    // before anything in the process connects to a system bus.
    static PrivateSystemBus& get()
    {
        static PrivateSystemBus* bus = new PrivateSystemBus;   // lives until exit, as the connection does
        return *bus;
    }
    bool ok() const { return !address.isEmpty(); }
    QString address;
    QString error;

private:
    PrivateSystemBus()
    {
        const QString socket = dir_.path() + QStringLiteral("/system_bus_socket");
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--config-file=") + testSourceDir() + QStringLiteral("/system-bus.conf"),
                              QStringLiteral("--address=unix:path=") + socket, QStringLiteral("--nofork"),
                              QStringLiteral("--print-address=1")});
        daemon_.setProcessChannelMode(QProcess::SeparateChannels);
        // The bus lives as long as the test program, and not a moment longer.
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        static const std::string folder = QFile::encodeName(dir_.path()).toStdString();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        daemon_.start();
        if (!daemon_.waitForStarted(5000) || !waitUntil([&] { return daemon_.canReadLine() || daemon_.state() == QProcess::NotRunning; }, 10000)
            || !daemon_.canReadLine()) {
            error = QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(daemon_.readAllStandardError());
            return;
        }
        address = QString::fromUtf8(daemon_.readLine()).trimmed();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address.toUtf8());
        // The daemon dies with the test program, not before it: the
        // connection Qt keeps is in use until the very end.
        daemon_.setParent(nullptr);
    }
    ~PrivateSystemBus() = default;
    QTemporaryDir dir_;
    QProcess daemon_;
};

// A test on the private system bus: skipped where it cannot be had. A
// SetUp of its own calls this one first and goes on only when onBus().
class PrivateBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString why = nmMockMissing(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        PrivateSystemBus& bus = PrivateSystemBus::get();
        ASSERT_TRUE(bus.ok()) << bus.error.toStdString();
    }
    static bool onBus() { return !IsSkipped() && !HasFatalFailure(); }
};

// python-dbusmock with korrin's NetworkManager template, on the private bus.
class NmMock {
public:
    ~NmMock() { stop(); }

    // parameters: the template's, as JSON ("{\"activation_delay_ms\": -1}").
    bool start(const QString& parameters = QStringLiteral("{}"))
    {
        log_ = dir_.path() + QStringLiteral("/mock.log");
        proc_ = std::make_unique<QProcess>();
        proc_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_->setStandardOutputFile(QProcess::nullDevice());
        proc_->start(kPython, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                               QStringLiteral("--template"), testSourceDir() + QStringLiteral("/nm_template.py"),
                               QStringLiteral("-l"), log_, QStringLiteral("-p"), parameters});
        if (!proc_->waitForStarted(5000))
            return false;
        return waitUntil([] { return QDBusConnection::systemBus().interface()->isServiceRegistered(nm::Service); }, 15000);
    }

    void stop()
    {
        if (!proc_)
            return;
        proc_->terminate();
        if (!proc_->waitForFinished(5000)) {
            proc_->kill();
            proc_->waitForFinished(5000);
        }
        proc_.reset();
        waitUntil([] { return !QDBusConnection::systemBus().interface()->isServiceRegistered(nm::Service); }, 5000);
    }

    // A call on one of the mock's objects; the reply or the error.
    static QDBusMessage call(const QString& path, const QString& iface, const QString& method,
                             const QVariantList& args = {})
    {
        QDBusMessage m = QDBusMessage::createMethodCall(nm::Service, path, iface, method);
        m.setArguments(args);
        return QDBusConnection::systemBus().call(m, QDBus::Block, 10000);
    }
    // A mock method of the template.
    static QDBusMessage mock(const QString& method, const QVariantList& args = {})
    {
        return call(kMockMain, kMockIface, method, args);
    }
    // How often the object at path had method called, with the arguments of each call.
    static QList<QVariantList> calls(const QString& path, const QString& method)
    {
        QList<QVariantList> out;
        const QDBusMessage r = call(path, kMockIface, QStringLiteral("GetMethodCalls"), {method});
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return out;
        const QDBusArgument arg = r.arguments().at(0).value<QDBusArgument>();
        arg.beginArray();
        while (!arg.atEnd()) {
            qulonglong when = 0;
            QVariantList args;
            arg.beginStructure();
            arg >> when >> args;
            arg.endStructure();
            out << args;
        }
        arg.endArray();
        return out;
    }

    QString log() const
    {
        QFile f(log_);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    QTemporaryDir dir_;
    QString log_;
    std::unique_ptr<QProcess> proc_;
};

} // namespace korrin::test
