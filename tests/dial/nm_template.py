# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

'''NetworkManager as korrin's dialer meets it, for python-dbusmock.

The stock networkmanager template, plus what dialling needs: connection
profiles for mobile broadband and PPPoE, an activation that goes through its
states (activating, then activated) and asks the registered secret agent for
the secrets the profile does not hold, a deactivation that ends with a
state change, and an agent manager that knows who registered.

Mock methods (org.freedesktop.DBus.Mock on /org/freedesktop):
  AddDialProfile(id, type, username, password_flags) -> settings path
  SetActiveState(active path, state, reason)
  SetDeviceState(device path, state, reason) -> the device's StateChanged
  FailActivation(active path, device reason, active reason, device first):
    the device fails with its reason and the active connection is
    deactivated with its own, as NetworkManager does when a line fails; the
    two signals in either order
  Restart(gap_ms, keep_lines): leaves the bus and takes its name again after
    gap_ms, as a restarted NetworkManager: profiles and active connections
    under new paths; lines that were up still up, or all gone
  RequestSecrets(agent bus name, settings path, setting, flags) -> secrets
  GetReceivedSecrets() -> every answer the agent gave
  GetAgents() -> bus names of the registered agents
  HeldCalls() -> how many calls wait for their answer (see "hold")
  ReleaseCalls() -> answers them, in the order they came
Parameters: activation_delay_ms (default 200; -1: stays activating until
SetActiveState moves it on); hold (default none): names of methods among
ListConnections and ActivateConnection whose answers wait for ReleaseCalls,
as a slow or hung NetworkManager's do, while the rest of the mock goes on
answering. A held activation has started all the same.
'''

import time
import uuid

import dbus
import dbus.service
import dbusmock
from gi.repository import GLib

from dbusmock import MOCK_IFACE
from dbusmock.templates.networkmanager import *  # noqa: F401,F403 pylint: disable=wildcard-import,unused-wildcard-import
from dbusmock.templates import networkmanager as stock

AGENT_MANAGER_OBJ = '/org/freedesktop/NetworkManager/AgentManager'
AGENT_MANAGER_IFACE = 'org.freedesktop.NetworkManager.AgentManager'
AGENT_OBJ = '/org/freedesktop/NetworkManager/SecretAgent'
AGENT_IFACE = 'org.freedesktop.NetworkManager.SecretAgent'
IP4_IFACE = 'org.freedesktop.NetworkManager.IP4Config'

ACTIVATING, ACTIVATED, DEACTIVATING, DEACTIVATED = 1, 2, 3, 4
DEVICE_DISCONNECTED, DEVICE_FAILED = 30, 120
REASON_USER_DISCONNECTED = 2
REASON_NO_SECRETS = 9

# bus name -> identifier, in the order of registration
agents = {}
received_secrets = []
settings = {'activation_delay_ms': 200}
# answers held back, as functions that send them
held = []


def _objects():
    return dbusmock.mockobject.objects


def _manager():
    return dbusmock.get_object(stock.MANAGER_OBJ)


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='s', out_signature='', sender_keyword='sender')
def _register(self, identifier, sender=None):
    self.log(f'Register "{identifier}" from {sender}')
    self.call_log.append((int(time.time()), 'Register', [identifier, sender]))
    agents[str(sender)] = str(identifier)


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='su', out_signature='', sender_keyword='sender')
def _register_caps(self, identifier, _caps, sender=None):
    _register(self, identifier, sender=sender)


@dbus.service.method(AGENT_MANAGER_IFACE, in_signature='', out_signature='', sender_keyword='sender')
def _unregister(self, sender=None):
    self.log(f'Unregister from {sender}')
    self.call_log.append((int(time.time()), 'Unregister', [sender]))
    agents.pop(str(sender), None)


@dbus.service.method(stock.SETTINGS_IFACE, in_signature='', out_signature='ao', async_callbacks=('reply', 'error'))
def _held_list_connections(self, reply=None, error=None):
    self.log('ListConnections (held)')
    self.call_log.append((int(time.time()), 'ListConnections', []))
    held.append(lambda: reply(self.Get(stock.SETTINGS_IFACE, 'Connections')))


