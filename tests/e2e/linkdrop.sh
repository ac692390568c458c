#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# A line that comes up and then drops: the user is told and offered Redial
# and Disconnect as notification actions; Redial starts pppd again with the
# same arguments and the same password, and the countdown goes on.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop dbus-daemon dbus-send
/usr/bin/python3 -c 'import dbusmock' 2>/dev/null || { log "SKIP: python3-dbusmock is not installed"; exit 77; }
e2e_setup

write_dial_settings 3 </dev/null
pppd_script 1 <<'EOF2'
say Using interface ppp0
say Connect: ppp0 <--> /dev/ttyS0
say local  IP address 10.64.64.64
say remote IP address 10.112.112.112
up
sleep 2
say Modem hangup
say Connection terminated.
exit 16
EOF2
# The second run stays up.

e2e_start_x
e2e_start_notifications
e2e_start_korrin
connect_by_enter
first=$(pppd_runs)
wait_for 'grep -q "The line is down" "$E2E_DIR/notify.log"' 15 || fail "no notification of the drop: $(cat "$E2E_DIR/notify.log")"
note=$(grep Notify "$E2E_DIR/notify.log" | grep "The line is down")
log "notification: $note"
check "it says when and why" \
    'grep -qE "The line to e2epeer went down at [0-9]{2}:[0-9]{2}:[0-9]{2}: the modem hung up\." <<<"$note"'
check "it offers Redial and Disconnect" 'grep -qF "[\"redial\", \"Redial\", \"disconnect\", \"Disconnect\"]" <<<"$note"'
check "it was the first notification (no failure before it)" '[ "$(grep -c Notify "$E2E_DIR/notify.log")" -eq 1 ]'
check "the countdown goes on: nothing booked yet" '! ini_get Connection conect'

notify_action 1 redial
wait_for '[ "$(pppd_runs | wc -l)" -eq 2 ]' 10 || fail "Redial did not start pppd again"
second=$(pppd_runs | grep -vx "$first")
check "pppd got the same arguments again" 'cmp -s "$PPPD_DIR/$first.args" "$PPPD_DIR/$second.args"'
check "and the same password" 'cmp -s "$PPPD_DIR/$first.password" "$PPPD_DIR/$second.password"'
check "nothing booked by the redial" '! ini_get Connection conect && ! ini_get Logging "uni 1"'
check "rasmon.exe and lights.exe are not started again" \
    '[ "$(started_count rasmon.exe)" -eq 1 ] && [ "$(started_count lights.exe)" -eq 1 ]'
check "the second pppd is still running" 'kill -0 "$second"'
check "korrin keeps running" korrin_running

e2e_finish
