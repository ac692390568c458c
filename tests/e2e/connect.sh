#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# A whole connection as a user makes it: Enter on the main window dials, the
# outside programs start, and 30 seconds planned (half-minute units, one unit)
# end by themselves 20 seconds early; the units are booked and logged.
source "$(dirname "$0")/lib.sh"
e2e_require Xvfb xdotool openbox xprop
e2e_setup

# A blank inside the password: it must reach pppd as one secret, unsplit.
password='open sesame 42'
write_dial_settings --password "$password" --logged 0.5 </dev/null

e2e_start_x
e2e_start_korrin
mark_day
connect_by_enter
run=$(pppd_runs)
check "pppd started once" '[ "$(pppd_runs | wc -l)" -eq 1 ]'
mapfile -t args <"$PPPD_DIR/$run.args"
log "pppd got: ${args[*]}"

check "dials the peer: call e2epeer first" '[ "${args[0]:-}" = call ] && [ "${args[1]:-}" = e2epeer ]'
has_args()
{
    local i
    for ((i = 0; i + $# <= ${#args[@]}; i++)); do
        local j ok=1
        for ((j = 0; j < $#; j++)); do
            local want=$((j + 1))
            [ "${args[i + j]}" = "${!want}" ] || { ok=0; break; }
        done
        [ "$ok" = 1 ] && return 0
    done
    return 1
}
check "stays in the foreground: nodetach" 'has_args nodetach'
check "logs on as the user: user alice" 'has_args user alice'
fd=
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
    [ "${args[i]}" = passwordfd ] && fd=${args[i + 1]}
done
check "names the password descriptor: passwordfd N with N above 2" '[[ "$fd" =~ ^[0-9]+$ ]] && [ "$fd" -gt 2 ]'
check "the password arrives whole through that descriptor" \
    'cmp -s <(printf "%s" "$password") "$PPPD_DIR/$run.password"'
check "the password is not among pppd's arguments" '! grep -qF "sesame" "$PPPD_DIR/$run.args"'
check "the password is not in pppd's environment" '! grep -qF "sesame" "$PPPD_DIR/$run.env"'

wait_for '[ "$(started_count rasmon.exe)" -ge 1 ] && [ "$(started_count lights.exe)" -ge 1 ]' 10
check "rasmon.exe started once, without arguments" 'started_without_args rasmon.exe'
check "lights.exe started once, without arguments" 'started_without_args lights.exe'
check "the main window hides while connected" 'wait_for "! is_visible Veltamo" 5'

# Planned 30 s; the hang-up comes with 20 s left, about 10 s after the dial.
wait_for '[ -f "$PPPD_DIR/$run.signal" ]' 30 || fail "the connection did not end by itself within 30 s"
check "pppd was ended with SIGTERM" '[ "$(cat "$PPPD_DIR/$run.signal")" = TERM ]'
lasted=$(($(stat -c %Y "$PPPD_DIR/$run.signal") - $(stat -c %Y "$PPPD_DIR/$run.args")))
log "the connection lasted ${lasted}s"
check "it ended 20 s before the planned 30 s (after 7..14 s)" '[ "$lasted" -ge 7 ] && [ "$lasted" -le 14 ]'

check_one_unit_booked
check "log record 1: today's date" 'is_today "$(ini_get Logging "dat 1")"'
check "log record 1: the end time as hh:mm:ss" '[[ "$(ini_get Logging "tim 1")" =~ ^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$ ]]'
check "the password is still stored as it was (nothing saved the options)" 'ini_is Connection passw "$password"'
check "korrin keeps running after the connection ends" korrin_running
check "the main window stays hidden after the automatic end" '! is_visible Veltamo'
check "pppd was not started again" '[ "$(pppd_runs | wc -l)" -eq 1 ]'

e2e_finish
