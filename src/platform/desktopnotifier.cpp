// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "platform/desktopnotifier.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QVariantMap>

namespace korrin {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// Without an address or the usual socket there is no bus to ask; libdbus
// would otherwise try to start one through X11, and wait for it.
bool sessionBusExpected()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

DesktopNotifier::~DesktopNotifier()
{
    for (Entry& e : entries_)
        delete e.box.data();
}

int DesktopNotifier::notify(const Notice& notice, ActionHandler onAction)
{
    const int id = ++lastId_;
    entries_.insert(id, Entry{notice, std::move(onAction), 0, {}});

    // Connecting to the bus is a local socket; no bus at all gives the box.
    if (!sessionBusExpected()) {
        showBox(id);
        return id;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        showBox(id);
        return id;
    }
    if (!signalsConnected_) {
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
        signalsConnected_ = true;
    }
    QStringList actions;
    for (const auto& [key, label] : notice.actions)
        actions << key << label;
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(notice.actions.isEmpty() ? 1 : 2)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("korrin"));
    // A notice that asks for an answer is kept by the service, not put away
    // when it times out or an answer is chosen: korrin takes it away itself,
    // once it is answered or no longer applies.
    if (!notice.actions.isEmpty())
        hints.insert(QStringLiteral("resident"), true);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // A notice that asks for an answer stays until it is answered.
    call << QStringLiteral("Veltamo") << uint(0) << QStringLiteral("korrin") << notice.summary
         << notice.body.toHtmlEscaped() << actions << hints << int(notice.actions.isEmpty() ? -1 : 0);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, replyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        auto it = entries_.find(id);
        if (reply.isError()) {
            if (it != entries_.end())
                showBox(id);
            return;
        }
        if (it == entries_.end()) {
            // Withdrawn before the service answered.
            closeOnServer(reply.value());
            return;
        }
        it->serverId = reply.value();
    });
    return id;
}

void DesktopNotifier::showBox(int id)
{
    auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, it->notice.summary, it->notice.body, QMessageBox::NoButton);
    box->setObjectName(QStringLiteral("linkNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing it must not end a program whose other windows are hidden.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setWindowModality(Qt::NonModal);
    if (it->notice.actions.isEmpty()) {
        box->addButton(QMessageBox::Ok);
    } else {
        for (const auto& [key, label] : it->notice.actions) {
            QPushButton* b = box->addButton(label, QMessageBox::AcceptRole);
            b->setProperty("actionKey", key);
        }
        // Escape and the close box put the notice away unanswered, as
        // dismissing a notification does; a box that only an answer closes
        // would force one.
        QPushButton* away = box->addButton(QMessageBox::Close);
        away->hide();
        box->setEscapeButton(away);
    }
    connect(box, &QMessageBox::buttonClicked, this, [this, id](QAbstractButton* b) {
        const QString key = b->property("actionKey").toString();
        if (!key.isEmpty())
            answer(id, key);
    });
    connect(box, &QObject::destroyed, this, [this, id] {
        auto e = entries_.find(id);
        if (e != entries_.end() && !e->serverId)
            entries_.erase(e);
    });
    it->box = box;
    box->show();
    box->raise();
    box->activateWindow();
}

void DesktopNotifier::answer(int id, const QString& key)
{
    auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    ActionHandler handler = std::move(it->onAction);
    entries_.erase(it);
    if (handler)
        handler(key);
}

int DesktopNotifier::byServerId(uint serverId) const
{
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        if (serverId && it->serverId == serverId)
            return it.key();
    return 0;
}

void DesktopNotifier::actionInvoked(uint serverId, const QString& key)
{
    const int id = byServerId(serverId);
    if (!id)
        return;
    for (const auto& a : entries_.value(id).notice.actions) {
        if (a.first == key) {
            answer(id, key);
            // Resident: the service keeps it after the answer.
            closeOnServer(serverId);
            return;
        }
    }
}

void DesktopNotifier::notificationClosed(uint serverId, uint)
{
    // Some services close the notice before they report the action: let
    // that report arrive first.
    QMetaObject::invokeMethod(this, [this, serverId] {
        if (const int id = byServerId(serverId))
            entries_.remove(id);
    }, Qt::QueuedConnection);
}

void DesktopNotifier::withdraw(int id)
{
    auto it = entries_.find(id);
    if (it == entries_.end())
        return;
    const uint serverId = it->serverId;
    QPointer<QMessageBox> box = it->box;
    entries_.erase(it);
    if (box)
        box->close();
    closeOnServer(serverId);
}

void DesktopNotifier::closeOnServer(uint serverId)
{
    if (!serverId)
        return;
    QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    close << serverId;
    QDBusConnection::sessionBus().asyncCall(close);
}

} // namespace korrin
