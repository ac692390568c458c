# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

'''A StatusNotifier watcher for python-dbusmock: the part of a StatusNotifier
tray (KDE, GNOME's AppIndicator extension) that items register with.

Its properties are declared, so that they appear in its introspection: Qt
reads IsStatusNotifierHostRegistered through it and uses the tray only when
it is true. Registered items are listed in RegisteredStatusNotifierItems.
'''
import dbus

BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'IsStatusNotifierHostRegistered': dbus.Boolean(True),
        'ProtocolVersion': dbus.Int32(0),
        'RegisteredStatusNotifierItems': dbus.Array([], signature='s'),
    }, signature='sv'))
    mock.AddMethods(MAIN_IFACE, [
        ('RegisterStatusNotifierItem', 's', '',
         # The code runs in dbusmock's module, not here: the name is spelled out.
         'self.props["org.kde.StatusNotifierWatcher"]["RegisteredStatusNotifierItems"].append(args[0]); '
         'self.EmitSignal("org.kde.StatusNotifierWatcher", "StatusNotifierItemRegistered", "s", [args[0]])'),
        ('RegisterStatusNotifierHost', 's', '', ''),
    ])
