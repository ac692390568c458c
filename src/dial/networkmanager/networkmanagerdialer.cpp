#include "dial/networkmanager/networkmanagerdialer.h"
#include "dial/networkmanager/nmbus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <memory>


namespace korrin {

namespace {

// NetworkManager's own words, in the form of a link state's reason: lower
// case first letter (unless it starts an abbreviation), no full stop.
QString nmWords(QString text)
{
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    return text.isEmpty() ? QStringLiteral("NetworkManager refused the connection") : text;
}

QList<QDBusObjectPath> objectPaths(const QVariant& v)
{
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    return v.value<QList<QDBusObjectPath>>();
}

QString objectPath(const QVariant& v)
{
    return v.value<QDBusObjectPath>().path();
}

const QString kDBusErrors = QStringLiteral("org.freedesktop.DBus.Error.");

QDBusMessage propertyGet(const QString& path, const QString& interface, const QString& name)
{
    QDBusMessage m = QDBusMessage::createMethodCall(nm::Service, path, nm::PropertiesInterface, QStringLiteral("Get"));
    m << interface << name;
    return m;
}

QDBusMessage propertyGetAll(const QString& path, const QString& interface)
{
    QDBusMessage m = QDBusMessage::createMethodCall(nm::Service, path, nm::PropertiesInterface, QStringLiteral("GetAll"));
    m << interface;
    return m;
}

// The value of a Get's answer; invalid for an error.
QVariant variantOf(const QDBusMessage& r)
{
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return {};
    return r.arguments().at(0).value<QDBusVariant>().variant();
}

// The properties of a GetAll's answer; none for an error.
QVariantMap propertiesOf(const QDBusMessage& r)
{
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return {};
    const QVariant v = r.arguments().at(0);
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

// Why NetworkManager could not be asked, or what it said.
QString nmRefusal(const QDBusMessage& r)
{
    const QString name = r.errorName();
    if (name == kDBusErrors + QStringLiteral("ServiceUnknown") || name == kDBusErrors + QStringLiteral("NameHasNoOwner"))
        return QStringLiteral("NetworkManager is not running");
    if (name == kDBusErrors + QStringLiteral("NoReply") || name == kDBusErrors + QStringLiteral("Timeout")
        || name == kDBusErrors + QStringLiteral("TimedOut"))
        return QStringLiteral("NetworkManager did not answer in time");
    if (name == kDBusErrors + QStringLiteral("Disconnected"))
        return QStringLiteral("the system bus cannot be reached");
    return nmWords(r.errorMessage());
}

LinkStatus linkStatus(LinkState state, const QString& target)
{
    LinkStatus s;
    s.state = state;
    s.target = target;
    return s;
}

} // namespace

QString activeStateReasonText(uint reason)
{
    switch (reason) {
    case nm::reason::UserDisconnected: return QStringLiteral("the connection was ended by a user");
    case nm::reason::DeviceDisconnected: return QStringLiteral("the device was disconnected");
    case nm::reason::ServiceStopped: return QStringLiteral("the service providing the connection stopped");
    case nm::reason::IpConfigInvalid: return QStringLiteral("the connection got no valid address");
    case nm::reason::ConnectTimeout: return QStringLiteral("the connection timed out");
    case nm::reason::ServiceStartTimeout: return QStringLiteral("the service providing the connection did not start in time");
    case nm::reason::ServiceStartFailed: return QStringLiteral("the service providing the connection failed to start");
    case nm::reason::NoSecrets: return QStringLiteral("no password or other secret was given");
    case nm::reason::LoginFailed: return QStringLiteral("the login was refused");
    case nm::reason::ConnectionRemoved: return QStringLiteral("the connection profile was removed");
    case nm::reason::DependencyFailed: return QStringLiteral("a connection this one depends on failed");
    case nm::reason::DeviceRealizeFailed: return QStringLiteral("the device could not be set up");
    case nm::reason::DeviceRemoved: return QStringLiteral("the device was removed");
    default: return QStringLiteral("NetworkManager gave no reason");
    }
}

NetworkManagerDialer::NetworkManagerDialer(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), bus_(bus), agent_(bus)
{
    registerNmTypes();
    // Every active connection's state changes reach here; the slot keeps
    // those of the current dial. Subscribing before the dial means no change
    // can slip by between the activation's answer and a later subscription.
    bus_.connect(nm::Service, QString(), nm::ActiveInterface, QStringLiteral("StateChanged"), this,
                 SLOT(onStateChanged(uint, uint, QDBusMessage)));
    auto* watcher = new QDBusServiceWatcher(nm::Service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &NetworkManagerDialer::onNameOwnerChanged);
}

NetworkManagerDialer::~NetworkManagerDialer()
{
    // Leaving the program does not end the line, as with pppd.
    agent_.disarm();
}

LinkCounters NetworkManagerDialer::counters() const
{
    if (!up_ || interfaceName_.isEmpty())
        return {};
    return interfaceCounters(interfaceName_);
}

void NetworkManagerDialer::ask(const QDBusMessage& m, QObject* context, Answer then)
{
    auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(m, callTimeoutMs), context);
    connect(w, &QDBusPendingCallWatcher::finished, context, [w, then = std::move(then)] {
        w->deleteLater();
        then(w->reply());
    });
}

void NetworkManagerDialer::askAll(const QList<QDBusMessage>& ms, QObject* context, AllAnswers then)
{
    if (ms.isEmpty()) {
        then({});
        return;
    }
    struct Replies {
        QList<QDBusMessage> got;
        qsizetype left = 0;
        AllAnswers then;
    };
    auto replies = std::make_shared<Replies>();
    replies->got.resize(ms.size());
    replies->left = ms.size();
    replies->then = std::move(then);
    for (qsizetype i = 0; i < ms.size(); ++i) {
        ask(ms[i], context, [replies, i](const QDBusMessage& r) {
            replies->got[i] = r;
            if (--replies->left == 0)
                replies->then(replies->got);
        });
    }
}

void NetworkManagerDialer::dropLookup()
{
    // Its watchers go with it; answers still on their way are dropped.
    if (QObject* l = lookup_.data()) {
        lookup_ = nullptr;
        l->deleteLater();
    }
}

void NetworkManagerDialer::lookUp(const QString& id, std::function<void(const QString&, const QString&)> done)
{
    dropLookup();
    auto* lookup = new QObject(this);
    lookup_ = lookup;
    // Once answered, the lookup is over before done runs: done may start another.
    auto finish = [this, lookup, done](const QString& path, const QString& error) {
        if (lookup_ != lookup)
            return;
        lookup_ = nullptr;
        lookup->deleteLater();
        done(path, error);
    };
    if (!bus_.isConnected()) {
        QTimer::singleShot(0, lookup, [finish] { finish({}, QStringLiteral("the system bus cannot be reached")); });
        return;
    }
    QDBusMessage list = QDBusMessage::createMethodCall(nm::Service, nm::SettingsPath, nm::SettingsInterface, QStringLiteral("ListConnections"));
    // A NetworkManager that is not running is not started for a question:
    // the bus answers at once.
    list.setAutoStartService(false);
    ask(list, lookup, [this, lookup, id, finish](const QDBusMessage& r) {
        if (lookup_ != lookup)
            return;
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) {
            finish({}, nmRefusal(r));
            return;
        }
        const QList<QDBusObjectPath> paths = objectPaths(r.arguments().at(0));
        // Every profile is read at once; the first in NetworkManager's order
        // with this id wins, as it would if they were read one by one.
        QList<QDBusMessage> gets;
        for (const QDBusObjectPath& p : paths)
            gets << QDBusMessage::createMethodCall(nm::Service, p.path(), nm::ProfileInterface, QStringLiteral("GetSettings"));
        askAll(gets, lookup, [paths, id, finish](const QList<QDBusMessage>& got) {
            QStringList ids;
            for (const QDBusMessage& g : got) {
                // A profile korrin may not read is not one it can dial either.
                NmSettings s;
                if (g.type() == QDBusMessage::ReplyMessage && !g.arguments().isEmpty())
                    s = qdbus_cast<NmSettings>(g.arguments().at(0).value<QDBusArgument>());
                ids << s.value(QStringLiteral("connection")).value(QStringLiteral("id")).toString();
            }
            const qsizetype at = ids.indexOf(id);
            finish(at >= 0 ? paths[at].path() : QString(), {});
        });
    });
}

