#!/bin/sh

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The real NetworkManager for a test, with a system bus of its own, run by
#   unshare -n -m --kill-child=TERM sh realnm.sh FOLDER
# so that it sees only a veth pair of this network namespace and its own
# configuration, state and profiles (FOLDER/profiles), and ends with unshare.
# Not a PID namespace of its own: NetworkManager asks the bus for a caller's
# pid, and would refuse a test it could not see.
# FOLDER/bus is the bus's socket, FOLDER/nm.log NetworkManager's log; a file
# FOLDER/restart makes NetworkManager end and start again, as a restart by
# its service manager does, leaving the lines it has up.
set -eu
d=$1
here=$(dirname "$0")

mount --make-rprivate /
# Read-only sysfs of this namespace: NetworkManager then does without udev,
# which does not run here, instead of waiting for it.
mount -t sysfs -o ro sysfs /sys
mount -t tmpfs tmpfs /run
mkdir -p /run/NetworkManager /run/lock "$d/etc/system-connections" "$d/lib"
cat > "$d/etc/NetworkManager.conf" <<EOC
[main]
plugins=keyfile
auth-polkit=false
no-auto-default=*
dhcp=internal
[logging]
level=DEBUG
EOC
for p in "$d"/profiles/*; do
    [ -e "$p" ] || continue
    install -m 600 "$p" "$d/etc/system-connections/"
done
mount --bind "$d/etc" /etc/NetworkManager
mount --bind "$d/lib" /var/lib/NetworkManager

ip link set lo up
ip link add wan0 type veth peer name wan1
ip link set wan1 up

nm=
bus=
trap 'kill $nm $bus 2>/dev/null; wait; exit 0' TERM INT
dbus-daemon --config-file="$here/system-bus.conf" --address="unix:path=$d/bus.tmp" --nofork --nopidfile &
bus=$!
while [ ! -S "$d/bus.tmp" ]; do sleep 0.05; done
# The test takes the bus once it is there whole.
ln "$d/bus.tmp" "$d/bus"

start_nm()
{
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$d/bus.tmp" /usr/sbin/NetworkManager --debug >>"$d/nm.log" 2>&1 &
    nm=$!
}
start_nm
while :; do
    if [ -e "$d/restart" ]; then
        rm -f "$d/restart"
        kill -TERM "$nm"
        wait "$nm" || true
        echo "=== restarted" >>"$d/nm.log"
        start_nm
    fi
    sleep 0.1
done
