// SPDX-FileCopyrightText: 2026 The korrin developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// NetworkManager on the system bus: its names, objects and interfaces, and
// the numbers its states, reasons and flags come as.
#include <QString>

namespace korrin::nm {

inline const QString Service = QStringLiteral("org.freedesktop.NetworkManager");
// The main object; its interface has the service's name.
inline const QString Path = QStringLiteral("/org/freedesktop/NetworkManager");
inline const QString Interface = Service;

inline const QString SettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
inline const QString SettingsInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings");
// A connection profile, one object each.
inline const QString ProfileInterface = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
// An active connection: a profile being brought up, up, or going down.
inline const QString ActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
inline const QString DeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
inline const QString Ip4ConfigInterface = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
// NetworkManager's properties are read through the bus's standard interface.
inline const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

inline const QString AgentManagerPath = QStringLiteral("/org/freedesktop/NetworkManager/AgentManager");
inline const QString AgentManagerInterface = QStringLiteral("org.freedesktop.NetworkManager.AgentManager");
// Where NetworkManager calls a secret agent, on the agent's own connection.
// The interface is also spelled out in SecretAgent's Q_CLASSINFO, which
// takes a literal only.
inline const QString AgentPath = QStringLiteral("/org/freedesktop/NetworkManager/SecretAgent");
inline const QString AgentInterface = QStringLiteral("org.freedesktop.NetworkManager.SecretAgent");
// What a secret agent's error names start with.
inline const QString AgentErrorPrefix = AgentInterface + u'.';

// The numbers below are NetworkManager's, from its D-Bus API.

// NMActiveConnectionState
namespace activeState {
enum : uint { Activating = 1, Activated = 2, Deactivating = 3, Deactivated = 4 };
} // namespace activeState

// NMActiveConnectionStateReason: why an active connection changed state;
// 0 and 1 say nothing.
namespace reason {
enum : uint {
    UserDisconnected = 2,
    DeviceDisconnected = 3,
    ServiceStopped = 4,
    IpConfigInvalid = 5,
    ConnectTimeout = 6,
    ServiceStartTimeout = 7,
    ServiceStartFailed = 8,
    NoSecrets = 9,
    LoginFailed = 10,
    ConnectionRemoved = 11,
    DependencyFailed = 12,
    DeviceRealizeFailed = 13,
    DeviceRemoved = 14,
};
} // namespace reason

// NMDeviceState
namespace deviceState {
enum : uint {
    Unmanaged = 10,
    Unavailable = 20,
    Disconnected = 30,
    Prepare = 40,
    Activated = 100,
    Deactivating = 110,
    Failed = 120,
};
} // namespace deviceState

// NMDeviceStateReason: why a device changed state. NetworkManager gives an
// active connection whose device failed only DeviceDisconnected; the device's
// own reason says why.
namespace deviceReason {
enum : uint {
    None = 0,
    Unknown = 1,
    NowManaged = 2,
    NowUnmanaged = 3,
    ConfigFailed = 4,
    IpConfigUnavailable = 5,
    IpConfigExpired = 6,
    NoSecrets = 7,
    SupplicantDisconnect = 8,
    SupplicantConfigFailed = 9,
    SupplicantFailed = 10,
    SupplicantTimeout = 11,
    PppStartFailed = 12,
    PppDisconnect = 13,
    PppFailed = 14,
    DhcpStartFailed = 15,
    DhcpError = 16,
    DhcpFailed = 17,
    SharedStartFailed = 18,
    SharedFailed = 19,
    AutoIpStartFailed = 20,
    AutoIpError = 21,
    AutoIpFailed = 22,
    ModemBusy = 23,
    ModemNoDialTone = 24,
    ModemNoCarrier = 25,
    ModemDialTimeout = 26,
    ModemDialFailed = 27,
    ModemInitFailed = 28,
    GsmApnFailed = 29,
    GsmRegistrationNotSearching = 30,
    GsmRegistrationDenied = 31,
    GsmRegistrationTimeout = 32,
    GsmRegistrationFailed = 33,
    GsmPinCheckFailed = 34,
    FirmwareMissing = 35,
    Removed = 36,
    Sleeping = 37,
    ConnectionRemoved = 38,
    UserRequested = 39,
    Carrier = 40,
    ConnectionAssumed = 41,
    SupplicantAvailable = 42,
    ModemNotFound = 43,
    BtFailed = 44,
    GsmSimNotInserted = 45,
    GsmSimPinRequired = 46,
    GsmSimPukRequired = 47,
    GsmSimWrong = 48,
    InfinibandMode = 49,
    DependencyFailed = 50,
    Br2684Failed = 51,
    ModemManagerUnavailable = 52,
    SsidNotFound = 53,
    SecondaryConnectionFailed = 54,
    DcbFcoeFailed = 55,
    TeamdControlFailed = 56,
    ModemFailed = 57,
    ModemAvailable = 58,
    SimPinIncorrect = 59,
    NewActivation = 60,
    ParentChanged = 61,
    ParentManagedChanged = 62,
    OvsdbFailed = 63,
    IpAddressDuplicate = 64,
    IpMethodUnsupported = 65,
    SriovConfigurationFailed = 66,
    PeerNotFound = 67,
};
} // namespace deviceReason

// NMSecretAgentGetSecretsFlags
namespace secretsFlag {
enum : uint {
    AllowInteraction = 0x1,
    RequestNew = 0x2,   // the secrets given before were refused
};
} // namespace secretsFlag

} // namespace korrin::nm
