/*
 * Dials a NetworkManager connection profile over the D-Bus system bus and turns its active
 * connection's states into link reports. A Dial looks up the profile's settings path, or reuses
 * what hasProfile just found, then either adopts an active connection of that profile or arms the
 * secret agent and sends ActivateConnection without waiting. activated() learns the active
 * connection's path and reads its state, while onStateChanged follows later changes; both go
 * through applyState, which reports Up once through reportUp and ends the dial through end. Each
 * hangUp advances serial_, and every deferred callback compares the serial it captured, so answers
 * meant for an earlier dial are dropped.
 */
#include "networkmanagerdialer.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <cstring>

namespace korrin {

namespace {

// NetworkManager's bus name, object paths and interface names, shared by every call below.
const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kSettings = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kProfile = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kIp4 = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// NMActiveConnectionState
constexpr uint kActivating = 1;
// applyState acts only on activated and deactivated; the other states, such as deactivating,
// change nothing until one of those two follows.
constexpr uint kActivated = 2;
constexpr uint kDeactivated = 4;

// Zeroes the characters only when this QString is their sole owner, because data() on a shared
// buffer would first make a copy and zero that copy instead; clear() drops the buffer either way.
void wipe(QString& s)
{
    if (!s.isEmpty() && s.isDetached())
        explicit_bzero(s.data(), size_t(s.size()) * sizeof(QChar));
    s.clear();
}

// NetworkManager's own words, in the form of a link state's reason: lower
// case first letter (unless it starts an abbreviation), no full stop.
QString nmWords(QString text)
{
    text = text.trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    // " Not authorized." becomes "not authorized", while "DBus error" keeps its capital because
    // its second letter is upper case too.
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    // An empty error message, as from a reply that carried no error text, gives this fallback
    // sentence.
    return text.isEmpty() ? QStringLiteral("NetworkManager refused the connection") : text;
}

// A property read through Get arrives as a QDBusArgument still to be demarshalled; a value that is
// already a list is taken as it is, and anything else gives an empty list.
QList<QDBusObjectPath> objectPaths(const QVariant& v)
{
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    return v.value<QList<QDBusObjectPath>>();
}

// Empty when the variant holds no object path, including the invalid QVariant that property()
// returns on failure.
QString objectPath(const QVariant& v)
{
    return v.value<QDBusObjectPath>().path();
}

LinkStatus linkStatus(LinkState state, const QString& target)
{
    LinkStatus s;
    s.state = state;
    s.target = target;
    return s;
}

} // namespace

// A state read directly is applied with reason 0, so a connection found already deactivated ends
// with "NetworkManager gave no reason".
QString activeStateReasonText(uint reason)
{
    switch (reason) {
    case 2: return QStringLiteral("the connection was ended by a user");
    case 3: return QStringLiteral("the device was disconnected");
    case 4: return QStringLiteral("the service providing the connection stopped");
    case 5: return QStringLiteral("the connection got no valid address");
    case 6: return QStringLiteral("the connection timed out");
    case 7: return QStringLiteral("the service providing the connection did not start in time");
    case 8: return QStringLiteral("the service providing the connection failed to start");
    case 9: return QStringLiteral("no password or other secret was given");
    case 10: return QStringLiteral("the login was refused");
    case 11: return QStringLiteral("the connection profile was removed");
    case 12: return QStringLiteral("a connection this one depends on failed");
    case 13: return QStringLiteral("the device could not be set up");
    case 14: return QStringLiteral("the device was removed");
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
    bus_.connect(kNm, QString(), kActive, QStringLiteral("StateChanged"), this,
                 SLOT(onStateChanged(uint, uint, QDBusMessage)));
    // NetworkManager leaving the bus ends a dial under way, through onNameOwnerChanged.
    auto* watcher = new QDBusServiceWatcher(kNm, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &NetworkManagerDialer::onNameOwnerChanged);
}

// Disarming first means the agent no longer hands out the login once the dialer is gone.
NetworkManagerDialer::~NetworkManagerDialer()
{
    // Leaving the program does not end the line, as with pppd.
    agent_.disarm();
    wipe(password_);
}

// An entry name clears phone_ and a phone number sets it without keeping the number, so whichever
// of the two came last decides whether dial() refuses.
void NetworkManagerDialer::setText(int dispId, const QString& value)
{
    switch (dispId) {
    case dial::EntryName:
        entry_ = value;
        phone_ = false;
        break;
    case dial::PhoneNumber:
        phone_ = true;
        break;
    case dial::UserName:
        login_ = value;
        break;
    case dial::Password:
        // The old password is zeroed before the new one replaces it, so it does not linger in a
        // freed buffer.
        wipe(password_);
        password_ = value;
        break;
    case dial::Domain:
        domain_ = value;
        break;
    default:
        throw DialError("no such dialer property");
    }
}

void NetworkManagerDialer::call(int dispId)
{
    switch (dispId) {
    case dial::Dial:
        dial();
        break;
    case dial::HangUp:
        hangUp();
        break;
    default:
        throw DialError("no such dialer method");
    }
}

// Zero counters until reportUp has recorded an interface name, and again once the dial ends.
LinkCounters NetworkManagerDialer::counters() const
{
    if (!up_ || interfaceName_.isEmpty())
        return {};
    return interfaceCounters(interfaceName_);
}

// Blocks the event loop for up to callTimeoutMs; profile lookup and every property read go through
// here.
QDBusMessage NetworkManagerDialer::callNm(const QString& path, const QString& interface, const QString& method,
                                          const QVariantList& args)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kNm, path, interface, method);
    m.setArguments(args);
    return bus_.call(m, QDBus::Block, callTimeoutMs);
}

