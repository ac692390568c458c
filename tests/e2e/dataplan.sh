#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# A data plan on a real interface: in a network namespace of its own, a veth
# named as the fake pppd reports its link carries traffic while korrin is
# connected; at the allowance (1 MB, hangup) korrin hangs up by itself, books
# as usual and tells the user (no notification service here: the box).
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop ip unshare mount
if [ -z "${KORRIN_E2E_NETNS:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { log "SKIP: a network namespace needs root"; exit 77; }
    unshare --net --mount true 2>/dev/null || { log "SKIP: no network namespace can be made here"; exit 77; }
    KORRIN_E2E_NETNS=1 exec unshare --net --mount --propagation private bash "$0" "$@"
fi
# /sys shows this namespace's interfaces only once mounted again in it.
mount -t sysfs sysfs /sys 2>/dev/null || { log "SKIP: sysfs cannot be mounted in the namespace"; exit 77; }
ip link set lo up
ip link add ppp0 type veth peer name e2epeer0 || { log "SKIP: no veth pair can be made"; exit 77; }
ip addr add 10.64.64.64/24 dev ppp0
ip link set e2epeer0 up
ip link set ppp0 up
# Sent without asking who has the address: every datagram leaves by ppp0.
ip neigh replace 10.64.64.99 lladdr 02:00:00:00:00:99 dev ppp0 nud permanent
e2e_setup

write_dial_settings --logged 3 <<'EOF2'
[Data]
allowance=1 MB
atlimit=hangup
EOF2
pppd_script 1 <<'EOF2'
say Using interface ppp0
say local  IP address 10.64.64.64
say remote IP address 10.112.112.112
up
EOF2

e2e_start_x
mark_day
e2e_start_korrin
connect_by_enter
run=$(pppd_runs)
sleep 2
check "connected and nothing booked yet" 'korrin_running && ! ini_get Connection conect && [ ! -e "$PPPD_DIR/$run.signal" ]'
sent_before=$(cat /sys/class/net/ppp0/statistics/tx_bytes)
/usr/bin/python3 - <<'PY'
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for _ in range(1000):
    s.sendto(b"x" * 1400, ("10.64.64.99", 9))
PY
check "more than 1 MB went out through ppp0" \
    '[ $(( $(cat /sys/class/net/ppp0/statistics/tx_bytes) - sent_before )) -gt 1000000 ]'
wait_for '[ -e "$PPPD_DIR/$run.signal" ]' 10 || fail "korrin did not hang up at the allowance"
check "pppd was ended by korrin" 'grep -qx TERM "$PPPD_DIR/$run.signal"'
box=$(window_of "Data allowance used up" 10) || fail "the user was not told the allowance is used up"
check "the box says so" '[ -n "$box" ]'
check_one_unit_booked
check "korrin keeps running" korrin_running

e2e_finish
