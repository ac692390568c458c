#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The status strip: on screen from the start, top right and kept above other
# windows; while connected it counts the time left down (seen in screenshots;
# the label's text cannot be read from X).
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop import convert
e2e_setup

# One-minute units: the connection outlasts the scenario.
write_dial_settings 1 </dev/null

e2e_start_x
e2e_start_korrin
wait_for strip_window 10 || fail "no status strip on screen"
strip=$(strip_window)
eval "$(xdotool getwindowgeometry --shell "$strip")"
log "strip: ${WIDTH}x${HEIGHT} at ${X},${Y}"
check "the strip lies at the top right of the screen" \
    '[ "$((X + WIDTH))" -le "$E2E_SCREEN_W" ] && [ "$X" -ge "$((E2E_SCREEN_W / 2))" ] && [ "$Y" -le 0 ]'
check "the strip asks to be kept above other windows" \
    'xprop -id "$strip" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE'

# The part of the strip on screen (it may reach above the top edge).
top=$((Y < 0 ? 0 : Y))
rows=$((HEIGHT - (top - Y)))
shot() { screenshot "$E2E_DIR/$1.png" && region_sum "$E2E_DIR/$1.png" "$X" "$top" "$WIDTH" "$rows"; }
idle=$(shot idle)

connect_by_enter
check "the strip stays on screen while connected" 'wait_for "! is_visible Veltamo && strip_window" 5'
check "the strip changes once connected (the time left replaces 00:00:00)" \
    'wait_for "[ \"\$(shot connected)\" != \"$idle\" ]" 5'
first=$(shot counting)
check "the strip counts down while connected" 'wait_for "[ \"\$(shot later)\" != \"$first\" ]" 5'
check "the strip sits where it was" \
    '[ "$(xdotool getwindowgeometry --shell "$strip" | grep -E "^(X|Y)=" | tr "\n" " ")" = "X=$X Y=$Y " ]'

e2e_finish
