#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# A NetworkManager line korrin leaves up: closing the main window while
# connected leaves the profile active and the row "left running"; the next
# start asks about it, and Disconnect deactivates that active connection
# alone, not another profile's that is up beside it. NetworkManager is
# python3-dbusmock's on a private system bus.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop dbus-daemon dbus-send sqlite3
/usr/bin/python3 -c 'import dbusmock' 2>/dev/null || { log "SKIP: python3-dbusmock is not installed"; exit 77; }
e2e_setup

PROFILE='Travel SIM'
# Three-minute units: the connection does not end by itself here.
write_dial_settings --entry "$PROFILE" 3 </dev/null
HISTORY=$XDG_DATA_HOME/kandrel/history.sqlite
QUESTION="Connection still up"

start_nm_mock
nm /org/freedesktop org.freedesktop.DBus.Mock.AddDialProfile string:"$PROFILE" string:gsm string:alice uint32:0 >/dev/null \
    || fail "no profile in the mock"
other=$(nm /org/freedesktop org.freedesktop.DBus.Mock.AddDialProfile string:"Home DSL" string:pppoe string:bob uint32:0 \
    | sed -n 's/.*string "\(.*\)"/\1/p') || fail "no second profile in the mock"

nm_log() { grep -qF "$1" "$E2E_DIR/nm.log"; }
# The active connections' paths, one a line.
actives()
{
    nm /org/freedesktop/NetworkManager org.freedesktop.DBus.Properties.Get \
        string:org.freedesktop.NetworkManager string:ActiveConnections | sed -n 's/.*object path "\(.*\)"/\1/p'
}

e2e_start_x
e2e_start_korrin
enter_on_main
wait_for 'nm_log "StateChanged 2 0"' 10 || fail "the line did not come up: $(cat "$E2E_DIR/nm.log")"
wait_for "! is_visible Veltamo" 5 || fail "the main window did not hide while connected"
LINE=$(actives)
[ "$(printf '%s\n' "$LINE" | wc -l)" = 1 ] && [ -n "$LINE" ] || fail "not one active connection: $LINE"
sleep 1

strip=$(strip_window) || fail "no status strip on screen"
xdotool mousemove --window "$strip" 14 11 click --repeat 2 --delay 80 1
MAIN_WIN=$(window_of Veltamo 5) || fail "the main window did not come back"
press "$MAIN_WIN" alt+F4
wait_for '! korrin_running' 5 || fail "closing the main window did not end korrin"
check "closing the main window leaves the profile active" '[ "$(actives)" = "$LINE" ] && ! nm_log DeactivateConnection'
check "no units are booked" '! ini_get Connection conect'
check "the history row says left running, with the profile's active connection" \
    '[ "$(sqlite3 "$HISTORY" "SELECT outcome, dialer, line_active FROM connections")" = "left running|networkmanager|$LINE" ]'
check "and the profile's uuid" '[ -n "$(sqlite3 "$HISTORY" "SELECT line_uuid FROM connections")" ]'

# Another profile's line, up beside it, that korrin never dialled.
nm /org/freedesktop/NetworkManager org.freedesktop.NetworkManager.ActivateConnection \
    objpath:"$other" objpath:/ objpath:/ >/dev/null || fail "the other profile could not be activated"
wait_for '[ "$(actives | wc -l)" = 2 ]' 5 || fail "the other line did not come up"
OTHER_LINE=$(actives | grep -vxF "$LINE")

e2e_start_korrin
q=$(window_of "$QUESTION" 20) || fail "the next start did not ask about the line left up"
focus "$q"
press "$q" Return   # Disconnect, the default button
check "Disconnect deactivates that active connection" \
    'wait_for "nm_log \"DeactivateConnection \\\"$LINE\\\"\"" 5'
check "and no other" '[ "$(grep -c DeactivateConnection "$E2E_DIR/nm.log")" = 1 ] && [ "$(actives)" = "$OTHER_LINE" ]'
check "the row says hung up" \
    'wait_for "[ \"\$(sqlite3 \"$HISTORY\" \"SELECT reason FROM connections\")\" = \"korrin ended with the line up; hung up at the next start\" ]" 5'
check "korrin runs on" korrin_running
stop_korrin

e2e_start_korrin
check "asked once: nothing is asked at the start after (watched for 3 s)" "stays_false 'is_visible \"$QUESTION\"' 3"
stop_korrin

e2e_finish
