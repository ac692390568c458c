#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Leaving korrin: a line that is up stays up (pppd outlives korrin), but a
# pppd that was asked to hang up and ignores SIGTERM is not left behind. Its
# SIGKILL would come from a timer 5 s after the hang-up; when korrin ends
# first, it comes as korrin ends. Through the strip's menu, as a user
# leaves: Exit, and Disconnect then Exit; and Disconnect then SIGTERM, as at
# a logout.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop
e2e_setup

write_dial_settings 3 </dev/null
# Every fake pppd here ignores SIGTERM.
export FAKE_PPPD_MODE=stubborn

# The strip's picture; a left click on it opens the strip's menu.
IMAGE1="14 11"
menu_open() { [ "$(xdotool search --onlyvisible --class '^korrin$' 2>/dev/null | wc -l)" -gt "$1" ]; }
# strip_menu KEYS...: picks an item of the strip's menu with the keyboard.
strip_menu()
{
    local strip before
    strip=$(strip_window) || fail "no status strip on screen"
    before=$(xdotool search --onlyvisible --class '^korrin$' 2>/dev/null | wc -l)
    xdotool mousemove --window "$strip" $IMAGE1 click 1
    wait_for "menu_open $before" 5 || fail "the strip's menu did not open"
    xdotool key "$@"
}
# The menu ends with Connect, Disconnect, Exit and, past a line, History...;
# Up from the top reaches the last.
EXIT_KEYS=(Up Up Return)
DISCONNECT_KEYS=(Up Up Up Return)

runs_before=
# connect: starts korrin and dials; PPPD holds the new pppd's id.
connect()
{
    runs_before=$(pppd_runs)
    e2e_start_korrin
    focus "$MAIN_WIN"
    press "$MAIN_WIN" Return
    wait_for '[ -n "$(pppd_runs | grep -vxF "$runs_before")" ]' 10 || fail "pppd was not started after Enter"
    PPPD=$(pppd_runs | grep -vxF "$runs_before" | head -n1)
    wait_for "! is_visible Veltamo" 5 || fail "the main window did not hide after the dial"
}
ended() { ! kill -0 "$1" 2>/dev/null; }

e2e_start_x

connect
strip_menu "${EXIT_KEYS[@]}"
wait_for '! korrin_running' 5 || fail "Exit did not end korrin"
check "Exit while dialling leaves pppd running (watched for 1.5 s)" "stays_false 'ended $PPPD' 1.5"
kill -KILL -- "-$PPPD" 2>/dev/null

connect
strip_menu "${DISCONNECT_KEYS[@]}"
hung_up_at=$(now_ms)
check "Disconnect asks pppd to end; this one ignores it" "stays_false 'ended $PPPD' 0.5"
strip_menu "${EXIT_KEYS[@]}"
wait_for '! korrin_running' 5 || fail "Exit did not end korrin"
exited=$(( $(now_ms) - hung_up_at ))
# (Were it past 5 s, the timer would have killed it first: the checks below
# could not tell then.)
log "korrin ended ${exited} ms after the hang-up"
check "the hung-up pppd ended with korrin" "ended $PPPD || wait_for 'ended $PPPD' 0.5"
check "it did not end by SIGTERM: it was killed" '[ ! -f "$PPPD_DIR/$PPPD.signal" ]'
kill -KILL -- "-$PPPD" 2>/dev/null

# Logging out sends korrin SIGTERM: it ends as Exit does.
connect
strip_menu "${DISCONNECT_KEYS[@]}"
check "Disconnect asks pppd to end; this one ignores it" "stays_false 'ended $PPPD' 0.5"
kill -TERM "$KORRIN_PID"
wait_for '! korrin_running' 5 || fail "SIGTERM did not end korrin"
wait "$KORRIN_PID"
status=$?
check "korrin ended by itself on SIGTERM (status 0, not killed by it)" '[ "$status" -eq 0 ]'
check "the hung-up pppd ended with korrin" "ended $PPPD || wait_for 'ended $PPPD' 0.5"
kill -KILL -- "-$PPPD" 2>/dev/null

e2e_finish