@dbus.service.method(stock.MANAGER_IFACE, in_signature='ooo', out_signature='o', async_callbacks=('reply', 'error'))
def _held_activate(self, conn, dev, specific, reply=None, error=None):
    self.log(f'ActivateConnection "{conn}" (held)')
    self.call_log.append((int(time.time()), 'ActivateConnection', [conn, dev, specific]))
    try:
        path = _activate(self, conn, dev, specific)
    except dbus.exceptions.DBusException as e:
        held.append(lambda: error(e))
        return
    held.append(lambda: reply(path))


def _hold(obj_path, iface, name, fn):
    # Only what comes over the bus is held; the template's own calls are not.
    methods = dbusmock.get_object(obj_path).methods[iface]
    in_sig, out_sig, code, _ = methods[name]
    methods[name] = (in_sig, out_sig, code, fn)


def load(mock, parameters):
    stock.load(mock, parameters)
    if 'activation_delay_ms' in parameters:
        settings['activation_delay_ms'] = int(parameters['activation_delay_ms'])
    mock.AddObject(AGENT_MANAGER_OBJ, AGENT_MANAGER_IFACE, {}, [])
    am = dbusmock.get_object(AGENT_MANAGER_OBJ)
    for name, fn in (('Register', _register), ('RegisterWithCapabilities', _register_caps),
                     ('Unregister', _unregister)):
        am.methods[AGENT_MANAGER_IFACE][name] = (fn._dbus_in_signature, '', fn, fn)

    mgr = _manager()
    mgr.korrin_activate = _activate
    mgr.korrin_deactivate = _deactivate
    mgr.AddMethod(stock.MANAGER_IFACE, 'ActivateConnection', 'ooo', 'o',
                  'ret = self.korrin_activate(self, args[0], args[1], args[2])')
    mgr.AddMethod(stock.MANAGER_IFACE, 'DeactivateConnection', 'o', '',
                  'self.korrin_deactivate(self, args[0])')

    hold = [str(m) for m in parameters.get('hold', [])]
    if 'ListConnections' in hold:
        _hold(stock.SETTINGS_OBJ, stock.SETTINGS_IFACE, 'ListConnections', _held_list_connections)
    if 'ActivateConnection' in hold:
        _hold(stock.MANAGER_OBJ, stock.MANAGER_IFACE, 'ActivateConnection', _held_activate)


def _active_paths():
    return list(_manager().Get(stock.MANAGER_IFACE, 'ActiveConnections'))


def _activate(mgr, conn, dev, _specific):
    if str(conn) not in [str(c) for c in dbusmock.get_object(stock.SETTINGS_OBJ).ListConnections()]:
        raise dbus.exceptions.DBusException(f'Connection {conn} is not known',
                                            name=stock.MANAGER_IFACE + '.UnknownConnection')
    count = 0
    while f'/org/freedesktop/NetworkManager/ActiveConnection/{count}' in _objects():
        count += 1
    devices = [] if str(dev) == '/' else [dev]
    if not devices:
        devices = [d for d in mgr.GetDevices()][:1]
    path = stock.AddActiveConnection(mgr, devices, conn, '/', str(count), dbus.UInt32(ACTIVATING))
    active = dbusmock.get_object(path)
    active.AddProperty(stock.ACTIVE_CONNECTION_IFACE, 'Ip4Config', dbus.ObjectPath('/'))

    profile = dbusmock.get_object(conn).settings
    kind = str(profile['connection']['type'])
    flags = int(profile.get(kind, {}).get('password-flags', 0))
    if kind in ('gsm', 'cdma', 'pppoe') and flags & 3:
        _ask_agent(path, conn, kind)
    else:
        _schedule_up(path)
    return dbus.ObjectPath(path)


def _schedule_up(path):
    delay = settings['activation_delay_ms']
    if delay < 0:
        return

    def up():
        _set_state(path, ACTIVATED, 0)
        return False
    GLib.timeout_add(delay, up)


def _ask_agent(path, conn, setting):
    if not agents:
        _set_state(path, DEACTIVATED, REASON_NO_SECRETS)
        return
    agent = list(agents)[-1]

    def got(secrets):
        received_secrets.append(secrets)
        _schedule_up(path)

    def failed(_error):
        _set_state(path, DEACTIVATED, REASON_NO_SECRETS)

    _get_secrets(agent, conn, setting, 1, got, failed)


