#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# A dial that fails before the line comes up (pppd: the modem hung up, status
# 16): the user is told why, the countdown ends, and nothing is booked or
# logged. Told once through a notification service on a private session bus,
# once, with no session bus at all, through a message box.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop import convert dbus-daemon dbus-send
/usr/bin/python3 -c 'import dbusmock' 2>/dev/null || { log "SKIP: python3-dbusmock is not installed"; exit 77; }
e2e_setup

write_settings <<INI
[Connection]
entrynam=e2epeer
login=alice
passw=open sesame
warntim=-
conect=" 2"
dat=$(today)
[Charges]
StdConint=3
RedConint=3
RedOn=0
[Logging]
keeplog=1
dat 1=$(today)
tim 1=09:00:00
uni 1=" 2"
INI
cp "$SETTINGS" "$E2E_DIR/settings.before"
for run in 1 2; do
    pppd_script "$run" <<'EOF2'
say Serial connection established.
say Using interface ppp0
say Connect: ppp0 <--> /dev/ttyS0
sleep 1
say Modem hangup
exit 16
EOF2
done

e2e_start_x
e2e_start_notifications
e2e_start_korrin
idle=$(strip_sum idle)

# 1. Told through the notification service.
connect_by_enter
wait_for 'grep -q "Dialling failed" "$E2E_DIR/notify.log"' 10 || fail "no notification came: $(cat "$E2E_DIR/notify.log")"
log "notification: $(grep Notify "$E2E_DIR/notify.log")"
check "the notification says why" \
    'grep Notify "$E2E_DIR/notify.log" | grep -qF "Could not connect to e2epeer: the modem hung up."'
check "the notification comes from Veltamo" 'grep Notify "$E2E_DIR/notify.log" | grep -qF "\"Veltamo\""'
check "the strip stops at 00:00:00" 'wait_for "[ \"\$(strip_sum stopped)\" = \"$idle\" ]" 5'
check "the strip stays stopped" 'sleep 1.5; [ "$(strip_sum stopped2)" = "$idle" ]'
check "no message box besides the notification" '! is_visible "Dialling failed"'
check "the day's total and the log are as they were" 'cmp -s "$SETTINGS" "$E2E_DIR/settings.before"'
check "korrin keeps running" korrin_running

# 2. No session bus at all: a message box with the same words.
stop_korrin
unset DBUS_SESSION_BUS_ADDRESS
e2e_start_korrin
enter_on_main
box=$(window_of "Dialling failed" 15) || fail "no message box came"
check "the box says why" 'xdotool getwindowname "$box" | grep -qx "Dialling failed"'
screenshot "$E2E_DIR/box.png"
[ -n "${KORRIN_E2E_SHOTS:-}" ] && cp "$E2E_DIR/box.png" "$KORRIN_E2E_SHOTS/dial-failed-box.png"
check "the strip stops at 00:00:00" 'wait_for "[ \"\$(strip_sum stopped3)\" = \"$idle\" ]" 5'
check "the day's total and the log are as they were" 'cmp -s "$SETTINGS" "$E2E_DIR/settings.before"'
check "only the first run notified" '[ "$(grep -c "Dialling failed" "$E2E_DIR/notify.log")" -eq 1 ]'
press "$box" Return
check "the box closes with OK" 'wait_for "! is_visible \"Dialling failed\"" 5'
check "korrin keeps running" korrin_running

e2e_finish
