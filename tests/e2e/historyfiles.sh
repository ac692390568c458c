#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# korrin --export-history against odd targets and odd histories, no display:
# pipes, terminals, devices and /dev/stdout are written into, another user's
# link is refused; a history of 5,000 rows with pages overwritten gives back
# what can be read, and says how much; a newer, an unusable, a read-only and
# a linked history. Another user's files are made as root, skipped otherwise.
source "$(dirname "$0")/lib.sh"
e2e_require sqlite3 dd
e2e_setup
HISTORY=$XDG_DATA_HOME/kandrel/history.sqlite
ROWS=5000

korrin() { E2E_MARK=$E2E_DIR "$E2E_KORRIN" "$@"; }
lines() { tr -d '\r' <"$1" | wc -l; }

# A history of 5,000 rows, made by korrin and filled beside it; each row's
# entry names it, so that a page can be told to hold rows.
korrin --usage >/dev/null 2>&1
[ -f "$HISTORY" ] || fail "no history file was made"
sqlite3 "$HISTORY" <<SQL || fail "the history could not be filled"
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $ROWS)
INSERT INTO connections (end_local, end_offset, units, cost, currency, entry, outcome)
SELECT strftime('%Y-%m-%dT%H:%M:%S', '2026-01-01', '+' || (i * 3000) || ' seconds'), 3600, 1, 10, 'Pence',
       'row-' || printf('%06d', i), 'up' FROM n;
SQL

# ---- where the export goes --------------------------------------------------

korrin --export-history - >"$E2E_DIR/all.csv" 2>"$E2E_DIR/err"
check "to standard output: every row and the header" '[ $? = 0 ] && [ "$(lines "$E2E_DIR/all.csv")" = $((ROWS + 1)) ]'
check "nothing on standard error" '[ ! -s "$E2E_DIR/err" ]'

n=$(korrin --export-history /dev/stdout 2>"$E2E_DIR/err" | tr -d '\r' | wc -l)
status=$?
check "/dev/stdout into a pipe" '[ "$status" = 0 ] && [ "$n" = $((ROWS + 1)) ] && [ ! -s "$E2E_DIR/err" ]'
: >"$E2E_DIR/redirected.csv"
before=$(stat -c %i "$E2E_DIR/redirected.csv")
korrin --export-history /dev/stdout >>"$E2E_DIR/redirected.csv"
check "/dev/stdout redirected to a file: written into that file, not beside it" \
    '[ $? = 0 ] && cmp -s "$E2E_DIR/redirected.csv" "$E2E_DIR/all.csv" && [ "$(stat -c %i "$E2E_DIR/redirected.csv")" = "$before" ]'

mkfifo "$E2E_DIR/fifo"
cat "$E2E_DIR/fifo" >"$E2E_DIR/from-fifo" &
reader=$!
korrin --export-history "$E2E_DIR/fifo" 2>"$E2E_DIR/err"
status=$?
# A korrin that did not write into the pipe leaves the reader waiting.
wait_for "! kill -0 $reader" 5 || kill "$reader"
wait "$reader"
check "a pipe with a reader: written into, success" '[ "$status" = 0 ] && cmp -s "$E2E_DIR/from-fifo" "$E2E_DIR/all.csv"'
check "the pipe is still a pipe" '[ -p "$E2E_DIR/fifo" ]'

# The machine's own /dev/null only when a fault could not replace it: as
# root, a node of the scenario's own stands in for it below.
if [ "$(id -u)" != 0 ]; then
    korrin --export-history /dev/null
    check "/dev/null: success, and still the null device" '[ $? = 0 ] && [ -c /dev/null ] && [ "$(stat -c %t:%T /dev/null)" = 1:3 ]'
fi

if command -v script >/dev/null 2>&1; then
    # The terminal by its own name in /dev/pts, where a fault cannot leave a
    # plain file; /dev/tty as root could be replaced for the whole machine.
    script -qec "E2E_MARK=$E2E_DIR '$E2E_KORRIN' --export-history \"\$(tty)\" --month 2026-01" \
        "$E2E_DIR/typescript" >/dev/null 2>&1 </dev/null
    check "a terminal: the rows appear on it" 'grep -q "row-000001" "$E2E_DIR/typescript"'
else
    log "skip - no script(1) for a terminal"
fi

mkdir "$E2E_DIR/folder"
korrin --export-history "$E2E_DIR/folder" 2>"$E2E_DIR/err"
check "a folder: refused, status 1, said why" '[ $? = 1 ] && grep -q "is a folder" "$E2E_DIR/err" && [ -d "$E2E_DIR/folder" ]'

if [ "$(id -u)" = 0 ]; then
    # Another user's link in a folder everyone may write to, pointing at the
    # user's own file, and at a file of a third user.
    mkdir -m 0777 "$E2E_DIR/shared"
    printf 'mine\n' >"$E2E_DIR/victim"
    printf 'theirs\n' >"$E2E_DIR/third"
    chown daemon "$E2E_DIR/third" 2>/dev/null || chown 1 "$E2E_DIR/third"
    for v in victim third; do
        ln -s "$E2E_DIR/$v" "$E2E_DIR/shared/$v.csv"
        chown -h nobody "$E2E_DIR/shared/$v.csv"
        korrin --export-history "$E2E_DIR/shared/$v.csv" 2>"$E2E_DIR/err"
        check "another user's link to the $v file: refused, status 1, said why" \
            '[ $? = 1 ] && grep -q "link made by another user" "$E2E_DIR/err"'
        check "the $v file is unchanged, the link is still a link" \
            '[ "$(cat "$E2E_DIR/$v")" = "$( [ $v = victim ] && echo mine || echo theirs)" ] && [ -L "$E2E_DIR/shared/$v.csv" ]'
    done
    mknod "$E2E_DIR/null" c 1 3
    korrin --export-history "$E2E_DIR/null"
    check "a device node: written into, still the device" \
        '[ $? = 0 ] && [ -c "$E2E_DIR/null" ] && [ "$(stat -c %t:%T "$E2E_DIR/null")" = 1:3 ]'
