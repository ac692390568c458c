// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dial/networkmanager/secretagent.h"
#include "dial/networkmanager/nmbus.h"

#include "storage/secrets.h"
#include "storage/wipe.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QTimer>

#include <utility>


namespace korrin {

void registerNmTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<NmSettings>();
        // The agent's slots name the type by its alias.
        qRegisterMetaType<NmSettings>("NmSettings");
        return true;
    }();
    (void)done;
}

NmSettings dialSecrets(const QString& settingName, const QString& login, const QString& password,
                       const QString& domain)
{
    if (settingName != u"gsm" && settingName != u"cdma" && settingName != u"pppoe")
        return {};
    QVariantMap values;
    if (!login.isEmpty())
        values.insert(QStringLiteral("username"), domain.isEmpty() ? login : domain + u'\\' + login);
    values.insert(QStringLiteral("password"), password);
    return {{settingName, values}};
}

SecretAgent::SecretAgent(LazyBus bus, QObject* parent) : QObject(parent), bus_(std::move(bus))
{
    registerNmTypes();
}

SecretAgent::~SecretAgent()
{
    disarm();
    if (exported_)
        bus_.get().unregisterObject(nm::AgentPath);
}

void SecretAgent::arm(const QString& profilePath, const QString& login, const QString& password,
                      const QString& domain)
{
    wipeText(password_);
    profilePath_ = profilePath;
    login_ = domain.isEmpty() ? login : domain + u'\\' + login;
    password_ = password;
}

void SecretAgent::disarm()
{
    unregisterAgent();
    wipeText(password_);
    profilePath_.clear();
    login_.clear();
}

void SecretAgent::registerAgent(std::function<void(bool, const QString&)> done)
{
    waiting_ = std::move(done);
    auto answer = [this](bool ok, const QString& error) {
        if (auto d = std::exchange(waiting_, nullptr))
            d(ok, error);
    };
    if (!exported_) {
        exported_ = bus_.get().registerObject(nm::AgentPath, this, QDBusConnection::ExportAllSlots);
        if (!exported_) {
            const QString error = bus_.get().lastError().message();
            QTimer::singleShot(0, this, [answer, error] { answer(false, error); });
            return;
        }
    }
    if (registered_) {
        QTimer::singleShot(0, this, [answer] { answer(true, {}); });
        return;
    }
    // One Register at a time: the answer to one sent before a disarm serves
    // the request that came after it.
    if (registering_)
        return;
    registering_ = true;
    QDBusMessage m = QDBusMessage::createMethodCall(nm::Service, nm::AgentManagerPath, nm::AgentManagerInterface, QStringLiteral("Register"));
    m << QString::fromLatin1(Identifier);
    auto* w = new QDBusPendingCallWatcher(bus_.get().asyncCall(m, 5000), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, answer] {
        w->deleteLater();
        registering_ = false;
        const QDBusMessage r = w->reply();
        const bool ok = r.type() == QDBusMessage::ReplyMessage;
        if (!waiting_) {
            // Disarmed meanwhile: leave again.
            if (ok)
                bus_.get().asyncCall(QDBusMessage::createMethodCall(nm::Service, nm::AgentManagerPath, nm::AgentManagerInterface, QStringLiteral("Unregister")));
            return;
        }
        registered_ = ok;
        // Who answered is the NetworkManager that may ask; knowing it here
        // spares a blocking bus call when it does.
        nmName_ = ok ? r.service() : QString();
        answer(ok, ok ? QString() : r.errorMessage());
    });
}

void SecretAgent::unregisterAgent()
{
    waiting_ = nullptr;
    if (!registered_)
        return;
    registered_ = false;
    nmName_.clear();
    // Nothing waits on it: NetworkManager also forgets an agent that leaves the bus.
    bus_.get().asyncCall(QDBusMessage::createMethodCall(nm::Service, nm::AgentManagerPath, nm::AgentManagerInterface, QStringLiteral("Unregister")));
}

bool SecretAgent::fromNetworkManager()
{
    if (!calledFromDBus())
        return false;
    // A unique bus name is never given out twice, so a NetworkManager that
    // has restarted since cannot pass for the one registered with.
    const QString sender = message().service();
    if (!nmName_.isEmpty() && sender == nmName_)
        return true;
    sendErrorReply(nm::AgentErrorPrefix + QStringLiteral("PermissionDenied"),
                   QStringLiteral("Only NetworkManager may ask this agent for secrets."));
    return false;
}

NmSettings SecretAgent::GetSecrets(const NmSettings& connection, const QDBusObjectPath& connectionPath,
                                   const QString& settingName, const QStringList& hints, uint flags)
{
    Q_UNUSED(connection);
    Q_UNUSED(hints);
    if (!fromNetworkManager())
        return {};
    // Only for the profile being dialled, and never the same password again
    // after NetworkManager found it wrong.
    const bool ours = !profilePath_.isEmpty() && connectionPath.path() == profilePath_;
    NmSettings answer;
    if (ours && !(flags & nm::secretsFlag::RequestNew) && !password_.isEmpty())
        answer = dialSecrets(settingName, login_, password_, QString());
    if (answer.isEmpty()) {
        sendErrorReply(nm::AgentErrorPrefix + QStringLiteral("NoSecrets"), QStringLiteral("korrin holds no secrets for this request."));
        return {};
    }
    ++answered_;
    return answer;
}

void SecretAgent::CancelGetSecrets(const QDBusObjectPath&, const QString&)
{
    // Every answer is given at once; there is nothing to cancel.
    fromNetworkManager();
}

void SecretAgent::SaveSecrets(const NmSettings&, const QDBusObjectPath&)
{
    // korrin's own store keeps its password; NetworkManager's copy is not kept.
    fromNetworkManager();
}

void SecretAgent::DeleteSecrets(const NmSettings&, const QDBusObjectPath&)
{
    fromNetworkManager();
}

} // namespace korrin
