#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The main window against the window manager: a fixed dialog frame with only
# a close box, centred frame and all; minimised (there is no taskbar button to
# bring it back by), each of the strip's ways of showing it brings it back;
# "Show the main window" (Image3) shows it behind the window the user works
# in, without taking the focus.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop xwininfo xmessage
e2e_setup

write_dial_settings 1 </dev/null

e2e_start_x
e2e_start_korrin
wait_for strip_window 10 || fail "no status strip on screen"
strip=$(strip_window)

# The actions the window manager allows, and the frame it drew.
allowed=$(xprop -id "$MAIN_WIN" _NET_WM_ALLOWED_ACTIONS)
log "$allowed"
check "the main window can be closed and moved" \
    'grep -q _NET_WM_ACTION_CLOSE <<<"$allowed" && grep -q _NET_WM_ACTION_MOVE <<<"$allowed"'
check "the main window offers no maximise or resize" \
    '! grep -qE "_NET_WM_ACTION_(MAXIMIZE_HORZ|MAXIMIZE_VERT|RESIZE)" <<<"$allowed"'
check "the main window is a dialog" 'xprop -id "$MAIN_WIN" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG'
# Motif hints: functions move and close only; decorations border, title and
# menu. (openbox keeps its minimise button whatever the hints say, which is
# why a minimised main window must come back below.)
check "the main window asks for a title and a close box only" \
    '[ "$(xprop -id "$MAIN_WIN" _MOTIF_WM_HINTS | sed "s/.*= //")" = "0x3, 0x24, 0x1a, 0x0, 0x0" ]'

# frame_box WIN: left top width height of the window with its frame.
frame_box()
{
    local l r t b x y w h
    read -r l r t b <<<"$(xprop -id "$1" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')"
    # xwininfo's absolute place of the client area (xdotool's is not, under a
    # reparenting window manager).
    read -r x y w h <<<"$(xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print x, y, w, h }')"
    echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
log "frame (left top width height): $(frame_box "$MAIN_WIN")"
# centred SCREEN_W SCREEN_H: the frame's middle within 2 px of the screen's
# (twips round to whole pixels on the way).
centred()
{
    local fl ft fw fh
    read -r fl ft fw fh <<<"$(frame_box "$MAIN_WIN")"
    (( ${fw:-0} > 0 && ${fh:-0} > 0 )) || return 1
    local dx=$((2 * fl + fw - $1)) dy=$((2 * ft + fh - $2))
    (( dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4 ))
}
read -r screen_w screen_h <<<"$(xwininfo -root | awk '/^  Width:/ { w = $2 } /^  Height:/ { h = $2 } END { print w, h }')"
check "the main window's frame is centred on the ${screen_w}x${screen_h} screen" "centred $screen_w $screen_h"
# openbox draws its minimise and maximise buttons on every window, whatever
# the hints; maximise must do nothing to a fixed-size window.
before=$(frame_box "$MAIN_WIN")
read -r fl ft fw _ <<<"$before"
btn_x=$((fl + fw - 1)) btn_y=$((ft + 8))
# The title's buttons, right to left: close, maximise; the maximise button
# is one button's width (about 16 px with a gap) left of close.
xdotool mousemove $((btn_x - 8 - 17)) "$btn_y" click 1
sleep 0.5
check "the window manager's maximise button leaves the main window as it was" \
    '[ "$(frame_box "$MAIN_WIN")" = "$before" ] && ! xprop -id "$MAIN_WIN" _NET_WM_STATE | grep -q MAXIMIZED'

# Places on the strip, in pixels: the picture (Image1), "Hide the main
# window" (Image2) and "Show the main window" (Image3).
IMAGE1="14 11"
IMAGE2="92 11"
IMAGE3="108 11"

minimised() { xprop -id "$MAIN_WIN" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
shown_again() { is_visible Veltamo && ! minimised; }
minimise()
{
    xdotool windowminimize "$MAIN_WIN"
    wait_for '! is_visible Veltamo' 5 || fail "the main window could not be minimised"
}

# The first time through the title's own minimise button, left of maximise:
# that it works shows the clicks above reached the title's buttons.
xdotool mousemove $((btn_x - 8 - 2 * 17)) "$btn_y" click 1
check "the title's minimise button minimises the main window" 'wait_for "! is_visible Veltamo" 5'
xdotool mousemove --window "$strip" $IMAGE1 click --repeat 2 --delay 80 1
check "a double click on the strip's picture brings a minimised main window back" 'wait_for shown_again 5'

minimise
xdotool mousemove --window "$strip" $IMAGE1 click 1
sleep 1 # the menu waits for the double-click interval
xdotool key Down Down Return # "Cancel", then "Maximize"
check "the menu's \"Maximize\" brings a minimised main window back" 'wait_for shown_again 5'

minimise
xdotool mousemove --window "$strip" $IMAGE3 click 1
check "\"Show the main window\" brings a minimised main window back" 'wait_for shown_again 5'

# Another program's window over the main window, with the focus.
E2E_MARK=$E2E_DIR xmessage -geometry 500x300+100+100 "another program" >/dev/null 2>&1 &
other=$(window_of xmessage 10) || fail "xmessage did not appear"
focus "$other"
stack() { xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g'; }
# above A B: window A is higher in the stacking order than window B.
above()
{
    local w seen_b=0
    for w in $(stack); do
        [ $((w)) = $(($2)) ] && seen_b=1
        [ $((w)) = $(($1)) ] && [ "$seen_b" = 1 ] && return 0
    done
    return 1
}
check "the other program's window starts above the main window" 'above "$other" "$MAIN_WIN"'

xdotool mousemove --window "$strip" $IMAGE2 click 1
wait_for '! is_visible Veltamo' 5 || fail "\"Hide the main window\" did not hide it"
xdotool mousemove --window "$strip" $IMAGE3 click 1
check "\"Show the main window\" shows it" 'wait_for "is_visible Veltamo" 5'
sleep 0.5 # what the window manager does next
check "it did not take the focus" '[ "$(xdotool getactivewindow)" = "$other" ]'
check "it stayed behind the other program's window" 'above "$other" "$MAIN_WIN"'

e2e_finish
