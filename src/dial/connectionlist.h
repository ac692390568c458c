// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The connections there are to dial by entry name: the pppd peers in their
// folder and NetworkManager's connection profiles; which of them a user is
// offered to pick from, and whether an entry name reaches one at all, as the
// dialers would take it.
#include "dial/dialerchoice.h"
#include "dial/lazybus.h"

#include <QDBusConnection>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace korrin {

// What korrin can tell about a name: there, not there, or it cannot see (a
// folder it may not read, a NetworkManager that did not answer in time).
enum class Presence { Absent, Present, Unknown };

// One connection an entry name dials.
struct KnownConnection {
    QString name;                          // the entry name: the peer's file name, the profile's id
    DialerKind dialer = DialerKind::Pppd;  // who dials it
    QString kind;                          // what the user is shown ("pppd peer", "VPN"); empty: not offered
    QString uuid;                          // a profile's; empty for a peer
    bool operator==(const KnownConnection&) const = default;
};

// Where pppd looks for the peer of "call NAME".
inline const QString kPppdPeersFolder = QStringLiteral("/etc/ppp/peers");

// Whether "call NAME" finds a peer file in folder: a name pppd takes as a
// peer (no '/', no "..", not an option) of a file there, links followed.
// Unknown when the folder may not be searched.
Presence pppdPeerPresence(const QString& folder, const QString& name);

// The peers in folder a user picks from, in the order of their names: files
// (links followed) whose names pppd takes, leaving out hidden files and the
// copies that editors and the package manager leave beside them ("~",
// ".dpkg-old", ".bak", ...).
struct PeerListing {
    QList<KnownConnection> peers;
    QString problem;   // why the folder could not be read; empty when it could or is not there
};
PeerListing pppdPeers(const QString& folder);

// What the user is shown for a NetworkManager profile, from its settings:
// the dial-up, mobile broadband, PPPoE, DSL, VPN and WireGuard kinds, and
// any other that the profile itself marks as metered; empty for the rest
// (a Wi-Fi or wired network that is not metered is not what korrin times).
QString profileKind(const QMap<QString, QVariantMap>& settings);

// Everything that was found.
struct ConnectionListing {
    QList<KnownConnection> peers;
    QString peersProblem;
    // Every profile NetworkManager showed, offered or not, in its order; one
    // whose settings could not be read is left out, as the dialer leaves it.
    QList<KnownConnection> profiles;
    // NetworkManager answered, or is surely not there: what profiles holds
    // is all there is.
    bool nmKnown = false;
    QString nmProblem;   // why NetworkManager could not be asked; empty when it answered

    // The connections to pick from: the peers and the offered profiles, by
    // name (case aside), a peer before a profile of the same name. A second
    // profile with an id already listed is left out: its id dials the first.
    QList<KnownConnection> offered() const;
    // Whether NetworkManager holds a profile with this id.
    Presence profile(const QString& id) const;
};

// Whether an entry name, dialled as it stands, reaches a connection, as the
// dialers take it with this "dialer" setting (see chooseDialer): "pppd"
// dials the peer, "networkmanager" the profile, anything else the profile if
// there is one and the peer otherwise. What korrin cannot see counts as
// there, since the dialer will say what is wrong with it, except that a
// NetworkManager that cannot be asked holds no profile for "auto", as for
// the dialer.
bool entryNamesConnection(const QString& dialerSetting, const QString& entry, Presence peer, Presence profile);

// The value of the "dialer" setting that dials this connection whatever
// else shares its name.
QString dialerSettingFor(const KnownConnection& c);

// Finds the connections there are.
class ConnectionLister {
public:
    virtual ~ConnectionLister() = default;
    // Whether the pppd peer is there; answered at once.
    virtual Presence peer(const QString& name) const = 0;
    // Everything: done(listing) runs once, from the event loop, never from
    // inside this call, unless context is gone first.
    virtual void list(QObject* context, std::function<void(const ConnectionListing&)> done) = 0;
};

// The peers in a folder (pppd's own by default) and NetworkManager on a bus.
// Nothing waits for NetworkManager: its answers come from the event loop,
// and one that does not answer within timeoutMs is given up.
class SystemConnectionLister : public ConnectionLister {
public:
    // The bus is connected at the first list().
    explicit SystemConnectionLister(QString peersFolder = kPppdPeersFolder, LazyBus bus = LazyBus());
    Presence peer(const QString& name) const override;
    void list(QObject* context, std::function<void(const ConnectionListing&)> done) override;

    int timeoutMs = 5000;

private:
    QString folder_;
    LazyBus bus_;
};

} // namespace korrin
