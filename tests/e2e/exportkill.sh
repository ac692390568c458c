#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# korrin --export-history killed part way (SIGKILL, SIGTERM) leaves the file it
# was replacing as it was and nothing beside it: the new file has no name
# until it lands. The moment is made certain by a shim that holds the sync
# before the landing for ten seconds and says when it began.
#   bash exportkill.sh /path/to/korrin /path/to/libslowsync.so
source "$(dirname "$0")/lib.sh"
e2e_require sqlite3
e2e_setup
SHIM=${2:-}
[ -f "$SHIM" ] || fail "no sync shim at \"$SHIM\""
HISTORY=$XDG_DATA_HOME/kandrel/history.sqlite
korrin() { E2E_MARK=$E2E_DIR "$E2E_KORRIN" "$@"; }

korrin --usage >/dev/null 2>&1
[ -f "$HISTORY" ] || fail "no history file was made"
sqlite3 "$HISTORY" <<SQL || fail "the history could not be filled"
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
INSERT INTO connections (end_local, end_offset, units, cost, currency, outcome)
SELECT strftime('%Y-%m-%dT%H:%M:%S', '2026-01-01', '+' || (i * 3000) || ' seconds'), 3600, 1, 10, 'Pence', 'up' FROM n;
SQL

OUT=$E2E_DIR/out
mkdir "$OUT"
[ -x /usr/bin/python3 ] || { log "SKIP: no /usr/bin/python3 to ask the file system for an unnamed file"; exit 77; }
/usr/bin/python3 -c 'import os, sys; os.close(os.open(sys.argv[1], os.O_TMPFILE | os.O_WRONLY, 0o600))' "$OUT" \
    2>/dev/null || { log "SKIP: this file system cannot keep a new file unnamed (O_TMPFILE)"; exit 77; }
printf 'the old export\n' >"$OUT/history.csv"
for sig in KILL TERM; do
    syncs=$E2E_DIR/syncs-$sig
    E2E_MARK=$E2E_DIR LD_PRELOAD=$SHIM SLOWSYNC_MS=10000 SLOWSYNC_LOG=$syncs \
        "$E2E_KORRIN" --export-history "$OUT/history.csv" 2>"$E2E_DIR/err-$sig" &
    pid=$!
    # The sync of the new file, which comes just before it is named.
    wait_for "grep -q \" $OUT/\" \"$syncs\"" 20 || { kill -KILL "$pid"; fail "the export never synced a file in $OUT"; }
    synced=$(grep " $OUT/" "$syncs" | head -n1 | cut -d' ' -f3-)
    log "syncing: $synced"
    check "SIG$sig: the new file has no name while it is written" '[ "${synced% (deleted)}" != "$synced" ]'
    kill -"$sig" "$pid"
    wait "$pid" 2>/dev/null
    check "SIG$sig while the new file is synced: the old file is as it was" \
        '[ "$(cat "$OUT/history.csv")" = "the old export" ]'
    check "SIG$sig: nothing else in the folder" '[ "$(ls -A "$OUT")" = history.csv ]'
done

korrin --export-history "$OUT/history.csv" 2>"$E2E_DIR/err"
check "a whole export lands in its place" \
    '[ $? = 0 ] && [ "$(tr -d "\r" <"$OUT/history.csv" | wc -l)" = 2001 ] && [ "$(ls -A "$OUT")" = history.csv ]'

e2e_finish
