#!/usr/bin/env bash
# korrin on a Wayland session (weston headless). With XWayland there and no
# QT_QPA_PLATFORM of the user's, korrin runs as an X client: its windows are
# on the X display, and the strip asks to be kept above. A user's
# QT_QPA_PLATFORM wins; without an X display, or with one that does not
# answer, korrin runs as a Wayland client and notes that it told the user
# the strip cannot be kept on top. Keep-above itself is checked in strip.sh,
# under a window manager that honours it.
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
stop_korrin()
{
    kill "$KORRIN_PID" 2>/dev/null
    wait "$KORRIN_PID" 2>/dev/null
}

log "-- WAYLAND_DISPLAY=$WAYLAND_DISPLAY DISPLAY=$DISPLAY, no QT_QPA_PLATFORM"
run_korrin
check "the main window is on the XWayland display" 'wait_for "visible_window Veltamo" 30'
check "so is the strip, and it asks to be kept above" \
    'wait_for strip_window 10 && xprop -id "$(strip_window)" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE'
check "and it asks to stay off the taskbar" \
    'xprop -id "$(strip_window)" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR'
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
