// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The desktop notifier against a notification service: python3-dbusmock's
// notification_daemon template on a private session bus, as the end-to-end
// scenarios use it. Skipped when dbus-daemon or python3-dbusmock is missing.
#include "platform/desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace korrin;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

struct NotificationService : ::testing::Test {
    QTemporaryDir dir;
    QProcess bus;
    QProcess mock;

    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) != 0)
            GTEST_SKIP() << "python3-dbusmock is not installed";
        const QString address = QStringLiteral("unix:path=") + path("bus");
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--address=") + address});
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path("bus")); }, 10000));
        // Set before the first use of the session bus in this process: the
        // notifier's connection is the one to this bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        mock.setProcessEnvironment(env);
        mock.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                                                        QStringLiteral("--template"), QStringLiteral("notification_daemon"),
                                                        QStringLiteral("-l"), path("notify.log")});
        ASSERT_TRUE(QTest::qWaitFor(
            [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value(); }, 15000))
            << "the notification service did not start";
    }
    void TearDown() override
    {
        for (QProcess* p : {&mock, &bus}) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }
    // The calls the service got, one a line: "Notify ..." and "CloseNotification ID".
    QStringList calls() const
    {
        QFile f(path("notify.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QString l = QString::fromUtf8(line).section(u' ', 1);
            if (l.startsWith(u"Notify ") || l.startsWith(u"CloseNotification "))
                out << l;
        }
        return out;
    }
    QStringList notifies() const { return calls().filter(QRegularExpression(QStringLiteral("^Notify "))); }
    // The user picks an action of the notification with the service's id.
    void invoke(uint id, const QString& key)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                        QStringLiteral("EmitSignal"));
        m << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("ActionInvoked") << QStringLiteral("us")
          << QVariantList{QVariant::fromValue(id), key};
        const QDBusMessage reply = QDBusConnection::sessionBus().call(m);
        ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
    }
};

const Notice kDown{QStringLiteral("The line is down"), QStringLiteral("The line went down."),
                   {{QStringLiteral("redial"), QStringLiteral("Redial")},
                    {QStringLiteral("disconnect"), QStringLiteral("Disconnect")}}};
const Notice kFailed{QStringLiteral("Dialling failed"), QStringLiteral("Could not dial."), {}};

} // namespace

// A notice that asks for an answer is resident and never expires, so it stays
// until it is answered or taken away; korrin then closes it itself. A notice
// without answers is an ordinary one that the service may let expire.
TEST_F(NotificationService, ANoticeThatAsksForAnAnswerStaysUntilAnsweredOrWithdrawn)
{
    const struct {
        const char* what;
        const Notice* notice;
        const char* end; // "answer", "withdraw" or "" (left alone)
        bool resident;
        const char* timeout;
        bool closedByKorrin;
    } cases[] = {
        {"answered", &kDown, "answer", true, "0", true},
        {"withdrawn", &kDown, "withdraw", true, "0", true},
        {"left alone", &kDown, "", true, "0", false},
        {"no answers", &kFailed, "", false, "-1", false},
    };
    DesktopNotifier notifier;
    uint serverId = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++serverId; // the service numbers its notifications from 1
        const int before = int(notifies().size());
        QStringList answers;
        const int id = notifier.notify(*c.notice, [&](const QString& key) { answers << key; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return notifies().size() > before; }, 5000));
        const QString notify = notifies().at(before);
        ASSERT_TRUE(notify.startsWith(QStringLiteral("Notify \"Veltamo\" 0 \"korrin\" \"%1\"").arg(c.notice->summary)))
            << notify.toStdString();
        EXPECT_EQ(notify.contains(u"\"resident\": True"), c.resident) << notify.toStdString();
        EXPECT_TRUE(notify.endsWith(u' ' + QString::fromLatin1(c.timeout))) << notify.toStdString();
        // The service's id is known once its reply is in.
        QTest::qWait(200);

        const QString end = QString::fromLatin1(c.end);
        if (end == u"answer") {
            invoke(serverId, QStringLiteral("redial"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.isEmpty(); }, 5000));
            EXPECT_EQ(answers, QStringList{QStringLiteral("redial")});
        } else if (end == u"withdraw") {
            notifier.withdraw(id);
        }
        const QString close = QStringLiteral("CloseNotification %1").arg(serverId);
        if (c.closedByKorrin) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return calls().contains(close); }, 5000)) << calls().join(u'\n').toStdString();
        } else {
            QTest::qWait(300);
            EXPECT_FALSE(calls().contains(close));
        }
        if (end == u"answer") {
            // Answered once only, whatever the service does after.
            invoke(serverId, QStringLiteral("disconnect"));
            QTest::qWait(200);
            EXPECT_EQ(answers.size(), 1);
        }
        notifier.withdraw(id);
    }
}
