// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Asking NetworkManager over the bus without waiting for it: calls whose
// answers come back from the event loop, its refusals in words, and its list
// of connection profiles. The dialer and the list of connections share them.
#include "dial/networkmanager/secretagent.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>

namespace korrin::nm {

// Sends m; then(reply) runs from the event loop, unless context is gone.
using Answer = std::function<void(const QDBusMessage& reply)>;
void ask(const QDBusConnection& bus, const QDBusMessage& m, int timeoutMs, QObject* context, Answer then);
// Sends them all at once; then(replies), in the order of ms, runs once every
// one has answered, unless context is gone (at once when there are none).
using AllAnswers = std::function<void(const QList<QDBusMessage>& replies)>;
void askAll(const QDBusConnection& bus, const QList<QDBusMessage>& ms, int timeoutMs, QObject* context,
            AllAnswers then);

// Why NetworkManager could not be asked, or what it said, in the form of a
// link state's reason ("NetworkManager is not running").
QString refusal(const QDBusMessage& reply);
// Whether an error says NetworkManager is not there at all (not running, or
// no system bus), rather than slow or refusing.
bool gone(const QDBusMessage& reply);
// NetworkManager's own words in that form: lower case first letter (unless
// it starts an abbreviation), no full stop.
QString words(QString text);

// An array of object paths as a property or an answer holds it.
QList<QDBusObjectPath> objectPaths(const QVariant& v);

// A connection profile as GetSettings shows it (no secrets).
struct Profile {
    QString path;          // its object on the bus
    NmSettings settings;   // empty when it could not be read
    QString value(const QString& setting, const QString& key) const
    {
        return settings.value(setting).value(key).toString();
    }
    QString id() const { return value(QStringLiteral("connection"), QStringLiteral("id")); }
    QString uuid() const { return value(QStringLiteral("connection"), QStringLiteral("uuid")); }
    QString type() const { return value(QStringLiteral("connection"), QStringLiteral("type")); }
};

// What listProfiles found.
struct ProfileList {
    QList<Profile> profiles;   // in NetworkManager's order
    QString error;             // why NetworkManager could not be asked; then there are no profiles
    // NetworkManager is surely not there (not running, or no system bus),
    // unlike one that did not answer in time.
    bool absent = false;
};

// Every profile: the list, then the settings of each, asked all at once.
// done runs from the event loop, unless context is gone first. A profile
// whose settings cannot be read is there with none. A NetworkManager that is
// not running is not started for the question. Once the list has come, the
// settings are asked for only if wanted() still says so.
void listProfiles(const QDBusConnection& bus, int timeoutMs, QObject* context,
                  std::function<void(const ProfileList& found)> done, std::function<bool()> wanted = {});

} // namespace korrin::nm
