#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# korrin --usage: the cycle's data and the month's cost on standard output,
# from a history with connections in this month and the one before, with no
# data plan, with one, and with one whose values make no sense. No display.
source "$(dirname "$0")/lib.sh"
e2e_require sqlite3
e2e_setup
HISTORY=$XDG_DATA_HOME/kandrel/history.sqlite

# The running row's count of -7 sent bytes makes no sense: it is read as no
# count, said once on standard error; what else is said is kept apart.
usage()
{
    E2E_MARK=$E2E_DIR "$E2E_KORRIN" --usage 2>"$E2E_DIR/usage.all"
    local s=$?
    grep -v "holds rows with values that make no sense" "$E2E_DIR/usage.all" >"$E2E_DIR/usage.err"
    grep "holds rows with values that make no sense" "$E2E_DIR/usage.all" >"$E2E_DIR/usage.odd"
    return $s
}

# The first run makes the history; it is empty.
out=$(usage)
status=$?
check "an empty history: status 0" '[ "$status" = 0 ]'
check "an empty history: nothing used, nothing spent" \
    'printf "%s\n" "$out" | grep -qx "used: 0 B (0 bytes)" && printf "%s\n" "$out" | grep -qx "cost this month: 0.00"'
[ -f "$HISTORY" ] || fail "no history file was made"

first=$(date +%Y-%m-01)
last=$(date -d "$first +1 month -1 day" +%Y-%m-%d)
before=$(date -d "$first -1 day" +%Y-%m-%d)
# A connection still marked running by a korrin that is gone counts too.
true &
wait $!
gone=$!
sqlite3 "$HISTORY" <<SQL || fail "the history could not be filled"
INSERT INTO connections (end_local, end_offset, units, cost, currency, outcome, bytes_received, bytes_sent)
VALUES ('${first}T00:00:00', 0, 5, 10, 'Pounds', 'up', 1000000000, 10000000),
       ('${before}T23:59:59', 0, 9, 99, 'Pounds', 'up', 5000000000, 0),
       ('${last}T23:59:59', 0, 1, 2.5, 'Euro', 'dropped', 500000000, 0),
       ('${first}T12:00:00', 0, 0, NULL, NULL, 'running', 100000000, -7);
UPDATE connections SET running_pid = $gone WHERE outcome = 'running';
SQL

out=$(usage)
status=$?
log "without a plan:"
log "$out"
expected="cycle: $first to $last
used: 1.61 GB (1610000000 bytes)
cost this month: 2.50 Euro
cost this month: 10.00 Pounds"
check "without a plan: status 0, nothing on standard error" '[ "$status" = 0 ] && [ ! -s "$E2E_DIR/usage.err" ]'
check "the negative count is told as a row read with a value left out" \
    'grep -q "left out or bounded: 1;" "$E2E_DIR/usage.odd" && [ "$(wc -l <"$E2E_DIR/usage.odd")" = 1 ]'
check "without a plan: the month, its bytes, its cost per currency, no allowance" '[ "$out" = "$expected" ]'

printf '[Data]\nallowance=2 GB\ncyclestart=1\n' | write_settings
out=$(usage)
status=$?
log "with a plan of 2 GB:"
log "$out"
expected="cycle: $first to $last
used: 1.61 GB (1610000000 bytes)
allowance: 2 GB
percent: 80.5
cost this month: 2.50 Euro
cost this month: 10.00 Pounds"
check "with a plan: status 0, nothing on standard error" '[ "$status" = 0 ] && [ ! -s "$E2E_DIR/usage.err" ]'
check "with a plan: the allowance and the share of it used" '[ "$out" = "$expected" ]'

printf '[Data]\nallowance=lots\n' | write_settings
out=$(usage)
status=$?
log "with an allowance that is not one:"
log "$out"
log "$(cat "$E2E_DIR/usage.err")"
check "a bad allowance: still status 0" '[ "$status" = 0 ]'
check "a bad allowance: one line on standard error that names the key" \
    '[ "$(wc -l <"$E2E_DIR/usage.err")" = 1 ] && grep -qi allowance "$E2E_DIR/usage.err"'
check "a bad allowance: the usage without an allowance" \
    '! printf "%s\n" "$out" | grep -q "^allowance:" && printf "%s\n" "$out" | grep -qx "used: 1.61 GB (1610000000 bytes)"'

check "--usage leaves a running row as it found it" \
    '[ "$(sqlite3 "$HISTORY" "SELECT count(*) FROM connections WHERE outcome = '"'running'"'")" = 1 ]'
check "--help lists --usage" 'E2E_MARK=$E2E_DIR "$E2E_KORRIN" --help | grep -q -- "--usage"'

e2e_finish
