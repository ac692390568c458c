#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The command line with no display at all: every mistake ends with status 2
# and one line on standard error, help and the version print and end with 0,
# and none of them makes a file or waits for a display.
source "$(dirname "$0")/lib.sh"
e2e_setup
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || fail "a display is set"
# Qt's own choice of platform, as on a machine without one.
unset QT_QPA_PLATFORM

# run ARGS...: korrin with a bounded time; OUT, ERR and STATUS after it.
run()
{
    E2E_MARK=$E2E_DIR timeout 20 "$E2E_KORRIN" "$@" >"$E2E_DIR/out" 2>"$E2E_DIR/err" </dev/null
    STATUS=$?
    OUT=$(cat "$E2E_DIR/out")
    ERR=$(cat "$E2E_DIR/err")
}

# Each case: the arguments (one a line, quoted as for the shell), then the
# line expected on standard error.
while IFS='|' read -r args expected; do
    [ -n "$args" ] || continue
    eval "set -- $args"
    run "$@"
    check "korrin $args: status 2" '[ "$STATUS" = 2 ]'
    check "korrin $args: \"$expected\" alone on standard error" \
        '[ "$ERR" = "$expected" ] && [ "$(wc -l <"$E2E_DIR/err")" = 1 ]'
    check "korrin $args: nothing on standard output" '[ -z "$OUT" ]'
done <<'CASES'
--bogus|korrin: Unknown option 'bogus'.
--bogus --help|korrin: Unknown option 'bogus'.
--usage --frobnicate -x|korrin: Unknown options: frobnicate, x.
-styles fusion|korrin: Unknown options: s, t, y, l, e, s.
--month|korrin: Missing value after '--month'.
--export-history|korrin: Missing value after '--export-history'.
--history=yes|korrin: Unexpected value after '--history'.
stray|korrin: unexpected argument: stray (see --help)
--history stray|korrin: unexpected argument: stray (see --help)
$'two\nlines'|korrin: unexpected argument: two\nlines (see --help)
$'\e]2;title\a'|korrin: unexpected argument: \x1b]2;title\x07 (see --help)
--month 2026-01|korrin: --month goes with --export-history
--usage --history|korrin: --usage goes alone
--usage --export-history -|korrin: --usage goes alone
--history --export-history -|korrin: --history goes alone
--export-history - --month 2026-13|korrin: not a month (yyyy-mm): 2026-13
--export-history=- --month=26-1|korrin: not a month (yyyy-mm): 26-1
CASES

# Help and the version: standard output, status 0.
while IFS='|' read -r args expected; do
    [ -n "$args" ] || continue
    eval "set -- $args"
    run "$@"
    check "korrin $args: status 0, nothing on standard error" '[ "$STATUS" = 0 ] && [ -z "$ERR" ]'
    check "korrin $args: prints $expected" 'grep -qF -- "$expected" <<<"$OUT"'
done <<'CASES'
-h|--export-history <file>
--help|--month <yyyy-mm>
--help stray --usage|--usage
--help-all|--qmljsdebugger
-v|korrin 1.0
--help --version|korrin 1.0
CASES

# Without a display, asking for a window is one line and status 1, not Qt's
# abort; the window system's own options do not change that.
for args in "" "--history" "-style fusion"; do
    run $args
    check "korrin $args with no display: status 1" '[ "$STATUS" = 1 ]'
    check "korrin $args with no display: one line says so" \
        '[ "$(wc -l <"$E2E_DIR/err")" = 1 ] && grep -q "^korrin: no display" "$E2E_DIR/err"'
done

# Nothing was made: no settings, no history, no place for a running korrin.
check "no settings, history or key was made" '[ -z "$(find "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" -mindepth 2)" ]'
check "nothing was made in the runtime folder" '[ -z "$(ls -A "$XDG_RUNTIME_DIR")" ]'

e2e_finish
