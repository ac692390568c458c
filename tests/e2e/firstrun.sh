#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# A first run with no settings at all, on a machine with pppd peers and
# NetworkManager profiles of several kinds: Connect dials nothing and offers
# the connections there are; Escape leaves everything as it was; the one
# picked with the keyboard is stored and dialled. Then, with the settings
# gone again, the options window's "Choose..." offers them too and fills the
# entry name, and Connect dials it at once. NetworkManager is
# python3-dbusmock's on a private system bus; the peers are the scenario's.
# E2E_SHOTS, when set, is a folder the screenshots are copied to.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop dbus-daemon dbus-send import
/usr/bin/python3 -c 'import dbus, dbusmock' 2>/dev/null || { log "SKIP: python3-dbusmock is not installed"; exit 77; }
e2e_setup

# Peers: e2epeer (made by e2e_setup), and a copy an editor left, not offered.
cp "$PEERS_DIR/e2epeer" "$PEERS_DIR/e2epeer~"

start_nm_mock
nm /org/freedesktop org.freedesktop.DBus.Mock.AddDialProfile string:"Travel SIM" string:gsm string:alice uint32:0 >/dev/null \
    || fail "no mobile broadband profile in the mock"
# Kinds the template has no method for go in as NetworkManager takes them.
/usr/bin/python3 - <<'PY' || fail "no VPN and Wi-Fi profiles in the mock"
import dbus
settings = dbus.Interface(
    dbus.SystemBus().get_object('org.freedesktop.NetworkManager', '/org/freedesktop/NetworkManager/Settings'),
    'org.freedesktop.NetworkManager.Settings')
settings.AddConnection({'connection': {'id': 'Office VPN', 'type': 'vpn'},
                        'vpn': {'service-type': 'org.freedesktop.NetworkManager.openvpn'}})
settings.AddConnection({'connection': {'id': 'Home Wi-Fi', 'type': '802-11-wireless'}})
PY
travel_sim=/org/freedesktop/NetworkManager/Settings/0
nm_log() { grep -qF "$1" "$E2E_DIR/nm.log"; }
nothing_dialled() { ! nm_log ActivateConnection && ! pppd_started && ! anything_started; }
chooser() { visible_window "Choose a connection"; }

e2e_start_x
e2e_start_korrin
enter_on_main
CHOOSER=$(window_of "Choose a connection" 10) || fail "Connect did not offer the connections there are"
check "nothing is dialled" 'stays_false "! nothing_dialled" 1'
check "the main window stays" 'is_visible Veltamo'
check "nothing is stored" '[ ! -e "$SETTINGS" ] || ! ini_get Connection entrynam'
# Centred on the main window, frames and all, within a few pixels.
centre() { eval "$(xdotool getwindowgeometry --shell "$1")"; echo $((X + WIDTH / 2)) $((Y + HEIGHT / 2)); }
read -r cx cy <<<"$(centre "$CHOOSER")"
read -r mx my <<<"$(centre "$MAIN_WIN")"
check "the list is centred on the main window" '[ $((cx - mx)) -ge -12 ] && [ $((cx - mx)) -le 12 ] && [ $((cy - my)) -ge -16 ] && [ $((cy - my)) -le 16 ]'
sleep 0.5
screenshot "$E2E_DIR/first-run-choice.png"

press "$CHOOSER" Escape
check "Escape closes the list" 'wait_for "! chooser" 5'
check "... and nothing is dialled" 'stays_false "! nothing_dialled" 1'

# Again; "e2epeer", "Office VPN", "Travel SIM" by name: Down twice and Enter.
enter_on_main
CHOOSER=$(window_of "Choose a connection" 10) || fail "Connect did not offer the connections again"
focus "$CHOOSER"
check "nothing is dialled while the list is open" 'nothing_dialled'
xdotool key Down Down Return
wait_for "nm_log 'ActivateConnection \"$travel_sim\"'" 10 \
    || fail "the profile picked was not dialled: $(cat "$E2E_DIR/nm.log")"
check "the list closes" '! chooser'
check "the name picked is stored" 'ini_is Connection entrynam "Travel SIM"'
check "... with NetworkManager as its dialer" 'ini_is Connection dialer networkmanager'
check "pppd was not started" '! pppd_started'
check "the main window hides while connected" 'wait_for "! is_visible Veltamo" 5'
stop_korrin

# A first run again, this time through the options. The line of the first
# part was left up when korrin ended; a first run has no history of it, or
# the next start would ask about that line before anything else.
rm -f "$SETTINGS" "$XDG_DATA_HOME"/kandrel/history.sqlite*
e2e_start_korrin
open_options
sleep 0.5
screenshot "$E2E_DIR/options-choose.png"
# "Choose..." above the right end of the entry name's field.
click "$OPT_WIN" 301 44
CHOOSER=$(window_of "Choose a connection" 10) || fail "Choose... did not list the connections"
focus "$CHOOSER"
sleep 0.5
screenshot "$E2E_DIR/options-choose-list.png"
press "$CHOOSER" Return
check "the list closes" 'wait_for "! chooser" 5'
check "nothing is stored before the options' OK" '[ ! -e "$SETTINGS" ] || ! ini_get Connection entrynam'
focus "$OPT_WIN"
click "$OPT_WIN" 154 268
wait_for '! is_visible Options' 5 || fail "OK did not close the options window"
check "OK stores the peer picked" 'wait_for "ini_is Connection entrynam e2epeer" 5'
check "... with pppd as its dialer" 'ini_is Connection dialer pppd'
# The Options button keeps the focus, and with it Enter: Connect is clicked.
focus "$MAIN_WIN"
click "$MAIN_WIN" 48 60
wait_for pppd_started 10 || fail "Connect did not dial the peer picked"
check "Connect dialled it at once: no list" '! chooser'
run=$(pppd_runs | head -n1)
check "pppd calls the peer" 'grep -qx call "$PPPD_DIR/$run.args" && grep -qx e2epeer "$PPPD_DIR/$run.args"'
check "NetworkManager was not asked to dial" '[ "$(grep -cF "ActivateConnection " "$E2E_DIR/nm.log")" -eq 1 ]'

if [ -n "${E2E_SHOTS:-}" ]; then
    cp "$E2E_DIR"/first-run-choice.png "$E2E_DIR"/options-choose.png "$E2E_DIR"/options-choose-list.png "$E2E_SHOTS"/
fi
e2e_finish