// An error reply or empty answer gives an invalid QVariant, which callers then read as an empty
// string, an empty path or state 0.
QVariant NetworkManagerDialer::property(const QString& path, const QString& interface, const QString& name)
{
    const QDBusMessage r = callNm(path, kProperties, QStringLiteral("Get"), {interface, name});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return {};
    return r.arguments().at(0).value<QDBusVariant>().variant();
}

// The probe is cleared first so a failed or refused lookup never leaves an older path for dial()
// to reuse.
bool NetworkManagerDialer::hasProfile(const QString& id)
{
    probedId_.clear();
    probedPath_.clear();
    if (id.isEmpty() || !bus_.isConnected() || !bus_.interface()->isServiceRegistered(kNm))
        return false;
    try {
        probedPath_ = findProfile(id);
        probedId_ = id;
        return !probedPath_.isEmpty();
    } catch (const DialError&) {
        return false;
    }
}

// Costs one ListConnections call plus one GetSettings call per profile, each blocking; with two
// profiles of the same id, the first one listed wins.
QString NetworkManagerDialer::findProfile(const QString& id)
{
    const QDBusMessage list = callNm(kSettingsPath, kSettings, QStringLiteral("ListConnections"));
    if (list.type() != QDBusMessage::ReplyMessage || list.arguments().isEmpty())
        throw DialError(nmWords(list.errorMessage()).toStdString());
    for (const QDBusObjectPath& p : objectPaths(list.arguments().at(0))) {
        const QDBusMessage r = callNm(p.path(), kProfile, QStringLiteral("GetSettings"));
        // A profile korrin may not read is not one it can dial either.
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            continue;
        const NmSettings s = qdbus_cast<NmSettings>(r.arguments().at(0).value<QDBusArgument>());
        if (s.value(QStringLiteral("connection")).value(QStringLiteral("id")).toString() == id)
            return p.path();
    }
    return {};
}

