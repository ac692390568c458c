#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# A whole connection through NetworkManager, as a user with a mobile broadband
# profile makes it: Enter dials the profile named in the options (no dialer
# chosen: auto finds it), NetworkManager asks korrin's secret agent for the
# password, the line comes up, and 30 seconds planned end by themselves 20
# seconds early with the profile deactivated; the unit is booked and logged.
# NetworkManager is python3-dbusmock's on a private system bus; every message
# on that bus and on a private session bus is recorded, and the password may
# appear in one only: korrin's answer to NetworkManager. It is slow to list
# its profiles: Connect dials nothing until it has said the profile is
# there, and the windows go on meanwhile.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop dbus-daemon dbus-send dbus-monitor
/usr/bin/python3 -c 'import dbusmock' 2>/dev/null || { log "SKIP: python3-dbusmock is not installed"; exit 77; }
e2e_setup

PROFILE='Travel SIM'
password='open sesame 42'
write_dial_settings --entry "$PROFILE" --password "$password" --logged 0.5 </dev/null

# A private bus of the given kind at $E2E_DIR/NAME.bus, its traffic recorded
# in $E2E_DIR/NAME.monitor.
start_bus()
{
    local kind=$1 name=$2 config=()
    [ "$kind" = system ] && config=(--config-file="$E2E_HERE/../dial/system-bus.conf") || config=(--session)
    E2E_MARK=$E2E_DIR dbus-daemon "${config[@]}" --nofork --nopidfile \
        --address="unix:path=$E2E_DIR/$name.bus" >"$E2E_DIR/$name.log" 2>&1 &
    wait_for '[ -S "$E2E_DIR/$name.bus" ]' 10 || fail "the $name bus did not start: $(cat "$E2E_DIR/$name.log")"
    E2E_MARK=$E2E_DIR dbus-monitor --address "unix:path=$E2E_DIR/$name.bus" >"$E2E_DIR/$name.monitor" 2>&1 &
    wait_for 'grep -q NameAcquired "$E2E_DIR/$name.monitor"' 10 || fail "the $name bus is not monitored"
}
start_bus system system
start_bus session session
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$E2E_DIR/system.bus
export DBUS_SESSION_BUS_ADDRESS=unix:path=$E2E_DIR/session.bus

E2E_MARK=$E2E_DIR /usr/bin/python3 -m dbusmock --system --template "$E2E_HERE/../dial/nm_template.py" \
    -l "$E2E_DIR/nm.log" -p '{"hold": ["ListConnections"]}' >"$E2E_DIR/dbusmock.log" 2>&1 &
wait_for 'dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.NetworkManager | grep -q "boolean true"' 15 \
    || fail "the NetworkManager mock did not start: $(cat "$E2E_DIR/dbusmock.log")"
nm /org/freedesktop org.freedesktop.DBus.Mock.AddEthernetDevice string:wwan0 string:ppp0 int32:30 >/dev/null \
    || fail "no modem for the mock"
# The profile leaves its password to an agent, as one that asks every time does.
nm /org/freedesktop org.freedesktop.DBus.Mock.AddDialProfile string:"$PROFILE" string:gsm string:alice uint32:1 >/dev/null \
    || fail "no profile in the mock"

e2e_start_x
e2e_start_korrin
mark_day
enter_on_main

# The profiles are listed once NetworkManager is told to answer. Connect
# asks first whether the entry name names a connection at all, and dials
# nothing until NetworkManager has said so.
unanswered() { nm /org/freedesktop org.freedesktop.DBus.Mock.HeldCalls | grep -q "uint32 1"; }
nm_log() { grep -qF "$1" "$E2E_DIR/nm.log"; }
wait_for unanswered 10 || fail "korrin did not ask NetworkManager which profiles it holds: $(cat "$E2E_DIR/nm.log")"
check "nothing is dialled before NetworkManager has answered" \
    'stays_false "nm_log ActivateConnection || pppd_started || anything_started" 1.5'
check "... and the main window stays" 'is_visible Veltamo'
nm /org/freedesktop org.freedesktop.DBus.Mock.ReleaseCalls >/dev/null || fail "the profiles could not be released"

