#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# The options window, driven with the mouse: Options opens it, a changed login
# is saved by OK, and the clear password it loaded is stored protected.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop
e2e_setup

write_dial_settings 0.5 <<'INI'
StdCharge=12
INI

e2e_start_x
e2e_start_korrin

# Positions inside the options window's client area, in pixels: the Login box
# of the first tab and the OK button.
open_options
click "$OPT_WIN" 125 114
press "$OPT_WIN" ctrl+a
xdotool type --delay 20 bob
click "$OPT_WIN" 154 268
wait_for '! is_visible Options' 5 || fail "OK did not close the options window"

wait_for 'ini_is Connection login bob' 5
check "the new login is saved" 'ini_is Connection login bob'
check "the entry name is kept" 'ini_is Connection entrynam e2epeer'
check "the standard charge is kept" 'ini_is Charges StdCharge 12'
check "the unit length is kept" 'ini_is Charges StdConint 0.5'
passw=$(ini_get Connection passw)
check "the password is stored again, not emptied" '[ -n "$passw" ]'
check "the password is no longer stored in clear" '! grep -qF sesame "$SETTINGS"'
key=$XDG_DATA_HOME/kandrel/secret.key
check "the key that protects it is made, readable by the user only" \
    '[ -f "$key" ] && [ "$(stat -c %a "$key")" = 600 ]'
check "the settings file is readable by the user only" '[ "$(stat -c %a "$SETTINGS")" = 600 ]'
check "korrin's main window is back" 'is_visible Veltamo'

e2e_finish