void NetworkManagerDialer::dial()
{
    if (phone_)
        throw DialError("NetworkManager dials connection profiles, not phone numbers");
    if (entry_.isEmpty())
        throw DialError("no connection profile named");
    // Hanging up first ends any earlier dial and advances serial_, so the serial taken next
    // belongs to this dial alone.
    hangUp();
    const quint64 serial = serial_;
    if (!bus_.isConnected())
        throw DialError("the system bus cannot be reached");
    if (!bus_.interface()->isServiceRegistered(kNm))
        throw DialError("NetworkManager is not running");
    // The probe is used only when it was made for this very entry and found a profile, and it is
    // cleared either way so it serves a single dial.
    const QString profile = (probedId_ == entry_ && !probedPath_.isEmpty()) ? probedPath_ : findProfile(entry_);
    probedId_.clear();
    probedPath_.clear();
    if (profile.isEmpty())
        throw DialError(QStringLiteral("NetworkManager has no connection profile named \"%1\"").arg(entry_).toStdString());
    profilePath_ = profile;
    dialling_ = true;
    up_ = false;
    interfaceName_.clear();

    // Already up (or on its way): this dial takes it over.
    for (const QDBusObjectPath& a : objectPaths(property(kNmPath, kNm, QStringLiteral("ActiveConnections")))) {
        if (objectPath(property(a.path(), kActive, QStringLiteral("Connection"))) != profile)
            continue;
        const uint state = property(a.path(), kActive, QStringLiteral("State")).toUInt();
        if (state != kActivating && state != kActivated)
            continue;
        activePath_ = a.path();
        // Deferred, so the report comes after dial() has returned; a hang-up in between changes
        // serial_ and drops it.
        QTimer::singleShot(0, this, [this, serial, state] {
            if (serial != serial_)
                return;
            if (state == kActivated)
                applyState(kActivated, 0);
            else
                report(linkStatus(LinkState::Dialling, entry_));
        });
        return;
    }

    // The profile may hold its own secrets; then nobody asks the agent and
    // its failure to register costs nothing.
    agent_.arm(profile, login_, password_, domain_);
    // Arming comes before the activation request, so the agent is ready if NetworkManager asks it
    // for secrets.
    agent_.registerAgent();

    // "/" as device and specific object leaves both choices to NetworkManager.
    QDBusMessage m = QDBusMessage::createMethodCall(kNm, kNmPath, kNm, QStringLiteral("ActivateConnection"));
    m << QVariant::fromValue(QDBusObjectPath(profile)) << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
      << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
    // No time limit of ours: NetworkManager may first ask polkit, and polkit the user.
    auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(m, -1), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* w) {
        activated(w, serial);
    });
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == serial_)
            report(linkStatus(LinkState::Dialling, entry_));
    });
}

void NetworkManagerDialer::activated(QDBusPendingCallWatcher* w, quint64 serial)
{
    w->deleteLater();
    const QDBusMessage r = w->reply();
    const bool ok = r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty();
    const QString path = ok ? objectPath(r.arguments().at(0)) : QString();
    // remove() succeeds only once and only for a dial that hangUp recorded before any path was
    // known, so each such activation is deactivated once.
    if (serial != serial_) {
        // Hung up while NetworkManager was still answering: end what it started.
        if (ok && hungUpSerials_.remove(serial))
            callDeactivate(path);
        return;
    }
    if (!ok) {
        end(LinkState::Failed, nmWords(r.errorMessage()), -1);
        return;
    }
    // StateChanged signals are ignored until activePath_ is set, so the current state is read here
    // to catch an activation that finished before this answer came.
    activePath_ = path;
    // Changes before this point were not ours to see yet.
    QDBusMessage get = QDBusMessage::createMethodCall(kNm, path, kProperties, QStringLiteral("Get"));
    get << kActive << QStringLiteral("State");
    auto* g = new QDBusPendingCallWatcher(bus_.asyncCall(get, callTimeoutMs), this);
    connect(g, &QDBusPendingCallWatcher::finished, this, [this, serial, path](QDBusPendingCallWatcher* g) {
        g->deleteLater();
        const QDBusMessage s = g->reply();
        // A later dial or a hang-up while this read was pending changes serial_ or activePath_,
        // and the answer is then dropped.
        if (serial != serial_ || activePath_ != path || s.type() != QDBusMessage::ReplyMessage || s.arguments().isEmpty())
            return;
        applyState(s.arguments().at(0).value<QDBusVariant>().variant().toUInt(), 0);
    });
}

