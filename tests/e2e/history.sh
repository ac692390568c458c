#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The history: two short connections (korrin started anew for the second),
# then the command line exports both, once each, and the history window
# opens on their month.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop import
e2e_setup
# Every dial comes up, as pppd says it with up_sdnotify.
printf 'say local  IP address 10.64.64.64\nup\n' >"$E2E_DIR/up.script"
export FAKE_PPPD_SCRIPT=$E2E_DIR/up.script

# 0.4-minute units: one unit is planned for 24 s and ends by itself after 4.
write_dial_settings --logged 0.4 </dev/null
HISTORY=$XDG_DATA_HOME/kandrel/history.sqlite

e2e_start_x
month=$(date +%Y-%m)
for n in 1 2; do
    e2e_start_korrin
    connect_by_enter "$n" 30
    wait_for "[ \"\$(ls \"$PPPD_DIR\"/*.signal 2>/dev/null | wc -l)\" -ge $n ]" 40 \
        || fail "connection $n did not end by itself"
    wait_for "ini_get Logging 'uni $n'" 15 || fail "connection $n was not logged"
    stop_korrin
done
check "the history file is in the data folder, private" '[ "$(stat -c %a "$HISTORY")" = 600 ]'

csv=$(E2E_MARK=$E2E_DIR "$E2E_KORRIN" --export-history - 2>"$E2E_DIR/export.err")
status=$?
log "exported:"
log "$csv"
check "the export ends well" '[ "$status" = 0 ]'
check "nothing on standard error" '[ ! -s "$E2E_DIR/export.err" ]'
check "a header and two rows, CRLF line ends" '[ "$(printf "%s" "$csv" | grep -c $'"'"'\r$'"'"')" = 3 ]'
check "the header names the columns" '[[ "$(printf "%s" "$csv" | head -n1)" == start,end,planned_end,units,* ]]'
row_ok()
{
    # start,end,planned_end,units,unit_minutes,tariff,charge,cost,currency,dialer,entry,outcome,...,imported
    printf '%s\n' "$csv" | sed -n "$1p" | tr -d '\r' | grep -Eq \
        "^${month}-[0-9]{2}T[0-9:]{8}[+-Z][0-9:]*,${month}-[0-9]{2}T[^,]*,[^,]+,1,0\.4,standard,10,10,Pence,pppd,e2epeer,up,,,,0$"
}
check "row 1: one unit of 0.4 minutes at 10 Pence, e2epeer by pppd, up" 'row_ok 2'
check "row 2: the same" 'row_ok 3'
check "the second start did not take the log in again (no imported rows)" \
    '! printf "%s\n" "$csv" | tr -d "\r" | grep -q ",1$"'

E2E_MARK=$E2E_DIR "$E2E_KORRIN" --export-history "$E2E_DIR/month.csv" --month "$month"
check "--month $month writes the same two rows to a file" \
    '[ "$(cat "$E2E_DIR/month.csv")" = "$csv" ]'
E2E_MARK=$E2E_DIR "$E2E_KORRIN" --export-history "$E2E_DIR/none.csv" --month 1999-01
check "a month without connections gives the header only" '[ "$(wc -l <"$E2E_DIR/none.csv")" = 1 ]'
E2E_MARK=$E2E_DIR "$E2E_KORRIN" --export-history - --month 2026-13 >/dev/null 2>&1
check "a month that is not one is refused (status 2)" '[ $? = 2 ]'
check "--version names the program" '[ "$(E2E_MARK=$E2E_DIR "$E2E_KORRIN" --version)" = "korrin 1.0" ]'
check "--help lists --export-history and --history" \
    'E2E_MARK=$E2E_DIR "$E2E_KORRIN" --help | grep -q -- "--export-history <file>" && E2E_MARK=$E2E_DIR "$E2E_KORRIN" --help | grep -q -- "--history"'

E2E_MARK=$E2E_DIR "$E2E_KORRIN" --history >"$E2E_DIR/history.log" 2>&1 &
KORRIN_PID=$!
win=$(window_of History 20) || fail "the history window did not appear"
check "korrin --history opens the history window and not the main window" '! is_visible Veltamo'
sleep 0.5
# window_centred WIN: its frame's middle within 4 px of the screen's, as the
# window opened from the main window stands.
window_centred()
{
    local l r t b x y w h sw sh
    read -r l r t b <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    read -r x y w h <<<"$(xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print x, y, w, h }')"
    read -r sw sh <<<"$(xwininfo -root | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }')"
    log "history window frame: $((x - ${l:-0})) $((y - ${t:-0})) $((w + ${l:-0} + ${r:-0})) $((h + ${t:-0} + ${b:-0})) on ${sw}x${sh}"
    [ -n "$l" ] && (( w > 0 && h > 0 )) || return 1
    local dx=$((2 * (x - l) + w + l + r - sw)) dy=$((2 * (y - t) + h + t + b - sh))
    (( dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4 ))
}
check "the --history window stands centred, frame and all" 'wait_for "window_centred $win" 5'
screenshot "$E2E_DIR/history.png"
[ -n "${KORRIN_SCREENSHOT_DIR:-}" ] && import -window "$win" "$KORRIN_SCREENSHOT_DIR/history.png"
press "$win" Escape
check "closing the window ends korrin --history" 'wait_for "! korrin_running" 5'

e2e_finish