void NetworkManagerDialer::findProfile(const QString& id, std::function<void(bool)> found)
{
    probedId_.clear();
    probedPath_.clear();
    if (id.isEmpty()) {
        dropLookup();
        auto* lookup = new QObject(this);
        lookup_ = lookup;
        QTimer::singleShot(0, lookup, [this, lookup, found] {
            lookup_ = nullptr;
            lookup->deleteLater();
            found(false);
        });
        return;
    }
    lookUp(id, [this, id, found](const QString& path, const QString&) {
        if (!path.isEmpty()) {
            probedId_ = id;
            probedPath_ = path;
        }
        found(!path.isEmpty());
    });
}

void NetworkManagerDialer::cancelFind()
{
    dropLookup();
    probedId_.clear();
    probedPath_.clear();
}

void NetworkManagerDialer::dial()
{
    if (target_ == Target::Phone)
        throw DialError("NetworkManager dials connection profiles, not phone numbers");
    if (entry_.isEmpty())
        throw DialError("no connection profile named");
    const QString probed = probedId_ == entry_ ? probedPath_ : QString();
    hangUp();
    const quint64 serial = serial_;
    dialling_ = true;
    saidDialling_ = false;
    interfaceName_.clear();
    profilePath_.clear();
    QTimer::singleShot(0, this, [this, serial] {
        if (live(serial))
            sayDialling();
    });
    if (!probed.isEmpty()) {
        takeOverOrActivate(probed, serial);
        return;
    }
    lookUp(entry_, [this, serial](const QString& profile, const QString& error) {
        if (!live(serial))
            return;
        if (!error.isEmpty())
            end(LinkState::Failed, error, -1);
        else if (profile.isEmpty())
            end(LinkState::Failed, QStringLiteral("NetworkManager has no connection profile named \"%1\"").arg(entry_), -1);
        else
            takeOverOrActivate(profile, serial);
    });
}

