// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dial/networkmanager/nmcalls.h"
#include "dial/networkmanager/nmbus.h"

#include <QDBusArgument>
#include <QDBusPendingCallWatcher>
#include <QTimer>

#include <memory>

namespace korrin::nm {

namespace {

const QString kDBusErrors = QStringLiteral("org.freedesktop.DBus.Error.");

} // namespace

void ask(const QDBusConnection& bus, const QDBusMessage& m, int timeoutMs, QObject* context, Answer then)
{
    // The watcher is parented to context and the slot is connected with context as receiver, so
    // destroying context first deletes the watcher and then never runs.
    auto* w = new QDBusPendingCallWatcher(bus.asyncCall(m, timeoutMs), context);
    QObject::connect(w, &QDBusPendingCallWatcher::finished, context, [w, then = std::move(then)] {
        // deleteLater rather than delete, because this lambda runs inside the watcher's own
        // finished signal.
        w->deleteLater();
        then(w->reply());
    });
}

void askAll(const QDBusConnection& bus, const QList<QDBusMessage>& ms, int timeoutMs, QObject* context,
            AllAnswers then)
{
    // With no messages no watcher would ever finish and the count would never reach zero, so then
    // runs here, synchronously.
    if (ms.isEmpty()) {
        then({});
        return;
    }
    // One Replies is shared by every callback through the shared_ptr and lives until the last of
    // them is released.
    struct Replies {
        QList<QDBusMessage> got;
        qsizetype left = 0;
        AllAnswers then;
    };
    auto replies = std::make_shared<Replies>();
    // got is sized up front so each reply lands at its own index: three calls answered in the
    // order 2, 0, 1 still give replies in the order of ms.
    replies->got.resize(ms.size());
    replies->left = ms.size();
    replies->then = std::move(then);
    for (qsizetype i = 0; i < ms.size(); ++i) {
        ask(bus, ms[i], timeoutMs, context, [replies, i](const QDBusMessage& r) {
            replies->got[i] = r;
            // left counts down once per reply, so then fires exactly once, on the last answer.
            if (--replies->left == 0)
                replies->then(replies->got);
        });
    }
}

QString words(QString text)
{
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    // Only a capital followed by a lower-case letter is lowered: "Connection failed." becomes
    // "connection failed", while "NMError" keeps its capital N.
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    // Text that was only blanks or full stops, such as "...", ends up empty and gets this
    // fallback.
    return text.isEmpty() ? QStringLiteral("NetworkManager refused the connection") : text;
}

QString refusal(const QDBusMessage& r)
{
    const QString name = r.errorName();
    if (name == kDBusErrors + QStringLiteral("ServiceUnknown") || name == kDBusErrors + QStringLiteral("NameHasNoOwner"))
        return QStringLiteral("NetworkManager is not running");
    if (name == kDBusErrors + QStringLiteral("NoReply") || name == kDBusErrors + QStringLiteral("Timeout")
        || name == kDBusErrors + QStringLiteral("TimedOut"))
        return QStringLiteral("NetworkManager did not answer in time");
    if (name == kDBusErrors + QStringLiteral("Disconnected"))
        return QStringLiteral("the system bus cannot be reached");
    // Any other error goes through words(); a non-error reply has no error message and so gets the
    // fallback sentence.
    return words(r.errorMessage());
}

bool gone(const QDBusMessage& r)
{
    const QString e = r.errorName();
    // Timeouts are left out here: NetworkManager that is slow still counts as present.
    return e == kDBusErrors + QStringLiteral("ServiceUnknown") || e == kDBusErrors + QStringLiteral("NameHasNoOwner")
        || e == kDBusErrors + QStringLiteral("Disconnected");
}

QList<QDBusObjectPath> objectPaths(const QVariant& v)
{
    // An answer still holding undemarshalled bus data is cast; otherwise the value is taken as the
    // list directly.
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    return v.value<QList<QDBusObjectPath>>();
}

void listProfiles(const QDBusConnection& bus, int timeoutMs, QObject* context,
                  std::function<void(const ProfileList& found)> done, std::function<bool()> wanted)
{
    registerNmTypes();
    if (!bus.isConnected()) {
        // Even with no bus, done comes from the event loop, as the header promises, with absent
        // set.
        QTimer::singleShot(0, context, [done] {
            done({{}, QStringLiteral("the system bus cannot be reached"), true});
        });
        return;
    }
    QDBusMessage list = QDBusMessage::createMethodCall(Service, SettingsPath, SettingsInterface, QStringLiteral("ListConnections"));
    // A NetworkManager that is not running is not started for a question:
    // the bus answers at once.
    list.setAutoStartService(false);
    ask(bus, list, timeoutMs, context, [bus, timeoutMs, context, done, wanted](const QDBusMessage& r) {
        // When wanted() says no, done is never called at all.
        if (wanted && !wanted())
            return;
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) {
            done({{}, refusal(r), gone(r)});
            return;
        }
        const QList<QDBusObjectPath> paths = objectPaths(r.arguments().at(0));
        QList<QDBusMessage> gets;
        for (const QDBusObjectPath& p : paths)
            gets << QDBusMessage::createMethodCall(Service, p.path(), ProfileInterface, QStringLiteral("GetSettings"));
        // With no paths, askAll calls back at once and done gets an empty list.
        askAll(bus, gets, timeoutMs, context, [paths, done](const QList<QDBusMessage>& got) {
            ProfileList found;
            for (qsizetype i = 0; i < paths.size(); ++i) {
                Profile p;
                p.path = paths[i].path();
                const QDBusMessage& g = got[i];
                // A failed or unreadable GetSettings keeps the profile with its path but empty
                // settings.
                if (g.type() == QDBusMessage::ReplyMessage && !g.arguments().isEmpty()
                    && g.arguments().at(0).canConvert<QDBusArgument>())
                    p.settings = qdbus_cast<NmSettings>(g.arguments().at(0).value<QDBusArgument>());
                found.profiles << p;
            }
            done(found);
        });
    });
}

} // namespace korrin::nm
