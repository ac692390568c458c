// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "platform/notifier.h"

#include <QHash>
#include <QObject>
#include <QPointer>

class QMessageBox;

namespace korrin {

// Notices through the freedesktop notification service on the session bus,
// answers as its actions; where no service answers (no session bus, no
// service, an error or no reply in time), a message box that does not block
// the program, with the same words and buttons.
class DesktopNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    ~DesktopNotifier() override;

    int notify(const Notice& notice, ActionHandler onAction) override;
    void withdraw(int id) override;

    // How long the service may take to answer before the box stands in.
    int replyTimeoutMs = 3000;

private slots:
    void actionInvoked(uint serverId, const QString& key);
    void notificationClosed(uint serverId, uint reason);

private:
    struct Entry {
        Notice notice;
        ActionHandler onAction;
        uint serverId = 0;
        QPointer<QMessageBox> box;
    };
    void showBox(int id);
    void answer(int id, const QString& key);
    int byServerId(uint serverId) const;
    void closeOnServer(uint serverId);

    QHash<int, Entry> entries_;
    int lastId_ = 0;
    bool signalsConnected_ = false;
};

} // namespace korrin
