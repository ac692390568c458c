#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# A connection over the day's limit: the "Error" box, nothing dialled or
# started, nothing written, and korrin still not connected afterwards.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop
e2e_setup

write_dial_settings 0.5 <<'INI'
[Restrictions]
unitlimit=0
INI
cp "$SETTINGS" "$E2E_DIR/settings.before"

e2e_start_x
e2e_start_korrin
enter_on_main

err=$(window_of Error 10) || fail "no window titled \"Error\" after Enter"
check "while the box is up: pppd not started" '! pppd_started'
check "while the box is up: neither rasmon.exe nor lights.exe started" '! anything_started'
check "while the box is up: the main window is still shown" 'is_visible Veltamo'

focus "$err"
press "$err" Return
wait_for '! is_visible Error' 5 || fail "the Error box did not close on Enter"
check "after the box: nothing is started (watched for 1.5 s)" 'stays_false "pppd_started || anything_started" 1.5'
check "after the box: the main window is still shown" 'is_visible Veltamo'
check "the settings file is untouched" 'cmp -s "$E2E_DIR/settings.before" "$SETTINGS"'

# Escape is Cancel only while not connected: korrin ends, which it would not
# do had the refused sequence connected after all.
focus "$MAIN_WIN"
press "$MAIN_WIN" Escape
check "Escape ends korrin" 'wait_for "! korrin_running" 5'
wait "$KORRIN_PID"
status=$?
check "korrin ended with status 0" '[ "$status" -eq 0 ]'

e2e_finish
