#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Ostrel with no tray of either kind (a session bus without a StatusNotifier
# watcher, an X display without an XEmbed tray): the add reports that no tray
# is there, the host runs on, and the icon shows up once a tray starts. There
# a double click gives the order the StatusNotifier path copies.
#   bash tray-none.sh OSTREL-HOST LIBOSTREL
source "$(dirname "$0")/lib.sh"
source "$E2E_HERE/lib-session.sh"
OSTREL_HOST=$1 OSTREL_LIB=$2
e2e_require Xvfb openbox xprop xdotool xwininfo trayer dbus-daemon dbus-send
e2e_setup
e2e_start_x
e2e_start_session_bus

ostrel_form "$E2E_DIR/none.ostrel" "No tray yet"
ostrel_run "$OSTREL_HOST" "$OSTREL_LIB" "$E2E_DIR/none.ostrel"
check "the add reports that no notification area is running" \
    'wait_for "grep -q \"no notification area is running\" \"$HOST_ERR\"" 10'
check "ostrel-host runs on" 'kill -0 "$HOST_PID"'

E2E_MARK=$E2E_DIR trayer --edge bottom --align right --widthtype request --height 32 --SetDockType true \
    >"$E2E_DIR/trayer.log" 2>&1 &
wait_for 'xdotool search --name "^panel$"' 15 || fail "trayer did not start: $(cat "$E2E_DIR/trayer.log")"
panel=$(xdotool search --name '^panel$' | head -n1)
icon_in_panel() { xwininfo -tree -id "$panel" | grep -m1 '"ostrel-host": ("ostrel-host"'; }
check "the icon appears in the tray that started later" 'wait_for icon_in_panel 20'

if line=$(icon_in_panel); then
    # "  0x...  "ostrel-host": (...)  WxH+x+y  +X+Y": the last is the absolute place.
    read -r w h x y < <(sed -E 's/.* ([0-9]+)x([0-9]+)\+-?[0-9]+\+-?[0-9]+ +\+(-?[0-9]+)\+(-?[0-9]+).*/\1 \2 \3 \4/' <<<"$line")
    xdotool mousemove --sync $((x + w / 2)) $((y + h / 2))
    xdotool click --repeat 2 --delay 80 1
    check "a double click on the XEmbed tray: down, up, double click, up" \
        'wait_for "host_events | grep -v MouseMove | tr \"\\n\" \";\" | grep -qx \"cOstrel1 MouseDown Button=1, Id=0;cOstrel1 MouseUp Button=1, Id=0;cOstrel1 MouseDblClick Button=1, Id=0;cOstrel1 MouseUp Button=1, Id=0;\"" 10'
    host_events | sed 's/^/  /'
fi

e2e_finish
