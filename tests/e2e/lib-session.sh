# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Desktop sessions beyond Xvfb with openbox, for the scenarios that need them:
# a private session bus, a StatusNotifier watcher on it, a headless Wayland
# compositor (weston) with or without XWayland, and ostrel-host's forms.
# Sourced after lib.sh; every process carries E2E_MARK, so the clean-up ends it.

# Starts a session bus of the scenario's own and points DBUS_SESSION_BUS_ADDRESS at it.
e2e_start_session_bus()
{
    E2E_MARK=$E2E_DIR dbus-daemon --session --nofork --print-address=1 >"$E2E_DIR/bus.address" 2>"$E2E_DIR/bus.log" &
    wait_for "[ -s '$E2E_DIR/bus.address' ]" 10 || fail "dbus-daemon did not start: $(cat "$E2E_DIR/bus.log")"
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$E2E_DIR/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
}

# bus_has NAME: the name has an owner on the session bus.
bus_has()
{
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# Puts a StatusNotifier watcher on the session bus (python-dbusmock with
# Debian's python3, where its module lives).
e2e_start_sni_watcher()
{
    E2E_MARK=$E2E_DIR /usr/bin/python3 -m dbusmock --template "$E2E_HERE/sni_watcher.py" \
        >"$E2E_DIR/watcher.log" 2>&1 &
    wait_for 'bus_has org.kde.StatusNotifierWatcher' 15 || fail "the watcher did not start: $(cat "$E2E_DIR/watcher.log")"
}

# The bus names of the items registered with the watcher.
sni_items()
{
    dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
        org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems \
        2>/dev/null | sed -n 's/^ *string "\(.*\)"$/\1/p'
}

# Starts weston headless in XDG_RUNTIME_DIR and sets WAYLAND_DISPLAY; with
# --xwayland also DISPLAY, its X server (started at the first X client).
e2e_start_weston()
{
    local xwayland=
    [ "${1:-}" = --xwayland ] && xwayland=--xwayland
    E2E_MARK=$E2E_DIR weston --backend=headless-backend.so --use-pixman --socket=e2e-wayland --idle-time=0 \
        $xwayland >"$E2E_DIR/weston.log" 2>&1 &
    wait_for "[ -S '$XDG_RUNTIME_DIR/e2e-wayland' ]" 20 || fail "weston did not start: $(cat "$E2E_DIR/weston.log")"
    export WAYLAND_DISPLAY=e2e-wayland
    log "wayland display $WAYLAND_DISPLAY"
    if [ -n "$xwayland" ]; then
        wait_for "grep -q 'xserver listening on display' '$E2E_DIR/weston.log'" 20 \
            || fail "weston offers no X display: $(cat "$E2E_DIR/weston.log")"
        DISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$E2E_DIR/weston.log" | head -n1)
        export DISPLAY
        wait_for 'xprop -root >/dev/null' 20 || fail "XWayland on $DISPLAY does not answer"
        log "XWayland display $DISPLAY"
    fi
}

# ostrel_form FILE TIP: a saved form with one control shown in the tray,
# its tip TIP and its own default icon.
ostrel_form()
{
    cat >"$1" <<JSON
{"format": "ostrel-form", "version": 1, "controls": [
  {"name": "cOstrel1", "class": "{2D345CA2-4746-4DCB-A5A5-68BC7FDC0FF0}", "left": 0, "top": 0,
   "width": 510, "height": 510,
   "properties": {"InTray": {"type": "Boolean", "value": true}, "TrayTip": {"type": "String", "value": "$2"}}}]}
JSON
}

# ostrel_run HOST LIBRARY FORM: registers the library, runs the form; HOST_OUT
# and HOST_ERR hold what ostrel-host prints.
ostrel_run()
{
    HOST_OUT=$E2E_DIR/host.out HOST_ERR=$E2E_DIR/host.err
    "$1" --register "$2" >/dev/null || fail "the library $2 could not be registered"
    E2E_MARK=$E2E_DIR "$1" --run "$3" >"$HOST_OUT" 2>"$HOST_ERR" &
    HOST_PID=$!
    wait_for "grep -q '^running:' '$HOST_OUT'" 20 || fail "ostrel-host did not run the form: $(cat "$HOST_ERR")"
}

# The control's events so far, one per line, without the "event: " prefix.
host_events() { sed -n 's/^event: //p' "$HOST_OUT"; }
