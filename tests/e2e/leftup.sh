#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# A line korrin leaves up: closing the main window while connected ends
# korrin, leaves pppd running and books nothing; the history row says "left
# running". The next start finds that very pppd and asks about it once:
# Keep leaves it. A second line, left up by a logout (SIGTERM), is ended by
# Disconnect: that pppd alone, not the kept one, nor a process whose number
# merely sits in a row beside it.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop sqlite3
e2e_setup

# Three-minute units: no connection here ends by itself.
write_dial_settings --logged 3 </dev/null
HISTORY=$XDG_DATA_HOME/kandrel/history.sqlite
QUESTION="Connection still up"
IMAGE1="14 11"

sql() { sqlite3 "$HISTORY" "$1"; }
# row_of PID: outcome, reason and line of the row naming pppd PID.
row_of() { sql "SELECT outcome, reason, line_pid FROM connections WHERE line_pid = $1"; }
# reason_of ENTRY: the reasons of the rows of that entry, newest last.
reason_of() { sql "SELECT reason FROM connections WHERE entry = '$1' ORDER BY id"; }
still_marked() { sql "SELECT count(*) FROM connections WHERE line_pid IS NOT NULL OR line_uuid IS NOT NULL"; }
ended() { ! kill -0 "$1" 2>/dev/null; }
csv_outcomes() { E2E_MARK=$E2E_DIR "$E2E_KORRIN" --export-history - 2>/dev/null | awk -F, 'NR > 1 { print $12 }'; }

# connect: dials with Enter; PPPD holds the new pppd's id once its line is up.
connect()
{
    local before
    before=$(pppd_runs)
    focus "$MAIN_WIN"
    press "$MAIN_WIN" Return
    wait_for '[ -n "$(pppd_runs | grep -vxF "$before")" ]' 10 || fail "pppd was not started after Enter"
    PPPD=$(pppd_runs | grep -vxF "$before" | head -n1)
    wait_for "! is_visible Veltamo" 5 || fail "the main window did not hide after the dial"
    # korrin hears the line come up at once.
    sleep 1
}

# Both lines come up: the fake says so right after its arguments.
pppd_script 1 <<<'up'
pppd_script 2 <<<'up'

e2e_start_x
e2e_start_korrin
connect
FIRST=$PPPD

# The main window back (double click on the strip's picture), then closed as
# a user closes it, with the window manager's Alt+F4.
strip=$(strip_window) || fail "no status strip on screen"
xdotool mousemove --window "$strip" $IMAGE1 click --repeat 2 --delay 80 1
MAIN_WIN=$(window_of Veltamo 5) || fail "the main window did not come back"
press "$MAIN_WIN" alt+F4
wait_for '! korrin_running' 5 || fail "closing the main window did not end korrin"
check "closing the main window leaves pppd running (watched for 1 s)" "stays_false 'ended $FIRST' 1"
check "and does not signal it" '[ ! -f "$PPPD_DIR/$FIRST.signal" ]'
check "no units are booked" '! ini_get Connection conect'
check "no log record is written" '! ini_get Logging "uni 1"'
check "the history row says left running, with that pppd" \
    '[ "$(row_of "$FIRST")" = "left running|korrin ended with the line up|$FIRST" ]'
started=$(awk '{ print $22 }' "/proc/$FIRST/stat")
boot=$(cat /proc/sys/kernel/random/boot_id)
check "its start time and boot are kept with it" \
    '[ "$(sql "SELECT line_started, line_boot FROM connections WHERE line_pid = $FIRST")" = "$started|$boot" ]'
check "the export lists it as left running" '[ "$(csv_outcomes)" = "left running" ]'
check "a private mark beside the history says a line was left up" \
    '[ -f "$HISTORY.leftup" ] && [ ! -L "$HISTORY.leftup" ] && [ "$(stat -c %a "$HISTORY.leftup")" = 600 ]'