# The dial looks the profile up on its own; until NetworkManager answers,
# korrin must not be waiting for it.
wait_for unanswered 10 || fail "the dial did not ask NetworkManager for its profiles: $(cat "$E2E_DIR/nm.log")"
# (Within 3 s: a korrin that waited for the answer would give up after 5.)
check "the windows go on while NetworkManager has not answered: the main window hides" \
    'wait_for "! is_visible Veltamo" 3'
check "... and NetworkManager has still not answered" unanswered
nm /org/freedesktop org.freedesktop.DBus.Mock.ReleaseCalls >/dev/null || fail "the profiles could not be released"

wait_for 'nm_log "ActivateConnection \"/org/freedesktop/NetworkManager/Settings/0\""' 10 \
    || fail "NetworkManager was not asked to activate the profile: $(cat "$E2E_DIR/nm.log")"
activated_at=$(now_ms)
check "the agent registered with NetworkManager" 'nm_log "Register "'
check "the line came up" 'wait_for "nm_log \"StateChanged 2 0\"" 5'
check "pppd was not started" '! pppd_started'
check "the main window hides while connected" 'wait_for "! is_visible Veltamo" 5'
check "the agent left once the line was up" 'wait_for "nm_log Unregister" 5'
# The strip's tooltip names the line; a picture of it for the documentation.
if strip=$(strip_window); then
    eval "$(xdotool getwindowgeometry --shell "$strip")"
    xdotool windowactivate "$strip" 2>/dev/null
    xdotool mousemove $((X + WIDTH / 2 - 4)) $((Y + HEIGHT - 6)) sleep 0.3 mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 5))
    sleep 2
    screenshot "$E2E_DIR/connected.png"
    xdotool mousemove 600 600
fi

# Planned 30 s; the hang-up comes with 20 s left, about 10 s after the dial.
wait_for 'nm_log "DeactivateConnection \"/org/freedesktop/NetworkManager/ActiveConnection/0\""' 30 \
    || fail "the profile was not deactivated within 30 s"
lasted=$((($(now_ms) - activated_at) / 1000))
log "the connection lasted ${lasted}s"
check "it ended 20 s before the planned 30 s (after 7..14 s)" '[ "$lasted" -ge 7 ] && [ "$lasted" -le 14 ]'
check "the profile is no longer active" 'wait_for "nm_log \"StateChanged 4 2\"" 5'

check_one_unit_booked
check "korrin keeps running after the connection ends" korrin_running
check "NetworkManager was asked once" '[ "$(grep -cF "ActivateConnection " "$E2E_DIR/nm.log")" -eq 1 ]'

# What crossed the buses. The monitors are stopped first: asking the mock
# what it received puts the password on the bus once more.
sleep 0.5
for m in $(e2e_marked_pids); do
    [ "$(cat "/proc/$m/comm" 2>/dev/null)" = dbus-monitor ] && kill "$m"
done
# monitor_messages FILE: the messages that name the password, one per line,
# each as its first line (kind, sender, destination).
messages_with_password()
{
    awk -v pw="$password" '
        /^[^ \t]/ { if (msg != "" && index(msg, pw)) print head; head = $0; msg = $0; next }
        { msg = msg "\n" $0 }
        END { if (msg != "" && index(msg, pw)) print head }' "$1"
}
on_system=$(messages_with_password "$E2E_DIR/system.monitor")
log "messages with the password on the system bus:"
log "$on_system"
nm_owner=$(dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetNameOwner \
    string:org.freedesktop.NetworkManager | sed -n 's/.*string "\(.*\)"/\1/p')
check "the system bus carried the password once" '[ "$(printf "%s\n" "$on_system" | grep -c .)" -eq 1 ]'
check "... as an answer to NetworkManager" \
    '[[ "$on_system" == "method return "* ]] && [[ "$on_system" == *"destination=$nm_owner "* ]]'
check "the session bus never carried it" '[ -z "$(messages_with_password "$E2E_DIR/session.monitor")" ]'
check "the session bus was recorded" 'grep -q NameAcquired "$E2E_DIR/session.monitor"'
received=$(nm /org/freedesktop org.freedesktop.DBus.Mock.GetReceivedSecrets | tr -d '\n')
check "NetworkManager got the login" '[[ "$received" =~ \"username\"[^\"]*\"alice\" ]]'
check "NetworkManager got the password" '[[ "$received" == *"\"$password\""* ]]'
check "korrin's output does not show the password" '! grep -qF "$password" "$E2E_DIR/korrin.log"'

e2e_finish
