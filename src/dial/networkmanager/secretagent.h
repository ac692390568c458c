// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "dial/lazybus.h"

namespace korrin {

// A connection's settings as NetworkManager passes them: setting name to
// property name to value.
using NmSettings = QMap<QString, QVariantMap>;

// korrin as a NetworkManager secret agent, registered only while it dials.
// It hands the stored login and password to NetworkManager when it asks for
// the secrets of the profile being dialled (its gsm, cdma or pppoe setting),
// and to nobody else: any process can call an object on the system bus, so
// every request is checked against the current owner of NetworkManager's
// bus name.
class SecretAgent : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.SecretAgent")
public:
    explicit SecretAgent(LazyBus bus, QObject* parent = nullptr);
    ~SecretAgent() override;

    // What to answer for the profile at profilePath. A domain goes before
    // the login as "DOMAIN\login", as pppd is given it.
    void arm(const QString& profilePath, const QString& login, const QString& password, const QString& domain);
    // Forgets the credentials and leaves NetworkManager's list of agents.
    void disarm();

    // Joins NetworkManager's agents. done(ok, NetworkManager's words on
    // failure) comes from the event loop, unless disarm() comes first.
    void registerAgent(std::function<void(bool ok, const QString& error)> done);
    bool registered() const { return registered_; }

    // How many requests were answered with the secrets, for tests.
    int answered() const { return answered_; }

    static constexpr const char* Identifier = "org.korrin.dialer";

public Q_SLOTS:
    NmSettings GetSecrets(const NmSettings& connection, const QDBusObjectPath& connectionPath,
                          const QString& settingName, const QStringList& hints, uint flags);
    void CancelGetSecrets(const QDBusObjectPath& connectionPath, const QString& settingName);
    void SaveSecrets(const NmSettings& connection, const QDBusObjectPath& connectionPath);
    void DeleteSecrets(const NmSettings& connection, const QDBusObjectPath& connectionPath);

private:
    bool fromNetworkManager();
    void unregisterAgent();

    LazyBus bus_;
    bool exported_ = false;
    bool registered_ = false;
    bool registering_ = false;   // Register sent, not answered yet
    std::function<void(bool, const QString&)> waiting_;
    QString profilePath_, login_, password_;
    QString nmName_; // the unique bus name that accepted Register
    int answered_ = 0;
};

// The settings a secret agent gives for one request: user name and password
// of a gsm, cdma or pppoe setting; empty for any other setting.
NmSettings dialSecrets(const QString& settingName, const QString& login, const QString& password,
                       const QString& domain);

// Makes NmSettings known to Qt D-Bus; safe to call more than once.
void registerNmTypes();

} // namespace korrin

Q_DECLARE_METATYPE(korrin::NmSettings)