# Rows that name processes which are not that pppd: another process's number
# with the pppd's start time, and the pppd's number and start time in another
# boot. Neither may be asked about or signalled.
E2E_MARK=$E2E_DIR sleep 600 &
DECOY=$!
sql "INSERT INTO connections (start_local, start_offset, end_local, end_offset, units, dialer, entry, outcome,
         reason, line_pid, line_boot, line_started)
     SELECT start_local, start_offset, end_local, end_offset, units, dialer, 'decoy', outcome, reason, $DECOY,
         line_boot, line_started FROM connections WHERE line_pid = $FIRST;
     INSERT INTO connections (start_local, start_offset, end_local, end_offset, units, dialer, entry, outcome,
         reason, line_pid, line_boot, line_started)
     SELECT start_local, start_offset, end_local, end_offset, units, dialer, 'other boot', outcome, reason,
         line_pid, '0b5e1d7c-0000-4000-8000-000000000000', line_started FROM connections WHERE line_pid = $FIRST;" \
    || fail "the rows could not be added"

# The next start: asked about the pppd that is still up; Keep.
e2e_start_korrin
q=$(window_of "$QUESTION" 20) || fail "the next start did not ask about the line left up"
check "the main window is up beside the question" 'is_visible Veltamo'
screenshot "$E2E_DIR/question.png"
[ -n "${KORRIN_SCREENSHOT_DIR:-}" ] && import -window root "$KORRIN_SCREENSHOT_DIR/left-up-question.png"
check "one question, for one line" '[ "$(xdotool search --onlyvisible --name "^$QUESTION\$" | wc -l)" = 1 ]'
focus "$q"
press "$q" Escape   # closing the box keeps the line, as Keep does
wait_for "! is_visible '$QUESTION'" 5 || fail "the question did not close"
check "Keep leaves that pppd running (watched for 1 s)" "stays_false 'ended $FIRST' 1"
check "the process with another's start time is not signalled" "! ended $DECOY"
check "the row says kept" \
    '[ "$(reason_of e2epeer)" = "korrin ended with the line up; kept up at the next start" ]'
gone_reason="korrin ended with the line up; it had ended by the next start"
check "the rows that name no live pppd say it had ended" \
    '[ "$(reason_of decoy)" = "$gone_reason" ] && [ "$(reason_of "other boot")" = "$gone_reason" ]'
check "every line is dealt with" '[ "$(still_marked)" = 0 ]'
check "no question is left open" '! is_visible "$QUESTION"'

# A second line, left up by a logout this time (SIGTERM).
connect
SECOND=$PPPD
stop_korrin
check "SIGTERM leaves the line up too" "stays_false 'ended $SECOND' 1"
check "its row says left running" '[ "$(row_of "$SECOND")" = "left running|korrin ended with the line up|$SECOND" ]'

# The next start asks about that one alone (the kept one was asked about
# once); Disconnect ends it.
e2e_start_korrin
q=$(window_of "$QUESTION" 20) || fail "the next start did not ask about the second line"
focus "$q"
press "$q" Return   # Disconnect, the default button
wait_for "ended $SECOND" 10 || fail "Disconnect did not end the second pppd"
check "that pppd was ended with SIGTERM" '[ "$(cat "$PPPD_DIR/$SECOND.signal" 2>/dev/null)" = TERM ]'
check "the kept pppd was not touched" "! ended $FIRST && [ ! -f '$PPPD_DIR/$FIRST.signal' ]"
check "nor the other process" "! ended $DECOY"
check "its row says hung up" \
    'wait_for "[ \"\$(reason_of e2epeer | tail -n1)\" = \"korrin ended with the line up; hung up at the next start\" ]" 5'
check "and the kept one still says kept" \
    '[ "$(reason_of e2epeer | head -n1)" = "korrin ended with the line up; kept up at the next start" ]'
check "no question came about the kept line" '! is_visible "$QUESTION"'
check "nothing is booked, still" '! ini_get Connection conect'
check "with no line left, the mark is gone" '[ ! -e "$HISTORY.leftup" ] && [ ! -L "$HISTORY.leftup" ]'
check "korrin runs on" korrin_running
stop_korrin

# A start with nothing left up asks nothing.
e2e_start_korrin
check "with no line left up, nothing is asked (watched for 3 s)" "stays_false 'is_visible \"$QUESTION\"' 3"
check "nor is the history opened (no SQLite plugin loaded)" '[ -r "/proc/$KORRIN_PID/maps" ] && ! grep -q libqsqlite "/proc/$KORRIN_PID/maps"'
check "the export lists the lines as left running" '[ "$(csv_outcomes | grep -c "^left running$")" = 4 ]'
stop_korrin
kill -KILL -- "-$FIRST" 2>/dev/null

e2e_finish