def _get_secrets(agent, conn, setting, flags, reply, error):
    profile = dbusmock.get_object(conn)
    _manager().connection.call_async(
        agent, AGENT_OBJ, AGENT_IFACE, 'GetSecrets', 'a{sa{sv}}osasu',
        (profile.ConnectionGetSettings(profile), dbus.ObjectPath(conn), setting, [], dbus.UInt32(flags)),
        reply, error)


def _set_state(path, state, reason, devices_follow=True):
    if path not in _objects():
        return
    active = dbusmock.get_object(path)
    active.Set(stock.ACTIVE_CONNECTION_IFACE, 'State', dbus.UInt32(state))
    if state == ACTIVATED:
        ip4 = path.replace('ActiveConnection', 'IP4Config')
        if ip4 not in _objects():
            _manager().AddObject(ip4, IP4_IFACE, {
                'AddressData': dbus.Array([{'address': dbus.String('10.64.12.7', variant_level=1),
                                            'prefix': dbus.UInt32(32, variant_level=1)}], signature='a{sv}'),
            }, [])
        active.Set(stock.ACTIVE_CONNECTION_IFACE, 'Ip4Config', dbus.ObjectPath(ip4))
    active.EmitSignal(stock.ACTIVE_CONNECTION_IFACE, 'StateChanged', 'uu', [dbus.UInt32(state), dbus.UInt32(reason)])
    if state == DEACTIVATED:
        mgr = _manager()
        remaining = [p for p in _active_paths() if str(p) != path]
        stock.SetProperty(mgr, stock.MANAGER_OBJ, stock.MANAGER_IFACE, 'ActiveConnections',
                          dbus.Array(remaining, signature='o'))
        if devices_follow:
            for dev in active.Get(stock.ACTIVE_CONNECTION_IFACE, 'Devices'):
                stock.SetDeviceDisconnected(mgr, dev)
        mgr.object_manager_emit_removed(path)
        mgr.RemoveObject(path)


def _deactivate(_mgr, path):
    if str(path) not in [str(p) for p in _active_paths()]:
        raise dbus.exceptions.DBusException('The connection was not active.',
                                            name=stock.MANAGER_IFACE + '.ConnectionNotActive')
    _set_state(str(path), DEACTIVATING, REASON_USER_DISCONNECTED)
    _set_state(str(path), DEACTIVATED, REASON_USER_DISCONNECTED)


@dbus.service.method(MOCK_IFACE, in_signature='sssu', out_signature='s')
def AddDialProfile(_self, conn_id, kind, username, password_flags):
    '''A connection profile of type gsm, cdma or pppoe. password_flags: 0
    the profile holds its password; 1 an agent owns it; 2 never saved.'''
    profile = {
        'connection': {'id': conn_id, 'type': kind, 'uuid': str(uuid.uuid4()), 'autoconnect': False},
        kind: {'username': username, 'password-flags': dbus.UInt32(password_flags)},
    }
    if kind == 'pppoe':
        profile['802-3-ethernet'] = {}
    settings_obj = dbusmock.get_object(stock.SETTINGS_OBJ)
    return stock.SettingsAddConnection(settings_obj, profile)


@dbus.service.method(MOCK_IFACE, in_signature='suu', out_signature='')
def SetActiveState(_self, path, state, reason):
    _set_state(str(path), int(state), int(reason))


@dbus.service.method(MOCK_IFACE, in_signature='sosu', out_signature='a{sa{sv}}',
                     async_callbacks=('reply', 'error'))
def RequestSecrets(_self, agent, conn, setting, flags, reply=None, error=None):
    '''Asks the agent at bus name `agent` for the secrets, as NetworkManager
    does, without blocking the mock while it answers.'''
    def got(secrets):
        received_secrets.append(secrets)
        reply(secrets)
    _get_secrets(str(agent), conn, str(setting), flags, got, error)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='aa{sa{sv}}')
def GetReceivedSecrets(_self):
    return dbus.Array(received_secrets, signature='a{sa{sv}}')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def GetAgents(_self):
    return dbus.Array(list(agents), signature='s')


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def HeldCalls(_self):
    return dbus.UInt32(len(held))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def ReleaseCalls(_self):
    count = len(held)
    while held:
        held.pop(0)()
    return dbus.UInt32(count)


