#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The connection ends by itself while a box of the restrictions window, opened
# from the options, waits for an answer: the box, the restrictions window and
# the options close as if cancelled, and korrin goes on running and answering.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop
e2e_setup

# One-minute units: the connection ends by itself 40 s after the dial. The
# clear password carries a Latin-1 byte, which must reach pppd unchanged.
write_dial_settings 1 </dev/null
sed -i 's/^passw=.*/passw=p\xe4ss/' "$SETTINGS"

e2e_start_x
e2e_start_korrin
wait_for strip_window 10 || fail "no status strip on screen"
strip=$(strip_window)
connect_by_enter
run=$(pppd_runs)
check "the password reaches pppd byte for byte" 'cmp -s <(printf "p\xe4ss") "$PPPD_DIR/$run.password"'
wait_for '! is_visible Veltamo' 5 || fail "the main window did not hide while connected"

# Back to the main window (double click on the strip's picture), then
# Options, its Logging tab, Set Restrictions, and OK with nothing typed.
xdotool mousemove --window "$strip" 14 11 click --repeat 2 --delay 80 1
MAIN_WIN=$(window_of Veltamo 5) || fail "the main window did not come back"
open_options
click "$OPT_WIN" 97 16 # the Logging tab
click "$OPT_WIN" 189 160 # Set Restrictions
res=$(window_of "Usage Restrictions" 10) || fail "Set Restrictions did not open its window"
focus "$res"
click "$res" 88 204
box=$(window_of Error 10) || fail "OK with nothing typed did not bring up the Error box"
check "the box is up before the connection ends" '! [ -f "$PPPD_DIR/$run.signal" ]'

wait_for '[ -f "$PPPD_DIR/$run.signal" ]' 60 || fail "the connection did not end by itself"
check "korrin keeps running after the connection ends under the box" 'sleep 1; korrin_running'
check "the box is gone" 'wait_for "! is_visible Error" 5'
check "the restrictions window is gone" 'wait_for "! is_visible \"Usage Restrictions\"" 5'
check "the options window is gone" 'wait_for "! is_visible Options" 5'
check "the day's units are booked once" 'wait_for "ini_is Connection conect \" 1\"" 5'
check "no administrator password was set" '! ini_get Restrictions adminpass'
check "the main window stays" 'is_visible Veltamo'

# korrin still answers: the options open again, and Escape closes them.
focus "$MAIN_WIN"
click "$MAIN_WIN" 48 124
check "the options open again" 'opt=$(window_of Options 10)'
press "$opt" Escape
check "and close again" 'wait_for "! is_visible Options" 5'
check "korrin is still running" korrin_running

e2e_finish
