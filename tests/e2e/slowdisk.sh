#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# On a disk where every sync takes 300 ms, no step a user takes waits for one:
# the options' OK and a connection's booking sync on threads of their own,
# and what they saved is on the disk when korrin ends, also by SIGTERM.
#   bash slowdisk.sh /path/to/korrin /path/to/libslowsync.so
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop
e2e_setup
SHIM=${2:-}
[ -f "$SHIM" ] || fail "no sync shim at \"$SHIM\""

write_dial_settings --logged 0.5 </dev/null
SYNCS=$E2E_DIR/syncs
export SLOWSYNC_LOG=$SYNCS SLOWSYNC_MS=300
E2E_KORRIN_PRELOAD=$SHIM

# What is counted here is saving while korrin runs, not making or opening the
# history (once a run, on the event loop: see docs/performance.md). A start
# told that an earlier korrin may have left a line up opens the history just
# after the main window is painted, before counting begins.
mkdir -p -m 0700 "$XDG_DATA_HOME/kandrel"
(umask 077 && : >"$XDG_DATA_HOME/kandrel/history.sqlite.leftup")
e2e_start_x
e2e_start_korrin
wait_for '[ -e "$XDG_DATA_HOME/kandrel/history.sqlite-wal" ]' 10 || fail "the history was not opened"
sleep 1
started=$(wc -l <"$SYNCS" 2>/dev/null || echo 0)
main_syncs() { tail -n +"$((started + 1))" "$SYNCS" | awk -v p="$KORRIN_PID" '$1 == p && $2 == "main"'; }
worker_syncs() { tail -n +"$((started + 1))" "$SYNCS" | awk -v p="$KORRIN_PID" '$1 == p && $2 == "worker"'; }

open_options
t0=$(now_ms)
click "$OPT_WIN" 154 268
wait_for '! is_visible Options' 5 || fail "OK did not close the options window"
log "the options window closed $(($(now_ms) - t0)) ms after OK"
check "the options are saved: the password is stored protected" 'wait_for "! grep -qF sesame \"\$SETTINGS\"" 5'

# The focus is on Options now, where Enter would open them again: Connect
# is clicked.
mark_day
click "$MAIN_WIN" 48 60
wait_for pppd_started 10 || fail "Connect did not start pppd"
wait_for '[ -f "$PPPD_DIR/$(pppd_runs).signal" ]' 30 || fail "the connection did not end by itself within 30 s"
# The booking is being saved (each of its syncs takes 300 ms) when the
# session ends korrin, as at a logout: it still lands.
kill -TERM "$KORRIN_PID"
wait_for '! korrin_running' 10 || fail "SIGTERM did not end korrin"
wait "$KORRIN_PID"
status=$?
check "korrin ended by itself on SIGTERM (status 0)" '[ "$status" -eq 0 ]'
check_one_unit_booked

log "syncs after start:"
tail -n +"$((started + 1))" "$SYNCS"
check "nothing synced on the event loop's thread" '[ -z "$(main_syncs)" ]'
# A power cut must not keep a sealed password and lose its key.
first_line() { worker_syncs | grep -n "$1" | head -n1 | cut -d: -f1; }
key_line=$(first_line "/kandrel/secret\.key$")
key_folder_line=$(first_line " $XDG_DATA_HOME/kandrel$")
settings_line=$(first_line "/\.settings\.ini\.tmp-")
check "the new key and its folder were synced by a worker before the settings sealed with it" \
    '[ -n "$key_line" ] && [ -n "$key_folder_line" ] && [ -n "$settings_line" ] &&
     [ "$key_line" -lt "$settings_line" ] && [ "$key_folder_line" -lt "$settings_line" ]'
check "the settings were synced and put in place by a worker" \
    'worker_syncs | grep -q "/\.settings\.ini\.tmp-"'
check "the history's new row was synced by a worker" \
    'worker_syncs | grep -q "/history\.sqlite-wal$"'

e2e_finish
