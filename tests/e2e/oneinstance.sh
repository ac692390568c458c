#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# One korrin a session. A second plain start brings the running one's main
# window forward, however it was out of sight (minimised, hidden by the
# strip, under another program's window, hidden while connected), and ends
# with 0; starts at the same moment leave one korrin; a korrin killed with
# SIGKILL does not keep the next from starting; --history, --export-history,
# --usage and --version run beside it, and --history ends with 0 on SIGTERM,
# SIGHUP and SIGINT.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop xmessage
e2e_setup
# 10-minute units: a connection outlasts the scenario.
write_dial_settings 10 </dev/null

e2e_start_x
e2e_start_korrin
wait_for strip_window 10 || fail "no status strip on screen"
strip=$(strip_window)
first=$KORRIN_PID

main_windows() { xdotool search --onlyvisible --name '^Veltamo$' 2>/dev/null | wc -l; }
minimised() { xprop -id "$MAIN_WIN" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
stack() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'; }
# above A B: window A is higher in the stacking order than window B.
above()
{
    local w seen_b=0
    for w in $(stack); do
        [ $((w)) = $(($2)) ] && seen_b=1
        [ $((w)) = $(($1)) ] && [ "$seen_b" = 1 ] && return 0
    done
    return 1
}
# In front: shown, not minimised, with the focus.
in_front() { is_visible Veltamo && ! minimised && [ "$(xdotool getactivewindow)" = "$MAIN_WIN" ]; }

# second_start: a plain korrin while one runs; STATUS, and its output in
# second.out / second.err.
second_start()
{
    E2E_MARK=$E2E_DIR timeout 20 "$E2E_KORRIN" >"$E2E_DIR/second.out" 2>"$E2E_DIR/second.err"
    STATUS=$?
}
# After a second start: it ended with 0 and said nothing, the first runs on
# with its one main window in front.
check_told()
{
    check "$1: the second start ends with 0" '[ "$STATUS" = 0 ]'
    check "$1: it says nothing" '[ ! -s "$E2E_DIR/second.out" ] && [ ! -s "$E2E_DIR/second.err" ]'
    check "$1: the main window comes to the front with the focus" 'wait_for in_front 5'
    check "$1: the first korrin runs on" 'kill -0 "$first"'
    check "$1: one main window" '[ "$(main_windows)" = 1 ]'
}

# What hides the main window, case by case.
E2E_MARK=$E2E_DIR xmessage -geometry 500x300+100+100 "another program" >/dev/null 2>&1 &
other=$(window_of xmessage 10) || fail "xmessage did not appear"

xdotool windowminimize "$MAIN_WIN"
wait_for '! is_visible Veltamo' 5 || fail "the main window could not be minimised"
focus "$other"
second_start
check_told "minimised"

xdotool mousemove --window "$strip" 92 11 click 1  # "Hide the main window"
wait_for '! is_visible Veltamo' 5 || fail "the strip did not hide the main window"
focus "$other"
second_start
check_told "hidden by the strip"

focus "$other"
xdotool windowraise "$other"
wait_for 'above "$other" "$MAIN_WIN"' 5 || fail "the other window did not come above the main window"
second_start
check_told "under another program's window that has the focus"
check "under another program's window: it is now above that window" 'above "$MAIN_WIN" "$other"'
[ -n "${KORRIN_SCREENSHOT_DIR:-}" ] && screenshot "$KORRIN_SCREENSHOT_DIR/second-start.png"

connect_by_enter
wait_for '! is_visible Veltamo' 5 || fail "the main window did not hide on connecting"
focus "$other"
second_start
check_told "while connected"
check "while connected: the connection goes on" '! ls "$PPPD_DIR"/*.signal >/dev/null 2>&1'

# The other modes do their job beside the running korrin.
out=$(E2E_MARK=$E2E_DIR timeout 20 "$E2E_KORRIN" --version)
check "--version beside it: prints the version" '[ $? = 0 ] && [ "$out" = "korrin 1.0" ]'
out=$(E2E_MARK=$E2E_DIR timeout 20 "$E2E_KORRIN" --export-history -)
check "--export-history beside it: the header at least" '[ $? = 0 ] && [[ "$out" == start,end,* ]]'
out=$(E2E_MARK=$E2E_DIR timeout 20 "$E2E_KORRIN" --usage)
check "--usage beside it: the cycle" '[ $? = 0 ] && grep -q "^cycle: " <<<"$out"'

# --history beside it opens its window, and every signal of a session's end
# closes it with status 0.
for sig in TERM HUP INT; do
    E2E_MARK=$E2E_DIR "$E2E_KORRIN" --history >"$E2E_DIR/history.log" 2>&1 &
    hist=$!
    check "--history beside it opens the history window" 'window_of History 20 >/dev/null'
    check "--history beside it leaves one main window" '[ "$(main_windows)" = 1 ]'
    kill -"$sig" "$hist"
    if wait_for "! kill -0 $hist" 10; then
        wait "$hist"
        status=$?
    else
        kill -KILL "$hist"
        status=timeout
    fi
    check "--history ends on SIG$sig with status 0 (got $status)" '[ "$status" = 0 ]'
    check "--history on SIG$sig: its window is gone" 'wait_for "! is_visible History" 5'
done
check "the first korrin still runs" 'kill -0 "$first"'

# Killed outright: its socket stays behind; the next start is the session's.
sockets() { find "$XDG_RUNTIME_DIR" -type s; }
check "the running korrin has its socket in the runtime folder" '[ -n "$(sockets)" ]'
kill -KILL "$first"
wait "$first" 2>/dev/null
wait_for '[ "$(main_windows)" = 0 ]' 10 || fail "the killed korrin's window did not go"
check "the killed korrin left its socket behind" '[ -n "$(sockets)" ]'
e2e_start_korrin
first=$KORRIN_PID
check "after SIGKILL a new start runs" 'sleep 1; kill -0 "$first"'
second_start
check_told "after SIGKILL of the one before"
kill -TERM "$first"
wait "$first"
status=$?
check "SIGTERM ends the main mode with 0 (got $status)" '[ "$status" = 0 ]'

# Starts at the same moment: one korrin, one main window; the others say so
# by ending with 0. Again and again, as a race may be won only sometimes.
for round in 1 2 3 4 5; do
    pids=()
    for n in 1 2 3; do
        E2E_MARK=$E2E_DIR "$E2E_KORRIN" >"$E2E_DIR/race.$round.$n.log" 2>&1 &
        pids+=($!)
    done
    # Watched from the start until one main window and one korrin are left,
    # and a second longer.
    most=0 settled=
    deadline=$(($(now_ms) + 30000))
    while [ "$(now_ms)" -lt "$deadline" ]; do
        windows=$(main_windows)
        [ "$windows" -gt "$most" ] && most=$windows
        alive=0
        for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && alive=$((alive + 1)); done
        if [ "$windows" = 1 ] && [ "$alive" = 1 ]; then
            [ -z "$settled" ] && settled=$(now_ms)
            [ $(($(now_ms) - settled)) -ge 1000 ] && break
        else
            settled=
        fi
        sleep 0.05
    done
    check "round $round: one of three starts runs" '[ "$alive" = 1 ]'
    check "round $round: never a second main window (most at once: $most)" '[ "$most" = 1 ]'
    ended_well=0
    for p in "${pids[@]}"; do
        if kill -0 "$p" 2>/dev/null; then
            KORRIN_PID=$p
        else
            wait "$p" && ended_well=$((ended_well + 1))
        fi
    done
    check "round $round: the two others ended with 0" '[ "$ended_well" = 2 ]'
    stop_korrin
    wait_for '[ "$(main_windows)" = 0 ]' 10 || fail "round $round: korrin did not end"
done

e2e_finish
