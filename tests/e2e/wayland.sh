#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# korrin on a Wayland session (weston headless), where Qt would pick its
# Wayland plugin. With XWayland there and no QT_QPA_PLATFORM of the user's,
# korrin runs as an X client: its windows, the status strip too, are on the
# X display. A user's QT_QPA_PLATFORM wins; without an X display, or with one
# that does not answer, korrin runs as a Wayland client and notes that it
# told the user the strip cannot be kept on top. Keep-above and skip-taskbar
# are checked under Xvfb with openbox, which honours them (strip.sh, status_x11).
source "$(dirname "$0")/lib.sh"
source "$E2E_HERE/lib-session.sh"
e2e_require weston Xwayland xdotool xprop
e2e_setup
unset QT_QPA_PLATFORM
write_dial_settings 1 </dev/null
e2e_start_weston --xwayland
xwayland_display=$DISPLAY

told() { ini_is Desktop StripNotOnTopTold 1; }

# run_korrin: starts korrin with the environment as it is now.
run_korrin()
{
    E2E_MARK=$E2E_DIR FAKE_PPPD_DIR=$PPPD_DIR "$E2E_KORRIN" >>"$E2E_DIR/korrin.log" 2>&1 &
    KORRIN_PID=$!
}

log "-- WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=$DISPLAY, no QT_QPA_PLATFORM"
run_korrin
check "the main window is on the XWayland display" 'wait_for "visible_window Veltamo" 30'
# weston's window manager keeps _NET_WM_STATE to itself: what the strip asks
# for cannot be read back here.
check "so is the status strip" 'wait_for strip_window 10'
check "nothing to tell the user" '! told'
stop_korrin

# Runs korrin as a Wayland client; it must stay up, tell the user and show nothing on X.
runs_on_wayland()
{
    write_dial_settings 1 </dev/null  # forgets that the user was told
    run_korrin
    check "$1: korrin notes that it told the user" 'wait_for told 30'
    check "$1: korrin keeps running" 'stays_false "! korrin_running" 2'
    check "$1: no window of korrin's on the X display" '! DISPLAY=$xwayland_display visible_window Veltamo'
    stop_korrin
}

log "-- the user's QT_QPA_PLATFORM=wayland"
QT_QPA_PLATFORM=wayland runs_on_wayland "QT_QPA_PLATFORM=wayland"

log "-- no X display"
unset DISPLAY
runs_on_wayland "no DISPLAY"

log "-- an X display that does not answer"
dead=:$((1000 + RANDOM % 1000))
while [ -e "/tmp/.X${dead#:}-lock" ]; do dead=:$((${dead#:} + 1)); done
DISPLAY=$dead runs_on_wayland "DISPLAY=$dead"

e2e_finish