def _device_state(device, state, reason):
    dev = dbusmock.get_object(str(device))
    old = dev.Get(stock.DEVICE_IFACE, 'State')
    dev.Set(stock.DEVICE_IFACE, 'State', dbus.UInt32(state))
    dev.Set(stock.DEVICE_IFACE, 'StateReason', (dbus.UInt32(state), dbus.UInt32(reason)))
    dev.EmitSignal(stock.DEVICE_IFACE, 'StateChanged', 'uuu',
                   [dbus.UInt32(state), dbus.UInt32(old), dbus.UInt32(reason)])


@dbus.service.method(MOCK_IFACE, in_signature='suu', out_signature='')
def SetDeviceState(_self, device, state, reason):
    _device_state(device, int(state), int(reason))


@dbus.service.method(MOCK_IFACE, in_signature='suub', out_signature='')
def FailActivation(_self, path, device_reason, active_reason, device_first):
    path = str(path)
    devices = [str(d) for d in dbusmock.get_object(path).Get(stock.ACTIVE_CONNECTION_IFACE, 'Devices')]
    steps = [lambda: [_device_state(d, DEVICE_FAILED, int(device_reason)) for d in devices],
             lambda: _set_state(path, DEACTIVATED, int(active_reason), devices_follow=False)]
    if not device_first:
        steps.reverse()
    for step in steps:
        step()
    # NetworkManager moves a failed device on to disconnected, saying no more.
    for d in devices:
        _device_state(d, DEVICE_DISCONNECTED, 0)


def _renumber_profiles():
    # NetworkManager numbers its objects anew when it starts; here each
    # profile is added again behind the others, so none keeps its path.
    settings_obj = dbusmock.get_object(stock.SETTINGS_OBJ)
    old = [str(p) for p in settings_obj.Get(stock.SETTINGS_IFACE, 'Connections')]
    moved = {}
    for path in old:
        moved[path] = str(stock.SettingsAddConnection(settings_obj, dbusmock.get_object(path).settings))
    remaining = [dbus.ObjectPath(p) for p in settings_obj.Get(stock.SETTINGS_IFACE, 'Connections') if str(p) not in old]
    settings_obj.Set(stock.SETTINGS_IFACE, 'Connections', dbus.Array(remaining, signature='o'))
    for path in old:
        settings_obj.RemoveObject(path)
    return moved


def _renumber_actives(moved):
    mgr = _manager()
    old = [str(p) for p in _active_paths()]
    count = max([int(p.rsplit('/', 1)[1]) for p in old] + [-1]) + 1
    for path in old:
        active = dbusmock.get_object(path)
        props = active.GetAll(stock.ACTIVE_CONNECTION_IFACE)
        devices = [str(d) for d in props['Devices']]
        new = stock.AddActiveConnection(mgr, devices, moved.get(str(props['Connection']), str(props['Connection'])),
                                        '/', str(count), dbus.UInt32(props['State']))
        count += 1
        dbusmock.get_object(new).AddProperty(stock.ACTIVE_CONNECTION_IFACE, 'Ip4Config', props['Ip4Config'])
        remaining = [p for p in _active_paths() if str(p) != path]
        mgr.Set(stock.MANAGER_IFACE, 'ActiveConnections', dbus.Array(remaining, signature='o'))
        mgr.RemoveObject(path)


@dbus.service.method(MOCK_IFACE, in_signature='ub', out_signature='')
def Restart(_self, gap_ms, keep_lines):
    bus = _manager().connection
    bus.release_name(stock.BUS_NAME)
    if not keep_lines:
        mgr = _manager()
        for path in [str(p) for p in _active_paths()]:
            mgr.RemoveObject(path)
        mgr.Set(stock.MANAGER_IFACE, 'ActiveConnections', dbus.Array([], signature='o'))
    _renumber_actives(_renumber_profiles())

    def back():
        bus.request_name(stock.BUS_NAME, dbus.bus.NAME_FLAG_REPLACE_EXISTING)
        return False
    GLib.timeout_add(int(gap_ms), back)