void NetworkManagerDialer::takeOverOrActivate(const QString& profile, quint64 serial)
{
    profilePath_ = profile;
    // Already up (or on its way): this dial takes it over.
    ask(propertyGet(nm::Path, nm::Interface, QStringLiteral("ActiveConnections")), this, [this, serial, profile](const QDBusMessage& r) {
        if (!live(serial))
            return;
        const QList<QDBusObjectPath> actives = objectPaths(variantOf(r));
        QList<QDBusMessage> gets;
        for (const QDBusObjectPath& a : actives)
            gets << propertyGetAll(a.path(), nm::ActiveInterface);
        askAll(gets, this, [this, serial, profile, actives](const QList<QDBusMessage>& got) {
            if (!live(serial))
                return;
            for (qsizetype k = 0; k < got.size(); ++k) {
                const QVariantMap p = propertiesOf(got[k]);
                const uint state = p.value(QStringLiteral("State")).toUInt();
                if (objectPath(p.value(QStringLiteral("Connection"))) != profile
                    || (state != nm::activeState::Activating && state != nm::activeState::Activated))
                    continue;
                activePath_ = actives[k].path();
                if (state == nm::activeState::Activated)
                    applyState(nm::activeState::Activated, 0);
                else
                    readState(activePath_, serial);   // it may have come up meanwhile
                return;
            }
            activate(serial);
        });
    });
}

void NetworkManagerDialer::activate(quint64 serial)
{
    // The profile may hold its own secrets; then nobody asks the agent and
    // its failure to register costs nothing. NetworkManager has to know the
    // agent before the activation asks for secrets.
    agent_.arm(profilePath_, login_, password_, domain_);
    agent_.registerAgent([this, serial](bool, const QString&) {
        if (!live(serial))
            return;
        QDBusMessage m = QDBusMessage::createMethodCall(nm::Service, nm::Path, nm::Interface, QStringLiteral("ActivateConnection"));
        m << QVariant::fromValue(QDBusObjectPath(profilePath_)) << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
          << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
        activating_ = true;
        // No time limit of ours: NetworkManager may first ask polkit, and polkit the user.
        auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(m, -1), this);
        connect(w, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* w) {
            activated(w, serial);
        });
    });
}

void NetworkManagerDialer::activated(QDBusPendingCallWatcher* w, quint64 serial)
{
    w->deleteLater();
    const QDBusMessage r = w->reply();
    const bool ok = r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty();
    const QString path = ok ? objectPath(r.arguments().at(0)) : QString();
    if (!live(serial)) {
        // Hung up while NetworkManager was still answering: end what it started.
        if (hungUpSerials_.remove(serial) && ok)
            callDeactivate(path);
        return;
    }
    activating_ = false;
    if (!ok) {
        end(LinkState::Failed, nmRefusal(r), -1);
        return;
    }
    activePath_ = path;
    readState(path, serial);
}

void NetworkManagerDialer::readState(const QString& activePath, quint64 serial)
{
    // Changes before activePath_ was known were not ours to see.
    ask(propertyGet(activePath, nm::ActiveInterface, QStringLiteral("State")), this, [this, serial, activePath](const QDBusMessage& s) {
        if (!live(serial) || activePath_ != activePath || s.type() != QDBusMessage::ReplyMessage)
            return;
        applyState(variantOf(s).toUInt(), 0);
    });
}