else
    log "skip - another user's link and a device node need root"
fi

korrin --export-history - --month $'2026-01\n' >/dev/null 2>&1
check "a month with a line break after it is refused (status 2)" '[ $? = 2 ]'
korrin --export-history - --month 0000-01 >/dev/null 2>&1
check "month 0000-01 is refused (status 2)" '[ $? = 2 ]'

# ---- a damaged history --------------------------------------------------------

# Overwrite three pages that hold rows and one beyond them.
pages=$(($(stat -c %s "$HISTORY") / 4096))
hit=0
for p in $((pages / 5)) $((pages / 2)) $((pages * 4 / 5)); do
    while [ "$p" -lt "$pages" ] && ! dd if="$HISTORY" bs=4096 skip="$p" count=1 2>/dev/null | grep -qa row-; do
        p=$((p + 1))
    done
    head -c 4096 /dev/zero | tr '\0' '\245' | dd of="$HISTORY" bs=4096 seek="$p" conv=notrunc 2>/dev/null
    hit=$((hit + 1))
done
[ "$hit" = 3 ] || fail "no pages with rows to overwrite"
cp "$HISTORY" "$E2E_DIR/damaged.copy"

korrin --export-history - >"$E2E_DIR/saved.csv" 2>"$E2E_DIR/err"
status=$?
log "$(cat "$E2E_DIR/err")"
saved=$(($(lines "$E2E_DIR/saved.csv") - 1))
check "a damaged history: status 1" '[ "$status" = 1 ]'
check "most rows are exported, not all ($saved)" '[ "$saved" -gt $((ROWS * 8 / 10)) ] && [ "$saved" -lt "$ROWS" ]'
check "standard error says how many were saved" 'grep -q "$saved connections could still be read" "$E2E_DIR/err"'
aside=$(ls "$HISTORY".damaged-* 2>/dev/null | grep -v -- '-wal$\|-shm$' | head -n1)
check "the damaged file is kept aside as it was" '[ -n "$aside" ] && cmp -s "$aside" "$E2E_DIR/damaged.copy"'
korrin --export-history "$E2E_DIR/again.csv" 2>"$E2E_DIR/err"
check "the next export has the same rows, status 0, nothing on standard error" \
    '[ $? = 0 ] && [ ! -s "$E2E_DIR/err" ] && [ "$(lines "$E2E_DIR/again.csv")" = $((saved + 1)) ]'

# ---- histories that cannot be used as they are --------------------------------

sqlite3 "$HISTORY" 'PRAGMA user_version = 99' || fail "cannot mark the history newer"
korrin --export-history - >/dev/null 2>"$E2E_DIR/err"
check "a newer history: status 1, said why" '[ $? = 1 ] && grep -q "newer version" "$E2E_DIR/err"'
sqlite3 "$HISTORY" 'PRAGMA user_version = 4'

chmod 0400 "$HISTORY"
korrin --export-history - >"$E2E_DIR/ro.csv" 2>"$E2E_DIR/err"
check "a read-only history is exported" '[ $? = 0 ] && [ "$(lines "$E2E_DIR/ro.csv")" = $((saved + 1)) ]'
check "and stays read-only" '[ "$(stat -c %a "$HISTORY")" = 400 ]'
chmod 0600 "$HISTORY"

mv "$XDG_DATA_HOME/kandrel" "$E2E_DIR/kandrel.kept"
: >"$XDG_DATA_HOME/kandrel"
korrin --export-history - >/dev/null 2>"$E2E_DIR/err"
check "no folder can be had for the history: status 1, said why" '[ $? = 1 ] && grep -q "cannot be opened" "$E2E_DIR/err"'
rm "$XDG_DATA_HOME/kandrel"

mkdir -m 0700 "$XDG_DATA_HOME/kandrel"
: >"$E2E_DIR/empty-target"
chmod 0644 "$E2E_DIR/empty-target"
ln -s "$E2E_DIR/empty-target" "$HISTORY"
korrin --export-history - >/dev/null 2>"$E2E_DIR/err"
check "a history that is a link: its target is neither changed nor made a database" \
    '[ ! -s "$E2E_DIR/empty-target" ] && [ "$(stat -c %a "$E2E_DIR/empty-target")" = 644 ]'
check "the link is kept aside, and said so" 'grep -q "it is a link" "$E2E_DIR/err" && [ -f "$HISTORY" ] && [ ! -L "$HISTORY" ]'
rm -f "$HISTORY"*
ln -s "$E2E_DIR/nowhere/history.sqlite" "$HISTORY"
korrin --export-history - >/dev/null 2>&1
check "a link to a missing file makes nothing in another folder" '[ ! -e "$E2E_DIR/nowhere" ]'

e2e_finish
