#pragma once
#include "dial/dialer.h"
#include "dial/dialerchoice.h"
#include "dial/networkmanager/secretagent.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>

class QDBusPendingCallWatcher;

namespace korrin {

// What NetworkManager says about an active connection that went down or never
// came up (NMActiveConnectionStateReason), as a short sentence.
QString activeStateReasonText(uint reason);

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
class NetworkManagerDialer : public QObject, public MemberDialer, public ProfileFinder {
    Q_OBJECT
public:
    explicit NetworkManagerDialer(const QDBusConnection& bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~NetworkManagerDialer() override;

    LinkCounters counters() const override;
    QString name() const override { return QStringLiteral("networkmanager"); }

    // Whether NetworkManager runs and holds a profile with this id.
    void findProfile(const QString& id, std::function<void(bool found)> found) override;
    void cancelFind() override;

    // How long a question to NetworkManager may take before korrin gives up.
    int callTimeoutMs = 5000;

    SecretAgent& agent() { return agent_; }

private Q_SLOTS:
    void onStateChanged(uint state, uint reason, const QDBusMessage& message);
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    using Answer = std::function<void(const QDBusMessage& reply)>;

    void dial() override;
    void hangUp() override;
    // Whether the dial of this serial is still the current one.
    bool live(quint64 serial) const { return serial == serial_ && dialling_; }
    // The settings path of the profile with this id, or empty, to done; when
    // NetworkManager cannot be asked, why not, as a link state's reason.
    void lookUp(const QString& id, std::function<void(const QString& path, const QString& error)> done);
    void dropLookup();
    // What findProfile found, so the dial that follows it does not list every
    // profile over the bus again.
    QString probedId_, probedPath_;
    void takeOverOrActivate(const QString& profile, quint64 serial);
    void activate(quint64 serial);
    void activated(QDBusPendingCallWatcher* w, quint64 serial);
    void readState(const QString& activePath, quint64 serial);
    void applyState(uint state, uint reason);
    void goUp();
    void sayDialling();
    void end(LinkState state, const QString& reason, int code);
    void callDeactivate(const QString& activePath);
    // Sends m; then(reply) runs from the event loop, unless context is gone.
    void ask(const QDBusMessage& m, QObject* context, Answer then);
    // Sends them all at once; then(replies), in the order of ms, runs once
    // every one has answered, unless context is gone (at once when there
    // are none).
    using AllAnswers = std::function<void(const QList<QDBusMessage>& replies)>;
    void askAll(const QList<QDBusMessage>& ms, QObject* context, AllAnswers then);

    QDBusConnection bus_;
    SecretAgent agent_;

    quint64 serial_ = 0;        // answers for an earlier dial are stale
    bool dialling_ = false;     // the current dial has not ended
    bool saidDialling_ = false;
    bool activating_ = false;   // ActivateConnection sent, not answered yet
    bool goingUp_ = false;      // activated; the line's details are being read
    bool up_ = false;
    QPointer<QObject> lookup_;  // the profile lookup under way
    QString profilePath_;
    QString activePath_;
    QString interfaceName_;
    QSet<quint64> hungUpSerials_;   // dials hung up before NetworkManager answered
};

} // namespace korrin
