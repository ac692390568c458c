// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dial/networkmanager/networkmanagerdialer.h"
#include "dial/networkmanager/nmbus.h"
#include "dial/networkmanager/nmcalls.h"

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

// An empty string when the variant holds no object path.
QString objectPath(const QVariant& v)
{
    return v.value<QDBusObjectPath>().path();
}

// The prefix of the standard bus errors that readState treats as a vanished object.
const QString kDBusErrors = QStringLiteral("org.freedesktop.DBus.Error.");

// A Properties.Get call to the NetworkManager service; the reply's value is unwrapped by
// variantOf.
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
    // The Get reply's first argument is a variant wrapping the property value; this unwraps it.
    return r.arguments().at(0).value<QDBusVariant>().variant();
}

// The properties of a GetAll's answer; none for an error.
QVariantMap propertiesOf(const QDBusMessage& r)
{
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
        return {};
    const QVariant v = r.arguments().at(0);
    // The map may arrive still marshalled or already demarshalled, so both forms are handled.
    if (v.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

LinkStatus linkStatus(LinkState state, const QString& target)
{
    LinkStatus s;
    s.state = state;
    s.target = target;
    return s;
}

} // namespace

// Never empty: an unlisted reason gives a generic sentence, which is why it serves as the fallback
// text everywhere.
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

// An unlisted reason gives an empty string, which callers read as no usable device reason:
// onDeviceStateChanged does not record it and endFromDevice falls back to the active reason.
QString deviceStateReasonText(uint reason)
{
    namespace r = nm::deviceReason;
    switch (reason) {
    case r::NowUnmanaged: return QStringLiteral("NetworkManager stopped managing the device");
    case r::ConfigFailed: return QStringLiteral("the device could not be configured");
    case r::IpConfigUnavailable: return QStringLiteral("no address could be obtained");
    case r::IpConfigExpired: return QStringLiteral("the address expired");
    case r::NoSecrets: return QStringLiteral("no password or other secret was given");
    case r::SupplicantDisconnect: return QStringLiteral("the 802.1X authentication disconnected");
    case r::SupplicantConfigFailed: return QStringLiteral("the 802.1X authentication could not be configured");
    case r::SupplicantFailed: return QStringLiteral("the 802.1X authentication failed");
    case r::SupplicantTimeout: return QStringLiteral("the 802.1X authentication took too long");
    case r::PppStartFailed: return QStringLiteral("pppd could not be started");
    case r::PppDisconnect: return QStringLiteral("the PPP connection ended (the login may have been refused)");
    case r::PppFailed: return QStringLiteral("the PPP connection failed");
    case r::DhcpStartFailed: return QStringLiteral("the DHCP client could not be started");
    case r::DhcpError: return QStringLiteral("the DHCP client met an error");
    case r::DhcpFailed: return QStringLiteral("no address came by DHCP");
    case r::SharedStartFailed: return QStringLiteral("the connection sharing could not be started");
    case r::SharedFailed: return QStringLiteral("the connection sharing failed");
    case r::AutoIpStartFailed: return QStringLiteral("the link-local addressing could not be started");
    case r::AutoIpError: return QStringLiteral("the link-local addressing met an error");
    case r::AutoIpFailed: return QStringLiteral("no link-local address could be had");
    case r::ModemBusy: return QStringLiteral("the line is busy");
    case r::ModemNoDialTone: return QStringLiteral("the modem found no dial tone");
    case r::ModemNoCarrier: return QStringLiteral("the modem found no carrier");
    case r::ModemDialTimeout: return QStringLiteral("the modem's dial timed out");
    case r::ModemDialFailed: return QStringLiteral("the modem's dial failed");
    case r::ModemInitFailed: return QStringLiteral("the modem could not be initialised");
    case r::GsmApnFailed: return QStringLiteral("the access point name (APN) was refused");
    case r::GsmRegistrationNotSearching: return QStringLiteral("the modem is not searching for a mobile network");
    case r::GsmRegistrationDenied: return QStringLiteral("the mobile network refused the registration");
    case r::GsmRegistrationTimeout: return QStringLiteral("the mobile network registration timed out");
    case r::GsmRegistrationFailed: return QStringLiteral("the mobile network registration failed");
    case r::GsmPinCheckFailed: return QStringLiteral("the SIM PIN check failed");
    case r::FirmwareMissing: return QStringLiteral("the device's firmware is missing");
    case r::Removed: return QStringLiteral("the device was removed");
    case r::Sleeping: return QStringLiteral("the system went to sleep");
    case r::ConnectionRemoved: return QStringLiteral("the connection profile was removed");
    case r::UserRequested: return QStringLiteral("the connection was ended by a user");
    case r::Carrier: return QStringLiteral("the cable or the carrier was lost");
    case r::ModemNotFound: return QStringLiteral("the modem was not found");
    case r::BtFailed: return QStringLiteral("the Bluetooth connection failed");
    case r::GsmSimNotInserted: return QStringLiteral("no SIM card is inserted");
    case r::GsmSimPinRequired: return QStringLiteral("the SIM card needs its PIN");
    case r::GsmSimPukRequired: return QStringLiteral("the SIM card needs its PUK");
    case r::GsmSimWrong: return QStringLiteral("the SIM card is not the right one");
    case r::DependencyFailed: return QStringLiteral("a connection this one depends on failed");
    case r::ModemManagerUnavailable: return QStringLiteral("ModemManager is not running");
    case r::SsidNotFound: return QStringLiteral("the wireless network was not found");
    case r::SecondaryConnectionFailed: return QStringLiteral("a secondary connection failed");
    case r::ModemFailed: return QStringLiteral("the modem failed");
    case r::SimPinIncorrect: return QStringLiteral("the SIM PIN was wrong");
    case r::NewActivation: return QStringLiteral("another connection took over the device");
    case r::IpAddressDuplicate: return QStringLiteral("the address is in use by another machine");
    case r::IpMethodUnsupported: return QStringLiteral("the addressing method is not supported");
    case r::PeerNotFound: return QStringLiteral("the other end was not found");
    default: return {};
    }
}

// The agent is built on the same lazy bus, so neither connects before the first question. The
// NetworkManager types are registered before any call can need them.
NetworkManagerDialer::NetworkManagerDialer(LazyBus bus, QObject* parent)
    : QObject(parent), bus_(bus), agent_(bus)
{
    registerNmTypes();
}

QDBusConnection& NetworkManagerDialer::bus()
{
    QDBusConnection& bus = bus_.get();
    // The subscriptions are made once, on the first use of the bus. Their empty path matches every
    // object, and the slots filter.
    if (listening_)
        return bus;
    listening_ = true;
    // Every active connection's state changes reach here; the slot keeps
    // those of the current dial. Subscribing before the dial means no change
    // can slip by between the activation's answer and a later subscription.
    bus.connect(nm::Service, QString(), nm::ActiveInterface, QStringLiteral("StateChanged"), this,
                SLOT(onStateChanged(uint, uint, QDBusMessage)));
    // The devices' changes, for why a line failed: see endFromDevice.
    bus.connect(nm::Service, QString(), nm::DeviceInterface, QStringLiteral("StateChanged"), this,
                SLOT(onDeviceStateChanged(uint, uint, uint, QDBusMessage)));
    // Owner changes of the NetworkManager name drive onNameOwnerChanged: a restart, a stop or a
    // first start.
    auto* watcher = new QDBusServiceWatcher(nm::Service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &NetworkManagerDialer::onNameOwnerChanged);
    return bus;
}

NetworkManagerDialer::~NetworkManagerDialer()
{
    // Leaving the program does not end the line, as with pppd.
    agent_.disarm();
}

LinkCounters NetworkManagerDialer::counters() const
{
    // Counters come only once the line is up and its interface name is known.
    if (!up_ || interfaceName_.isEmpty())
        return {};
    return interfaceCounters(interfaceName_);
}

void NetworkManagerDialer::ask(const QDBusMessage& m, QObject* context, Answer then)
{
    // Going through bus() means the first question also subscribes to the signals.
    nm::ask(bus(), m, callTimeoutMs, context, std::move(then));
}

void NetworkManagerDialer::askAll(const QList<QDBusMessage>& ms, QObject* context, AllAnswers then)
{
    nm::askAll(bus(), ms, callTimeoutMs, context, std::move(then));
}

// The lookup object is the callbacks' context, and lookup_ is checked by the liveness test.
// Clearing lookup_ first makes late answers fail that test even before the object is deleted.
void NetworkManagerDialer::dropLookup()
{
    // Its watchers go with it; answers still on their way are dropped.
    if (QObject* l = lookup_.data()) {
        lookup_ = nullptr;
        l->deleteLater();
    }
}

void NetworkManagerDialer::lookUp(const QString& id, Found done)
{
    // Only one lookup runs at a time; a new one drops the one before.
    dropLookup();
    auto* lookup = new QObject(this);
    lookup_ = lookup;
    // Once answered, the lookup is over before done runs: done may start another.
    auto finish = [this, lookup, done](const QString& path, const QString& uuid, const QString& error) {
        // A finish from a dropped lookup does nothing, and done never runs twice.
        if (lookup_ != lookup)
            return;
        lookup_ = nullptr;
        lookup->deleteLater();
        done(path, uuid, error);
    };
    nm::listProfiles(bus(), callTimeoutMs, lookup, [id, finish](const nm::ProfileList& found) {
        if (!found.error.isEmpty()) {
            finish({}, {}, found.error);
            return;
        }
        // The first in NetworkManager's order with this id wins; a profile
        // korrin may not read is not one it can dial either.
        for (const nm::Profile& p : found.profiles) {
            // A profile with empty settings is skipped, so a readable profile later in the list
            // with the same id can still win.
            if (!p.settings.isEmpty() && p.id() == id) {
                finish(p.path, p.uuid(), {});
                return;
            }
        }
        // An empty path with an empty error means the answer came and no profile matched.
        finish({}, {}, {});
    }, [this, lookup] { return lookup_ == lookup; });
}

void NetworkManagerDialer::findProfile(const QString& id, std::function<void(bool)> found)
{
    // The memo of an earlier probe is cleared first, so a failed find never leaves an old path for
    // dial() to reuse.
    probedId_.clear();
    probedPath_.clear();
    probedUuid_.clear();
    if (id.isEmpty()) {
        dropLookup();
        auto* lookup = new QObject(this);
        lookup_ = lookup;
        // An empty id is answered false from the event loop, never inside this call. It runs on a
        // lookup object, so dropLookup or cancelFind can still suppress it.
        QTimer::singleShot(0, lookup, [this, lookup, found] {
            lookup_ = nullptr;
            lookup->deleteLater();
            found(false);
        });
        return;
    }
    lookUp(id, [this, id, found](const QString& path, const QString& uuid, const QString&) {
        if (!path.isEmpty()) {
            // The memo lets dial() skip a second lookup. For example, findProfile("Work") followed
            // by a dial of "Work" reuses the found path.
            probedId_ = id;
            probedPath_ = path;
            probedUuid_ = uuid;
        }
        found(!path.isEmpty());
    });
}

void NetworkManagerDialer::cancelFind()
{
    dropLookup();
    probedId_.clear();
    probedPath_.clear();
    probedUuid_.clear();
}

void NetworkManagerDialer::dial()
{
    // Both refusals throw before any state changes, so the current line is left as it was.
    if (target_ == Target::Phone)
        throw DialError("NetworkManager dials connection profiles, not phone numbers");
    if (entry_.isEmpty())
        throw DialError("no connection profile named");
    // Taken before hangUp(), which clears the memo. The path is used only if the memo is for the
    // entry being dialled now.
    const QString probed = probedId_ == entry_ ? probedPath_ : QString();
    const QString probedUuid = probedUuid_;
    hangUp();
    // Read after hangUp() has advanced serial_, so this serial names the new dial and every answer
    // for the old one fails live().
    const quint64 serial = serial_;
    dialling_ = true;
    saidDialling_ = false;
    interfaceName_.clear();
    profilePath_.clear();
    profileUuid_.clear();
    devicePath_.clear();
    deviceReasons_.clear();
    // Dialling is posted rather than reported here, so it reaches the listener from the event
    // loop; sayDialling keeps it to once per dial.
    QTimer::singleShot(0, this, [this, serial] {
        if (live(serial))
            sayDialling();
    });
    if (!probed.isEmpty()) {
        takeOverOrActivate(probed, probedUuid, serial);
        return;
    }
    lookUp(entry_, [this, serial](const QString& profile, const QString& uuid, const QString& error) {
        if (!live(serial))
            return;
        if (!error.isEmpty())
            end(LinkState::Failed, error, -1);
        else if (profile.isEmpty())
            end(LinkState::Failed, QStringLiteral("NetworkManager has no connection profile named \"%1\"").arg(entry_), -1);
        else
            takeOverOrActivate(profile, uuid, serial);
    });
}

void NetworkManagerDialer::takeOverOrActivate(const QString& profile, const QString& uuid, quint64 serial)
{
    profilePath_ = profile;
    profileUuid_ = uuid;
    // This dial has the profile now: what an earlier one left up is its to end.
    leftUp_.remove(uuid);
    // Already up (or on its way): this dial takes it over.
    findActive(uuid, profile, this, [this, serial](bool, const ActiveLine& line) {
        if (!live(serial))
            return;
        if (line.path.isEmpty()) {
            activate(serial);
            return;
        }
        activePath_ = line.path;
        activeOwner_ = line.owner;
        devicePath_ = line.device;
        // An activating line has its state read now, since its StateChanged may have passed before
        // activePath_ was set.
        if (line.state == nm::activeState::Activated)
            applyState(nm::activeState::Activated, 0);
        else
            readState(activePath_, serial);   // it may have come up meanwhile
    }, 0);
}

void NetworkManagerDialer::findActive(const QString& uuid, const QString& profile, QObject* context, ActiveFound then, int triesLeft)
{
    // First the manager's ActiveConnections and Startup flag, then every active connection's
    // properties in one batch. A match is by uuid, or by profile path when no uuid is given. Only
    // Activating and Activated lines count. then(false) means NetworkManager never answered;
    // then(true) with an empty path means it answered and nothing matched. Retries come a second
    // apart, up to triesLeft times.
    ask(propertyGetAll(nm::Path, nm::Interface), context, [=, this](const QDBusMessage& r) {
        if (r.type() != QDBusMessage::ReplyMessage) {
            // A NetworkManager that has just taken its name may not show its objects yet.
            if (!nm::gone(r) && triesLeft > 0)
                QTimer::singleShot(1000, context, [=, this] { findActive(uuid, profile, context, then, triesLeft - 1); });
            else
                then(false, {});
            return;
        }
        const QVariantMap props = propertiesOf(r);
        const QList<QDBusObjectPath> actives = nm::objectPaths(props.value(QStringLiteral("ActiveConnections")));
        const bool starting = props.value(QStringLiteral("Startup")).toBool();
        QList<QDBusMessage> gets;
        for (const QDBusObjectPath& a : actives)
            gets << propertyGetAll(a.path(), nm::ActiveInterface);
        askAll(gets, context, [=, this](const QList<QDBusMessage>& got) {
            for (qsizetype k = 0; k < got.size(); ++k) {
                const QVariantMap p = propertiesOf(got[k]);
                const uint state = p.value(QStringLiteral("State")).toUInt();
                const bool ours = uuid.isEmpty() ? objectPath(p.value(QStringLiteral("Connection"))) == profile
                                                 : p.value(QStringLiteral("Uuid")).toString() == uuid;
                if (!ours || (state != nm::activeState::Activating && state != nm::activeState::Activated))
                    continue;
                const QList<QDBusObjectPath> devices = nm::objectPaths(p.value(QStringLiteral("Devices")));
                // The owner is the sender of the manager's reply, so later deactivations can go to
                // that same instance.
                then(true, {actives[k].path(), state, devices.isEmpty() ? QString() : devices.first().path(), r.service()});
                return;
            }
            // A NetworkManager that has just started takes over its lines a moment later.
            if (starting && triesLeft > 0) {
                QTimer::singleShot(1000, context, [=, this] { findActive(uuid, profile, context, then, triesLeft - 1); });
                return;
            }
            then(true, {});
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
        // The two "/" paths name no device and no specific object for the activation.
        m << QVariant::fromValue(QDBusObjectPath(profilePath_)) << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")))
          << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
        // Set before the call so a hangUp() while the answer is outstanding records this serial in
        // hungUpSerials_.
        activating_ = true;
        // No time limit of ours: NetworkManager may first ask polkit, and polkit the user.
        auto* w = new QDBusPendingCallWatcher(bus().asyncCall(m, -1), this);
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
    // A stale answer is acted on only if its dial was hung up while activating. Removing the
    // serial makes that happen once, and only a successful activation is deactivated.
    if (!live(serial)) {
        // Hung up while NetworkManager was still answering: end what it started.
        if (hungUpSerials_.remove(serial) && ok)
            callDeactivate(path, r.service(), profileUuid_);
        return;
    }
    activating_ = false;
    if (!ok) {
        // The refusal's text, from nm::refusal, becomes the failure reason.
        end(LinkState::Failed, nm::refusal(r), -1);
        return;
    }
    activePath_ = path;
    // The sender is kept as the owner, so a later deactivation goes to the NetworkManager that
    // made the line.
    activeOwner_ = r.service();
    readState(path, serial);
}

void NetworkManagerDialer::readState(const QString& activePath, quint64 serial)
{
    // Changes before activePath_ was known were not ours to see.
    ask(propertyGetAll(activePath, nm::ActiveInterface), this, [this, serial, activePath](const QDBusMessage& s) {
        // An answer for an earlier dial or a different active path is ignored.
        if (!live(serial) || activePath_ != activePath)
            return;
        if (s.type() != QDBusMessage::ReplyMessage) {
            // Gone before it could be read: it ended before its change was ours to see.
            if (s.errorName() == kDBusErrors + QStringLiteral("UnknownObject")
                || s.errorName() == kDBusErrors + QStringLiteral("UnknownMethod"))
                applyState(nm::activeState::Deactivated, 0);
            return;
        }
        const QVariantMap p = propertiesOf(s);
        const QList<QDBusObjectPath> devices = nm::objectPaths(p.value(QStringLiteral("Devices")));
        if (devicePath_.isEmpty() && !devices.isEmpty())
            devicePath_ = devices.first().path();
        applyState(p.value(QStringLiteral("State")).toUInt(), 0);
    });
}

void NetworkManagerDialer::onStateChanged(uint state, uint reason, const QDBusMessage& message)
{
    // The signal subscription covers all active connections; only the one of the current dial, by
    // path, gets through.
    if (!dialling_ || activePath_.isEmpty() || message.path() != activePath_)
        return;
    applyState(state, reason);
}

void NetworkManagerDialer::onDeviceStateChanged(uint state, uint, uint reason, const QDBusMessage& message)
{
    if (!dialling_)
        return;
    // Every device's changes are noted for the dial, as its device may become
    // known only after it failed.
    if (state >= nm::deviceState::Prepare && state <= nm::deviceState::Activated)
        deviceReasons_.remove(message.path());
    else if (!deviceStateReasonText(reason).isEmpty())
        deviceReasons_.insert(message.path(), reason);
}

void NetworkManagerDialer::applyState(uint state, uint reason)
{
    // ending_ holds off further changes while endFromDevice waits for the device's reason, so the
    // line ends once.
    if (!dialling_ || ending_)
        return;
    if (state == nm::activeState::Activated) {
        goUp();
    } else if (state == nm::activeState::Deactivated) {
        // Down if the line had been up, Failed if it never came up.
        const LinkState how = up_ ? LinkState::Down : LinkState::Failed;
        // The disconnected reason and reasons of 1 or less are handed to the device for a more
        // telling sentence; any other reason is explained directly. States other than Activated
        // and Deactivated change nothing.
        if (reason == nm::reason::DeviceDisconnected || reason <= 1)
            endFromDevice(how, reason);
        else
            end(how, activeStateReasonText(reason), int(reason));
    }
}

void NetworkManagerDialer::endFromDevice(LinkState state, uint activeReason)
{
    // Failed before its device was read: the one device that gave a reason.
    if (devicePath_.isEmpty() && deviceReasons_.size() == 1)
        devicePath_ = deviceReasons_.constBegin().key();
    if (devicePath_.isEmpty()) {
        end(state, activeStateReasonText(activeReason), int(activeReason));
        return;
    }
    // The device's change may come just after the active connection's: its
    // answer to a question comes after every signal it sent before.
    ending_ = true;
    const quint64 serial = serial_;
    const QString device = devicePath_;
    // The recorded signal reason is preferred. Otherwise the StateReason pair (state, reason) is
    // used, but only if that state is outside the Prepare to Activated range. When neither has
    // text, the active connection's reason is used; the code stays the active reason either way.
    ask(propertyGet(device, nm::DeviceInterface, QStringLiteral("StateReason")), this,
        [this, serial, device, state, activeReason](const QDBusMessage& r) {
            if (!live(serial))
                return;
            uint reason = deviceReasons_.value(device, nm::deviceReason::None);
            if (reason == nm::deviceReason::None) {
                const QVariant v = variantOf(r);
                if (v.canConvert<QDBusArgument>()) {
                    const QDBusArgument arg = v.value<QDBusArgument>();
                    uint now = 0, why = 0;
                    arg.beginStructure();
                    arg >> now >> why;
                    arg.endStructure();
                    if (now < nm::deviceState::Prepare || now > nm::deviceState::Activated)
                        reason = why;
                }
            }
            const QString text = deviceStateReasonText(reason);
            end(state, text.isEmpty() ? activeStateReasonText(activeReason) : text, int(activeReason));
        });
}

void NetworkManagerDialer::goUp()
{
    // goingUp_ keeps a second Activated, from a signal and a read, from starting another round of
    // reads.
    if (up_ || goingUp_)
        return;
    goingUp_ = true;
    // Once up, the agent's secrets are no longer needed and are disarmed.
    agent_.disarm();
    const quint64 serial = serial_;
    const QString active = activePath_;
    // The line is up once its details are known: the interface and the
    // address, each read without waiting.
    struct Details {
        LinkStatus status;
        // Counts the two reads, interface and address. For example, the interface answers first
        // (left 1, return), then the address (left 0), and only then is Up reported.
        int left = 2;
    };
    auto details = std::make_shared<Details>();
    details->status = linkStatus(LinkState::Up, entry_);
    auto oneDone = [this, serial, active, details] {
        // Up is reported only for the same dial and active path, and once. Dialling is said first,
        // so the listener always sees it before Up.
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
        const QList<QDBusObjectPath> devices = nm::objectPaths(p.value(QStringLiteral("Devices")));
        const QString ip4 = objectPath(p.value(QStringLiteral("Ip4Config")));
        if (devicePath_.isEmpty() && !devices.isEmpty())
            devicePath_ = devices.first().path();
        // With no device or no IPv4 config, that part is counted as done at once. An error reply
        // gives empty properties, so Up is then reported without details.
        if (devices.isEmpty()) {
            oneDone();
        } else {
            ask(propertyGetAll(devices.first().path(), nm::DeviceInterface), this, [details, oneDone](const QDBusMessage& d) {
                const QVariantMap dp = propertiesOf(d);
                QString name = dp.value(QStringLiteral("IpInterface")).toString();
                // IpInterface is preferred; Interface is used when it is empty.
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

void NetworkManagerDialer::forgetLine()
{
    // interfaceName_, the profile path and uuid and the device path are kept, so end() can still
    // report the interface after this.
    dialling_ = false;
    activating_ = false;
    goingUp_ = false;
    up_ = false;
    ending_ = false;
    nmAway_ = false;
    findingAgain_ = false;
    activePath_.clear();
    activeOwner_.clear();
}

void NetworkManagerDialer::end(LinkState state, const QString& reason, int code)
{
    // Dialling is said before any Failed or Down, so the listener always sees a dial start before
    // it ends.
    sayDialling();
    forgetLine();
    agent_.disarm();
    LinkStatus s = linkStatus(state, entry_);
    s.reason = reason;
    s.interfaceName = interfaceName_;
    s.code = code;
    report(s);
}

void NetworkManagerDialer::onNameOwnerChanged(const QString&, const QString& oldOwner, const QString& newOwner)
{
    // Any new owner is asked to end the lines left up, including one that appears while nothing is
    // dialled.
    if (!newOwner.isEmpty())
        deactivateLeftUp();
    if (!dialling_)
        return;
    // An empty old owner means the name has just appeared; it matters only when the line is
    // waiting for NetworkManager to come back.
    if (oldOwner.isEmpty()) {
        // Back after it was away while the line was up.
        if (nmAway_ && !newOwner.isEmpty()) {
            nmAway_ = false;
            findLineAgain(serial_);
        }
        return;
    }
    // NetworkManager's objects went with it; those of a new one are not ours
    // until found again.
    activePath_.clear();
    activeOwner_.clear();
    devicePath_.clear();
    deviceReasons_.clear();
    ending_ = false;
    // A line not yet up fails. Its uuid is kept in leftUp_, so a NetworkManager that brings it up
    // anyway has it ended. end() clears dialling_ first, so the new owner is asked again here with
    // the uuid now recorded.
    if (!up_) {
        // What it was bringing up is lost with it; should it come back up
        // all the same, it is ended then.
        if (!profileUuid_.isEmpty())
            leftUp_.insert(profileUuid_);
        end(LinkState::Failed, QStringLiteral("NetworkManager stopped"), -1);
        if (!newOwner.isEmpty())
            deactivateLeftUp();
        return;
    }
    // A line that is up may well stay up while NetworkManager restarts.
    nmAway_ = newOwner.isEmpty();
    if (!nmAway_)
        findLineAgain(serial_);
}

void NetworkManagerDialer::findLineAgain(quint64 serial)
{
    findingAgain_ = true;
    findActive(profileUuid_, profilePath_, this, [this, serial](bool answered, const ActiveLine& line) {
        // findingAgain_ is cleared by forgetLine, so an answer after a hang-up or an end is
        // ignored.
        if (!live(serial) || !findingAgain_)
            return;
        findingAgain_ = false;
        // Not answered: marked away again, so the next appearance of the name starts the search
        // again.
        if (!answered) {
            nmAway_ = true;   // gone again: looked for when it is back
            return;
        }
        if (line.path.isEmpty()) {
            end(LinkState::Down, QStringLiteral("the connection was gone when NetworkManager restarted"), -1);
            return;
        }
        activePath_ = line.path;
        activeOwner_ = line.owner;
        devicePath_ = line.device;
        // Its state may have changed before its path was known.
        readState(line.path, serial);
    });
}

void NetworkManagerDialer::deactivateLeftUp()
{
    // Each uuid is removed only once an answer came, so an unanswered one waits for the next
    // NetworkManager. One a dial has taken meanwhile is no longer in leftUp_ and is skipped.
    for (const QString& uuid : std::as_const(leftUp_)) {
        findActive(uuid, {}, this, [this, uuid](bool answered, const ActiveLine& line) {
            // A dial of the profile since has it now; an unanswered question waits for the next NetworkManager.
            if (!answered || !leftUp_.contains(uuid))
                return;
            leftUp_.remove(uuid);
            if (!line.path.isEmpty())
                callDeactivate(line.path, line.owner, uuid);
        });
    }
}

void NetworkManagerDialer::callDeactivate(const QString& activePath, const QString& owner, const QString& uuid)
{
    // Addressed to the owner that reported the path when it is known, otherwise to the well-known
    // name.
    QDBusMessage m = QDBusMessage::createMethodCall(owner.isEmpty() ? nm::Service : owner, nm::Path, nm::Interface,
                                                    QStringLiteral("DeactivateConnection"));
    m << QVariant::fromValue(QDBusObjectPath(activePath));
    // Refused, the path was not that line's any more (NetworkManager went or
    // restarted meanwhile): the profile's line is looked for by its uuid, now
    // or once NetworkManager is back. Not when a dial has the profile again.
    ask(m, this, [this, uuid](const QDBusMessage& r) {
        // On an error the uuid is put back and looked for by uuid, unless there is no uuid or the
        // current dial has taken the profile.
        if (r.type() != QDBusMessage::ErrorMessage || uuid.isEmpty() || (dialling_ && profileUuid_ == uuid))
            return;
        leftUp_.insert(uuid);
        deactivateLeftUp();
    });
}

LeftLine NetworkManagerDialer::leftLine() const
{
    // Only while a dial is on and its profile is known. The pppd field stays empty, so isEmpty()
    // then depends on the uuid.
    if (!dialling_ || profileUuid_.isEmpty())
        return {};
    LeftLine line;
    line.dialer = name();
    line.uuid = profileUuid_;
    line.activePath = activePath_;
    return line;
}

void NetworkManagerDialer::probeLeftLine(const LeftLine& line, std::function<void(LeftLineState)> done)
{
    // The probe object is the context of every answer and goes once done has run.
    auto* probe = new QObject(this);
    // An empty uuid is Gone; a bus that is not connected is Unknown. Both are posted so done runs
    // from the event loop.
    if (line.uuid.isEmpty() || !bus().isConnected()) {
        const LeftLineState state = line.uuid.isEmpty() ? LeftLineState::Gone : LeftLineState::Unknown;
        QTimer::singleShot(0, probe, [probe, state, done = std::move(done)] {
            probe->deleteLater();
            done(state);
        });
        return;
    }
    // A NetworkManager that has only just started may take its lines over a
    // moment later: asked again twice, a second apart.
    findActive(line.uuid, {}, probe, [probe, done = std::move(done)](bool answered, const ActiveLine& active) {
        probe->deleteLater();
        // Unanswered gives Unknown, answered with no line gives Gone, and a match gives Up.
        done(!answered ? LeftLineState::Unknown : active.path.isEmpty() ? LeftLineState::Gone : LeftLineState::Up);
    }, 2);
}

void NetworkManagerDialer::endLeftLine(const LeftLine& line, std::function<void(const QString&)> done)
{
    auto* ending = new QObject(this);
    // An empty why means the line has ended; any text is the reason it was not ended.
    auto finish = [ending, done = std::move(done)](const QString& why) {
        ending->deleteLater();
        done(why);
    };
    if (line.uuid.isEmpty() || !bus().isConnected()) {
        const QString why = line.uuid.isEmpty() ? QStringLiteral("no connection profile is known for it")
                                                : QStringLiteral("the system bus cannot be reached");
        QTimer::singleShot(0, ending, [finish, why] { finish(why); });
        return;
    }
    const QString uuid = line.uuid;
    // Its active connection as it is now: the path it had may be another's
    // after a restart of NetworkManager.
    findActive(uuid, {}, ending, [this, ending, uuid, finish](bool answered, const ActiveLine& active) {
        if (!answered) {
            finish(QStringLiteral("NetworkManager could not be asked"));
            return;
        }
        if (active.path.isEmpty()) {
            finish(QString());   // it has ended already
            return;
        }
        // A dial of this korrin has the profile now: the line is that one's.
        if (dialling_ && profileUuid_ == uuid) {
            finish(QStringLiteral("the connection korrin is making now uses the same profile"));
            return;
        }
        QDBusMessage m = QDBusMessage::createMethodCall(active.owner.isEmpty() ? nm::Service : active.owner, nm::Path,
                                                        nm::Interface, QStringLiteral("DeactivateConnection"));
        m << QVariant::fromValue(QDBusObjectPath(active.path));
        ask(m, ending, [finish](const QDBusMessage& r) {
            // A refusal's text becomes why; any other reply counts as ended.
            finish(r.type() == QDBusMessage::ErrorMessage ? nm::refusal(r) : QString());
        });
    }, 2);
}

void NetworkManagerDialer::hangUp()
{
    // Post-increment: ended is the serial of the dial being hung up, and every answer carrying it
    // now fails live().
    const quint64 ended = serial_++;
    dropLookup();
    probedId_.clear();
    probedPath_.clear();
    probedUuid_.clear();
    agent_.disarm();
    // While NetworkManager is away or its line is still being found again, the path is unknown, so
    // the uuid goes to leftUp_. It is acted on now only if NetworkManager is present.
    if (dialling_ && (nmAway_ || findingAgain_) && !profileUuid_.isEmpty()) {
        // Its active connection is not known under NetworkManager's new paths yet.
        leftUp_.insert(profileUuid_);
        if (!nmAway_)
            deactivateLeftUp();
    } else if (!activePath_.isEmpty()) {
        callDeactivate(activePath_, activeOwner_, profileUuid_);
    } else if (activating_) {
        // The activation's answer is still to come; activated() ends what it started.
        hungUpSerials_.insert(ended);
    }
    forgetLine();
}

} // namespace korrin
