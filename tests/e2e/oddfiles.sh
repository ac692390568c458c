#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Odd files where korrin keeps its own: a pipe as settings.ini, then a sealed
# password whose key is a pipe. korrin comes up at once each time, says what
# is wrong in a "Warning" box, keeps running, and cannot be dumped.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop
e2e_setup

KEY=$XDG_DATA_HOME/kandrel/secret.key
mkfifo "$SETTINGS"
e2e_start_x

# answer_warning: the one "Warning" box is up; Enter closes it.
answer_warning()
{
    local box
    box=$(window_of Warning 10) || fail "no \"Warning\" box ($1)"
    check "$1: the main window is up as well" 'is_visible Veltamo'
    focus "$box"
    press "$box" Return
    wait_for '! is_visible Warning' 5 || fail "the Warning box did not close on Enter ($1)"
}

t0=$(now_ms)
e2e_start_korrin
log "main window after $(($(now_ms) - t0)) ms with a pipe as settings.ini"
check "core dumps are off" 'grep -Eq "^Max core file size +0 +0 " /proc/$KORRIN_PID/limits'
answer_warning "pipe as settings.ini"
check "korrin is still running" 'korrin_running'
check "the pipe is left where it was until settings are saved" '[ -p "$SETTINGS" ]'
focus "$MAIN_WIN"
press "$MAIN_WIN" Escape
wait_for '! korrin_running' 5 || fail "Escape did not end korrin"
wait "$KORRIN_PID"

# A password sealed under a key that is now a pipe: it cannot be opened, and
# the user is told instead of finding it empty.
rm -f "$SETTINGS"
write_settings <<'INI'
[Connection]
entrynam=e2epeer
login=alice
passw=enc1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA
INI
mkdir -p "$(dirname "$KEY")"
mkfifo "$KEY"
t0=$(now_ms)
e2e_start_korrin
log "main window after $(($(now_ms) - t0)) ms with a pipe as secret.key"
answer_warning "pipe as secret.key"
check "korrin is still running" 'korrin_running'
check "the key pipe is not replaced by reading" '[ -p "$KEY" ]'
focus "$MAIN_WIN"
press "$MAIN_WIN" Escape
wait_for '! korrin_running' 5 || fail "Escape did not end korrin"
wait "$KORRIN_PID"

e2e_finish
