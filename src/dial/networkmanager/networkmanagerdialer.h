// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include "dial/dialer.h"
#include "dial/dialerchoice.h"
#include "dial/lazybus.h"
#include "dial/networkmanager/secretagent.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>

class QDBusPendingCallWatcher;

namespace korrin {

// What NetworkManager says about an active connection that went down or never
// came up (NMActiveConnectionStateReason), as a short sentence.
QString activeStateReasonText(uint reason);
// The same for a device (NMDeviceStateReason); empty for a reason that does
// not say why a line failed or went down.
QString deviceStateReasonText(uint reason);

// Dials a NetworkManager connection profile: the entry name is the profile's
// id. The dial activates the profile and follows the active connection's
// state; the hang-up deactivates it. A profile that is already active when
// korrin dials counts as up at once and is deactivated at the hang-up all the
// same: the user asked for a timed connection.
//
// While a dial is on its way up, korrin is NetworkManager's secret agent for
// that profile, so the stored login and password reach NetworkManager over
// the bus, from korrin to it alone.
//
// Nothing here waits for NetworkManager: a slow or hung one must not freeze
// the windows. The dial reports Dialling at once and goes on as the answers
// come in; a profile that is not there, or a NetworkManager that is not
// running, is a Failed dial.
//
// NetworkManager may restart while the line is up. Its objects then come
// back under new paths: the dial finds its profile's active connection again
// by the profile's uuid, so the hang-up still ends it. A hang-up, or a dial
// that failed because NetworkManager went, while it is away is carried out
// once it is back: a timed line is never left up.
//
// The bus is connected at the first question to NetworkManager, not before:
// a korrin that dials through pppd never touches it.
class NetworkManagerDialer : public QObject, public MemberDialer, public ProfileFinder {
    Q_OBJECT
public:
    explicit NetworkManagerDialer(LazyBus bus = LazyBus(), QObject* parent = nullptr);
    ~NetworkManagerDialer() override;

    LinkCounters counters() const override;
    QString name() const override { return QStringLiteral("networkmanager"); }
    // The profile of the current dial and its active connection, once known.
    LeftLine leftLine() const override;
    // Up while an active connection of that profile is activating or up,
    // whatever its path is now (NetworkManager may have restarted since).
    void probeLeftLine(const LeftLine& line, std::function<void(LeftLineState)> done) override;
    // Deactivates that profile's active connection.
    void endLeftLine(const LeftLine& line, std::function<void(const QString& why)> done) override;

    // Whether NetworkManager runs and holds a profile with this id.
    void findProfile(const QString& id, std::function<void(bool found)> found) override;
    void cancelFind() override;

    // How long a question to NetworkManager may take before korrin gives up.
    int callTimeoutMs = 5000;

    SecretAgent& agent() { return agent_; }

private Q_SLOTS:
    void onStateChanged(uint state, uint reason, const QDBusMessage& message);
    void onDeviceStateChanged(uint state, uint oldState, uint reason, const QDBusMessage& message);
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    using Answer = std::function<void(const QDBusMessage& reply)>;

    void dial() override;
    void hangUp() override;
    // Whether the dial of this serial is still the current one.
    bool live(quint64 serial) const { return serial == serial_ && dialling_; }
    // The settings path and uuid of the profile with this id, or empty, to
    // done; when NetworkManager cannot be asked, why not, as a link state's
    // reason.
    using Found = std::function<void(const QString& path, const QString& uuid, const QString& error)>;
    void lookUp(const QString& id, Found done);
    void dropLookup();
    // What findProfile found, so the dial that follows it does not list every
    // profile over the bus again.
    QString probedId_, probedPath_, probedUuid_;
    void takeOverOrActivate(const QString& profile, const QString& uuid, quint64 serial);
    // An active connection as NetworkManager showed it.
    struct ActiveLine {
        QString path;     // empty: none
        uint state = 0;
        QString device;   // its first device
        QString owner;    // the unique bus name of the NetworkManager that has it
    };
    // The active connection of the profile with this uuid (or, without one,
    // this settings path) that is activating or up. answered is false when
    // NetworkManager could not be asked. While NetworkManager is still
    // starting, it is asked again for a while.
    using ActiveFound = std::function<void(bool answered, const ActiveLine& line)>;
    void findActive(const QString& uuid, const QString& profile, QObject* context, ActiveFound then, int triesLeft = 30);
    // After NetworkManager came back: the line's active connection under its new path.
    void findLineAgain(quint64 serial);
    // Deactivates what dials left up while NetworkManager was away.
    void deactivateLeftUp();
    void activate(quint64 serial);
    void activated(QDBusPendingCallWatcher* w, quint64 serial);
    void readState(const QString& activePath, quint64 serial);
    void applyState(uint state, uint reason);
    // The end of a line whose active connection's reason says only that its
    // device went: the device's own reason, when it gave one.
    void endFromDevice(LinkState state, uint activeReason);
    void goUp();
    void sayDialling();
    void end(LinkState state, const QString& reason, int code);
    // Nothing is dialled, activated or up any more.
    void forgetLine();
    // Deactivates the active connection at this path of the NetworkManager
    // with this unique name, so that a path of one that has gone never ends
    // another's line; when that one has gone, the profile with this uuid is
    // deactivated once NetworkManager is there.
    void callDeactivate(const QString& activePath, const QString& owner, const QString& uuid);
    // Sends m; then(reply) runs from the event loop, unless context is gone.
    void ask(const QDBusMessage& m, QObject* context, Answer then);
    // Sends them all at once; then(replies), in the order of ms, runs once
    // every one has answered, unless context is gone (at once when there
    // are none).
    using AllAnswers = std::function<void(const QList<QDBusMessage>& replies)>;
    void askAll(const QList<QDBusMessage>& ms, QObject* context, AllAnswers then);
    // The bus, connected and listened to on first use: every call to
    // NetworkManager goes through here, so no state change can come before
    // the dialer listens for it.
    QDBusConnection& bus();

    LazyBus bus_;
    bool listening_ = false;
    SecretAgent agent_;

    quint64 serial_ = 0;        // answers for an earlier dial are stale
    bool dialling_ = false;     // the current dial has not ended
    bool saidDialling_ = false;
    bool activating_ = false;   // ActivateConnection sent, not answered yet
    bool goingUp_ = false;      // activated; the line's details are being read
    bool up_ = false;
    QPointer<QObject> lookup_;  // the profile lookup under way
    QString profilePath_;
    QString profileUuid_;
    QString activePath_;
    QString activeOwner_;           // the NetworkManager that has activePath_
    QString devicePath_;            // the active connection's device, once known
    QHash<QString, uint> deviceReasons_;   // device -> why it last went down, during this dial
    bool ending_ = false;           // the end waits for the device's reason
    bool nmAway_ = false;           // NetworkManager left the bus while the line was up
    bool findingAgain_ = false;     // NetworkManager is back; the line is being looked for
    QSet<QString> leftUp_;          // uuids of profiles to deactivate once NetworkManager is back
    QString interfaceName_;
    QSet<quint64> hungUpSerials_;   // dials hung up before NetworkManager answered
};

} // namespace korrin
