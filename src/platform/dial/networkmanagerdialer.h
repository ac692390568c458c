#pragma once
#include "dialer.h"
#include "secretagent.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QSet>
#include <QString>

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
class NetworkManagerDialer : public QObject, public Dialer {
    Q_OBJECT
public:
    explicit NetworkManagerDialer(const QDBusConnection& bus = QDBusConnection::systemBus(), QObject* parent = nullptr);
    ~NetworkManagerDialer() override;

    void setText(int dispId, const QString& value) override;
    void call(int dispId) override;
    LinkCounters counters() const override;
    QString name() const override { return QStringLiteral("networkmanager"); }

    // Whether NetworkManager runs and holds a profile with this id.
    bool hasProfile(const QString& id);

    // How long a question to NetworkManager may take before korrin gives up.
    int callTimeoutMs = 5000;

    SecretAgent& agent() { return agent_; }

private Q_SLOTS:
    void onStateChanged(uint state, uint reason, const QDBusMessage& message);
    void onNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void dial();
    void hangUp();
    // The settings path of the profile with this id; empty when there is
    // none. NetworkManager's refusal raises DialError with its words.
    QString findProfile(const QString& id);
    // What hasProfile found, so the dial that follows it does not list every
    // profile over the bus again.
    QString probedId_, probedPath_;
    void activated(QDBusPendingCallWatcher* w, quint64 serial);
    void follow(const QString& activePath, quint64 serial);
    void applyState(uint state, uint reason);
    void end(LinkState state, const QString& reason, int code);
    void reportUp();
    void callDeactivate(const QString& activePath);
    QDBusMessage callNm(const QString& path, const QString& interface, const QString& method,
                        const QVariantList& args = {});
    QVariant property(const QString& path, const QString& interface, const QString& name);

    QDBusConnection bus_;
    SecretAgent agent_;
    bool phone_ = false;
    QString entry_, login_, password_, domain_;

    quint64 serial_ = 0;        // answers for an earlier dial are stale
    bool dialling_ = false;     // the current dial has not ended
    bool up_ = false;
    QString profilePath_;
    QString activePath_;
    QString interfaceName_;
    QSet<quint64> hungUpSerials_;   // dials hung up before NetworkManager answered
};

} // namespace korrin