void NetworkManagerDialer::onStateChanged(uint state, uint reason, const QDBusMessage& message)
{
    if (!dialling_ || activePath_.isEmpty() || message.path() != activePath_)
        return;
    applyState(state, reason);
}

void NetworkManagerDialer::applyState(uint state, uint reason)
{
    if (!dialling_)
        return;
    if (state == nm::activeState::Activated) {
        goUp();
    } else if (state == nm::activeState::Deactivated) {
        end(up_ ? LinkState::Down : LinkState::Failed, activeStateReasonText(reason), int(reason));
    }
}

void NetworkManagerDialer::goUp()
{
    if (up_ || goingUp_)
        return;
    goingUp_ = true;
    agent_.disarm();
    const quint64 serial = serial_;
    const QString active = activePath_;
    // The line is up once its details are known: the interface and the
    // address, each read without waiting.
    struct Details {
        LinkStatus status;
        int left = 2;
    };
    auto details = std::make_shared<Details>();
    details->status = linkStatus(LinkState::Up, entry_);
    auto oneDone = [this, serial, active, details] {
        if (--details->left > 0 || !live(serial) || activePath_ != active || up_)
            return;
        goingUp_ = false;
        up_ = true;
        interfaceName_ = details->status.interfaceName;
        sayDialling();
        report(details->status);
    };
    ask(propertyGetAll(active, nm::ActiveInterface), this, [this, serial, details, oneDone](const QDBusMessage& r) {
        if (!live(serial))
            return;
        const QVariantMap p = propertiesOf(r);
        const QList<QDBusObjectPath> devices = objectPaths(p.value(QStringLiteral("Devices")));
        const QString ip4 = objectPath(p.value(QStringLiteral("Ip4Config")));
        if (devices.isEmpty()) {
            oneDone();
        } else {
            ask(propertyGetAll(devices.first().path(), nm::DeviceInterface), this, [details, oneDone](const QDBusMessage& d) {
                const QVariantMap dp = propertiesOf(d);
                QString name = dp.value(QStringLiteral("IpInterface")).toString();
                if (name.isEmpty())
                    name = dp.value(QStringLiteral("Interface")).toString();
                details->status.interfaceName = name;
                oneDone();
            });
        }
        if (ip4.isEmpty() || ip4 == u"/") {
            oneDone();
        } else {
            ask(propertyGet(ip4, nm::Ip4ConfigInterface, QStringLiteral("AddressData")), this, [details, oneDone](const QDBusMessage& a) {
                const QVariant data = variantOf(a);
                if (data.canConvert<QDBusArgument>()) {
                    const auto list = qdbus_cast<QList<QVariantMap>>(data.value<QDBusArgument>());
                    if (!list.isEmpty())
                        details->status.localAddress = list.first().value(QStringLiteral("address")).toString();
                }
                oneDone();
            });
        }
    });
}

void NetworkManagerDialer::sayDialling()
{
    if (saidDialling_)
        return;
    saidDialling_ = true;
    report(linkStatus(LinkState::Dialling, entry_));
}

void NetworkManagerDialer::end(LinkState state, const QString& reason, int code)
{
    sayDialling();
    dialling_ = false;
    activating_ = false;
    goingUp_ = false;
    up_ = false;
    activePath_.clear();
    agent_.disarm();
    LinkStatus s = linkStatus(state, entry_);
    s.reason = reason;
    s.interfaceName = interfaceName_;
    s.code = code;
    report(s);
}

void NetworkManagerDialer::onNameOwnerChanged(const QString&, const QString&, const QString& newOwner)
{
    if (dialling_ && newOwner.isEmpty())
        end(up_ ? LinkState::Down : LinkState::Failed, QStringLiteral("NetworkManager stopped"), -1);
}

void NetworkManagerDialer::callDeactivate(const QString& activePath)
{
    QDBusMessage m = QDBusMessage::createMethodCall(nm::Service, nm::Path, nm::Interface, QStringLiteral("DeactivateConnection"));
    m << QVariant::fromValue(QDBusObjectPath(activePath));
    // Its answer changes nothing: the dial has ended either way.
    bus_.asyncCall(m, callTimeoutMs);
}

void NetworkManagerDialer::hangUp()
{
    const quint64 ended = serial_++;
    dropLookup();
    probedId_.clear();
    probedPath_.clear();
    agent_.disarm();
    if (!activePath_.isEmpty())
        callDeactivate(activePath_);
    else if (activating_)
        hungUpSerials_.insert(ended);
    dialling_ = false;
    activating_ = false;
    goingUp_ = false;
    up_ = false;
    activePath_.clear();
}

} // namespace korrin