void NetworkManagerDialer::onStateChanged(uint state, uint reason, const QDBusMessage& message)
{
    // Signals from other active connections, or ones arriving after the dial ended, are ignored.
    if (!dialling_ || activePath_.isEmpty() || message.path() != activePath_)
        return;
    applyState(state, reason);
}

void NetworkManagerDialer::applyState(uint state, uint reason)
{
    if (!dialling_)
        return;
    if (state == kActivated) {
        // The state read and a StateChanged signal can both report activated; up_ makes Up go out
        // once.
        if (up_)
            return;
        up_ = true;
        agent_.disarm();
        reportUp();
    } else if (state == kDeactivated) {
        // Deactivated before the link was up counts as a failed dial; after it, as the line going
        // down.
        end(up_ ? LinkState::Down : LinkState::Failed, activeStateReasonText(reason), int(reason));
    }
}

void NetworkManagerDialer::reportUp()
{
    LinkStatus s = linkStatus(LinkState::Up, entry_);
    const QList<QDBusObjectPath> devices = objectPaths(property(activePath_, kActive, QStringLiteral("Devices")));
    if (!devices.isEmpty()) {
        const QString dev = devices.first().path();
        // IpInterface is preferred, with Interface as the fallback; only the first device and the
        // first IPv4 address are reported.
        s.interfaceName = property(dev, kDevice, QStringLiteral("IpInterface")).toString();
        if (s.interfaceName.isEmpty())
            s.interfaceName = property(dev, kDevice, QStringLiteral("Interface")).toString();
    }
    const QString ip4 = objectPath(property(activePath_, kActive, QStringLiteral("Ip4Config")));
    if (!ip4.isEmpty() && ip4 != u"/") {
        const QVariant data = property(ip4, kIp4, QStringLiteral("AddressData"));
        if (data.canConvert<QDBusArgument>()) {
            const auto list = qdbus_cast<QList<QVariantMap>>(data.value<QDBusArgument>());
            if (!list.isEmpty())
                s.localAddress = list.first().value(QStringLiteral("address")).toString();
        }
    }
    // Kept for counters() and for the interface named in end's report.
    interfaceName_ = s.interfaceName;
    report(s);
}

// The code is NetworkManager's reason, or -1 when the end came from somewhere else, such as a
// refused activation or NetworkManager stopping.
void NetworkManagerDialer::end(LinkState state, const QString& reason, int code)
{
    dialling_ = false;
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
    // An empty new owner means NetworkManager has left the bus.
    if (dialling_ && newOwner.isEmpty())
        end(up_ ? LinkState::Down : LinkState::Failed, QStringLiteral("NetworkManager stopped"), -1);
}

void NetworkManagerDialer::callDeactivate(const QString& activePath)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kNm, kNmPath, kNm, QStringLiteral("DeactivateConnection"));
    m << QVariant::fromValue(QDBusObjectPath(activePath));
    // Its answer changes nothing: the dial has ended either way.
    bus_.asyncCall(m, callTimeoutMs);
}

void NetworkManagerDialer::hangUp()
{
    // Advancing serial_ turns every pending answer for the dial being ended stale.
    const quint64 ended = serial_++;
    agent_.disarm();
    if (!activePath_.isEmpty())
        callDeactivate(activePath_);
    else if (dialling_)
        hungUpSerials_.insert(ended);
    dialling_ = false;
    up_ = false;
    activePath_.clear();
}

} // namespace korrin
