#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Ostrel on a StatusNotifier tray: a watcher on a private session bus and no
# XEmbed tray. The icon registers as an item whose properties carry the tip
# and the icon; Activate and ContextMenu, called as a tray calls them, reach
# the host as clicks, and two quick Activates as a double click.
#   bash tray-sni.sh OSTREL-HOST LIBOSTREL
source "$(dirname "$0")/lib.sh"
source "$E2E_HERE/lib-session.sh"
OSTREL_HOST=$1 OSTREL_LIB=$2
e2e_require Xvfb openbox xprop dbus-daemon dbus-send
/usr/bin/python3 -c 'import dbusmock' 2>/dev/null || { log "SKIP: python3-dbusmock is not installed"; exit 77; }
e2e_setup
e2e_start_x
e2e_start_session_bus
e2e_start_sni_watcher

ostrel_form "$E2E_DIR/sni.ostrel" "Tray kinds"
ostrel_run "$OSTREL_HOST" "$OSTREL_LIB" "$E2E_DIR/sni.ostrel"
wait_for '[ -n "$(sni_items)" ]' 15 || fail "no item registered with the watcher: $(cat "$HOST_ERR")"
item=$(sni_items | head -n1)
log "item: $item"

prop()
{
    dbus-send --session --print-reply --dest="$item" /StatusNotifierItem \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem "string:$1"
}
check "the item's tooltip is the control's tip" 'prop ToolTip | grep -q "string \"Tray kinds\""'
# IconPixmap: an array of (width, height, ARGB bytes); the default icon is 16x16.
check "the item's icon is the control's" \
    'prop IconPixmap | tr -s " \n" " " | grep -q "struct { int32 16 int32 16 array of bytes \[ [0-9a-f]"'
check "the add did not report a missing tray" '! grep -q "no notification area" "$HOST_ERR"'

call() { dbus-send --session --type=method_call --dest="$item" /StatusNotifierItem "org.kde.StatusNotifierItem.$1" int32:10 int32:10; }
events_are() { [ "$(host_events | tr '\n' ';')" = "$1" ]; }

call Activate
check "Activate is a left click" \
    'wait_for "events_are \"cOstrel1 MouseDown Button=1, Id=0;cOstrel1 MouseUp Button=1, Id=0;\"" 10'
call ContextMenu
check "ContextMenu is a right click" \
    'wait_for "host_events | grep -c . | grep -qx 4" 10 && events_are "cOstrel1 MouseDown Button=1, Id=0;cOstrel1 MouseUp Button=1, Id=0;cOstrel1 MouseDown Button=2, Id=0;cOstrel1 MouseUp Button=2, Id=0;"'
# Two quick ones, started side by side so that a busy machine does not space
# them beyond the double-click time (they are alike: their order is of no matter).
call Activate &
call Activate &
wait_for "host_events | grep -c . | grep -qx 8" 10
check "two quick Activates are a double click, as an XEmbed tray gives it" \
    'events_are "cOstrel1 MouseDown Button=1, Id=0;cOstrel1 MouseUp Button=1, Id=0;cOstrel1 MouseDown Button=2, Id=0;cOstrel1 MouseUp Button=2, Id=0;cOstrel1 MouseDown Button=1, Id=0;cOstrel1 MouseUp Button=1, Id=0;cOstrel1 MouseDblClick Button=1, Id=0;cOstrel1 MouseUp Button=1, Id=0;"'
host_events | sed 's/^/  /'
check "no event beyond these" 'stays_false "host_events | grep -c . | grep -vqx 8" 1'
check "ostrel-host is still running" 'kill -0 "$HOST_PID"'

e2e_finish
