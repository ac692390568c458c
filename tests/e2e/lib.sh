# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Shared by the end-to-end scenarios. A scenario is run as
#   bash SCENARIO.sh /path/to/korrin
# (install.sh takes other arguments and sets E2E_KORRIN itself) and sources
# this file. It gets a private folder with its own XDG folders and
# HOME, a fake pppd, rasmon.exe and lights.exe first on PATH, and its own Xvfb
# display with openbox. Exit status: 0 passed, 1 failed, 77 skipped (a tool
# is missing). A failed run keeps its folder and says where.

set -uo pipefail

E2E_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_KORRIN=${1:-}
E2E_FAILS=0
E2E_DIR=
KORRIN_PID=
MAIN_WIN=

# The screen size the scenarios lay out their expectations for.
E2E_SCREEN_W=1024
E2E_SCREEN_H=768

log() { printf '%s\n' "$*"; }

# Stops the scenario at once.
fail()
{
    log "FAIL: $*"
    E2E_FAILS=$((E2E_FAILS + 1))
    exit 1
}

# check DESCRIPTION CMD: runs the shell command CMD; a check that is reported
# and counted, so one run shows every check that fails, not only the first.
check()
{
    if eval "$2"; then
        log "ok   - $1"
    else
        log "FAIL - $1"
        E2E_FAILS=$((E2E_FAILS + 1))
    fi
}

# wait_for CMD TIMEOUT: polls the shell command CMD until it succeeds; fails
# (status 1) after TIMEOUT seconds (a decimal number).
wait_for()
{
    local cmd=$1 timeout=$2
    local deadline=$(($(now_ms) + $(to_ms "$timeout")))
    while :; do
        eval "$cmd" >/dev/null 2>&1 && return 0
        [ "$(now_ms)" -ge "$deadline" ] && return 1
        sleep 0.1
    done
}

now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }
to_ms() { awk -v s="$1" 'BEGIN { printf "%d", s * 1000 }'; }

# stays_false CMD SECONDS: succeeds when CMD does not come true for SECONDS;
# for checks that something does NOT happen after a refusal.
stays_false()
{
    ! wait_for "$1" "$2"
}

e2e_finish()
{
    if [ "$E2E_FAILS" -gt 0 ]; then
        log "$E2E_FAILS check(s) failed"
        exit 1
    fi
    log "all checks passed"
    exit 0
}

# Skips the scenario (status 77) unless every named program is on PATH.
e2e_require()
{
    local t
    for t in "$@"; do
        if ! command -v "$t" >/dev/null 2>&1; then
            log "SKIP: $t is not installed"
            exit 77
        fi
    done
}

# Every process this scenario starts carries E2E_MARK in its environment (and
# passes it on: korrin to pppd, pppd to its sleeper), so the clean-up finds
# them all by id, also those korrin left behind.
e2e_marked_pids()
{
    local f p stat state ppid
    # korrin makes itself undumpable, which closes its environment to anyone
    # but root: it is found by its id instead, and only while it is this
    # shell's child and not yet reaped. Once it has ended, its number may
    # belong to another program, such as a scenario running beside this one.
    if [ -n "$KORRIN_PID" ] && stat=$(cat "/proc/$KORRIN_PID/stat" 2>/dev/null); then
        read -r state ppid _ <<<"${stat##*) }"
        [ "$state" != Z ] && [ "$ppid" = "$$" ] && echo "$KORRIN_PID"
    fi
    # One grep over all environments: a pipeline per process took 20 seconds
    # on a busy machine, and the clean-up scans more than once.
    for f in $(grep -lszxF "E2E_MARK=$E2E_DIR" /proc/[0-9]*/environ); do
        p=${f#/proc/}
        p=${p%/environ}
        [ "$p" = "$$" ] || echo "$p"
    done
}

e2e_cleanup()
{
    local status=$?
    trap - EXIT
    if [ -n "$E2E_DIR" ]; then
        local pids
        pids=$(e2e_marked_pids)
        if [ -n "$pids" ]; then
            # shellcheck disable=SC2086
            kill -TERM $pids 2>/dev/null
            wait_for '[ -z "$(e2e_marked_pids)" ]' 3 || {
                pids=$(e2e_marked_pids)
                # shellcheck disable=SC2086
                [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
            }
        fi
        wait 2>/dev/null
        if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
            [ -f "$E2E_DIR/korrin.log" ] && { log "--- korrin's output:"; cat "$E2E_DIR/korrin.log"; }
            log "kept for inspection: $E2E_DIR"
        elif [ -z "${KORRIN_E2E_KEEP:-}" ]; then
            rm -rf "$E2E_DIR"
        else
            log "kept: $E2E_DIR"
        fi
    fi
    exit "$status"
}

# Makes the scenario's folder and environment. Call first, after e2e_require.
e2e_setup()
{
    E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/korrin-e2e.XXXXXX") || exit 1
    trap e2e_cleanup EXIT
    trap 'exit 130' INT TERM

    mkdir -p "$E2E_DIR"/{config/kandrel,data,home,bin,pppd,started}
    mkdir -m 0700 "$E2E_DIR/run"
    export XDG_CONFIG_HOME=$E2E_DIR/config
    export XDG_DATA_HOME=$E2E_DIR/data
    export HOME=$E2E_DIR/home
    export XDG_RUNTIME_DIR=$E2E_DIR/run
    export PATH="$E2E_DIR/bin:$PATH"
    export LC_ALL=C.UTF-8 LANG=C.UTF-8
    export QT_QPA_PLATFORM=xcb
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER XDG_SESSION_TYPE
    # No scenario reaches the machine's NetworkManager: a system bus that is
    # not there, unless the scenario starts its own.
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$E2E_DIR/no-system-bus

    SETTINGS=$XDG_CONFIG_HOME/kandrel/settings.ini
    PPPD_DIR=$E2E_DIR/pppd
    STARTED_DIR=$E2E_DIR/started
    # The pppd peers korrin sees (see e2e_start_korrin): the one the
    # scenarios dial. The fake pppd reads none of them.
    PEERS_DIR=$E2E_DIR/peers
    mkdir -p "$PEERS_DIR"
    printf '/dev/null\n115200\n' >"$PEERS_DIR/e2epeer"

    install -m 0755 "$E2E_HERE/../dial/fake-pppd" "$E2E_DIR/bin/pppd" || fail "no fake pppd to install"
    # The outside programs record how many arguments they got, then the
    # arguments, and end; the file appears whole (renamed into place).
    local prog
    for prog in rasmon.exe lights.exe; do
        cat >"$E2E_DIR/bin/$prog" <<EOF
#!/bin/sh
printf '%s\n' "\$#" "\$@" > "$STARTED_DIR/$prog.\$\$.tmp"
mv "$STARTED_DIR/$prog.\$\$.tmp" "$STARTED_DIR/$prog.\$\$"
EOF
        chmod 0755 "$E2E_DIR/bin/$prog"
    done
}

# Writes settings.ini from standard input, as a user would by hand.
write_settings()
{
    cat >"$SETTINGS"
    chmod 0600 "$SETTINGS"
}

# write_dial_settings [--entry NAME] [--password TEXT] [--logged] MINUTES:
# what most scenarios dial with (the entry, by default the pppd peer e2epeer,
# no phone number and no domain, login alice, the clear legacy password "open
# sesame" unless another is given, no warning window, one unit length at both
# rates), followed by whatever comes on standard input, which starts in
# [Charges]. --logged adds what the scenarios that read the booking back rely
# on: 10 Pence a unit, and the log kept (a [Logging] section at the end).
write_dial_settings()
{
    local entry=e2epeer password='open sesame' logged=
    while [ $# -gt 1 ]; do
        case $1 in
        --entry) entry=$2; shift 2 ;;
        --password) password=$2; shift 2 ;;
        --logged) logged=1; shift ;;
        *) fail "write_dial_settings: unknown option $1" ;;
        esac
    done
    {
        printf '[Connection]\nentrynam=%s\nphon=0\nlogin=alice\npassw=%s\ndomain=0\nwarntim=-\n' "$entry" "$password"
        printf '[Charges]\nStdConint=%s\nRedConint=%s\nRedOn=0\n' "$1" "$1"
        if [ -n "$logged" ]; then printf 'StdCharge=10\nCurrency=Pence\n'; fi
        cat
        if [ -n "$logged" ]; then printf '[Logging]\nkeeplog=1\n'; fi
    } | write_settings
}

# ini_get SECTION KEY: the stored value, with a quoted value's escapes undone;
# status 1 when the key is absent. Names compare without regard to case.
ini_get()
{
    awk -v want_s="$1" -v want_k="$2" '
        function hex(h) { h = tolower(h); return (index("0123456789abcdef", substr(h, 1, 1)) - 1) * 16 + index("0123456789abcdef", substr(h, 2, 1)) - 1 }
        function unquote(v,    out, i, c, n) {
            if (v !~ /^".*"$/) return v
            v = substr(v, 2, length(v) - 2); out = ""
            for (i = 1; i <= length(v); i++) {
                c = substr(v, i, 1)
                if (c != "\\") { out = out c; continue }
                n = substr(v, ++i, 1)
                if (n == "n") out = out "\n"
                else if (n == "t") out = out "\t"
                else if (n == "x") { out = out sprintf("%c", hex(substr(v, i + 1, 2))); i += 2 }
                else out = out n
            }
            return out
        }
        /^[ \t]*\[/ { s = $0; sub(/^[ \t]*\[/, "", s); sub(/\].*$/, "", s); sec = tolower(s); next }
        sec == tolower(want_s) && index($0, "=") {
            k = substr($0, 1, index($0, "=") - 1); sub(/^[ \t]+/, "", k); sub(/[ \t]+$/, "", k)
            if (tolower(k) == tolower(want_k)) { print unquote(substr($0, index($0, "=") + 1)); found = 1; exit }
        }
        END { exit found ? 0 : 1 }
    ' "$SETTINGS"
}

# ini_is SECTION KEY VALUE: the stored value is exactly VALUE.
ini_is()
{
    local v
    v=$(ini_get "$1" "$2") && [ "$v" = "$3" ]
}

# Starts Xvfb on a free display number, and openbox on it. The number is
# picked at random and proven ours by the server's lock file, since scenarios
# run side by side. -noreset: the server would otherwise reset when its last
# client (the probe below) leaves, and refuse connections while it does.
e2e_start_x()
{
    local attempt n pid
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        n=$((200 + RANDOM % 700))
        [ -e "/tmp/.X$n-lock" ] && continue
        E2E_MARK=$E2E_DIR Xvfb ":$n" -screen 0 "${E2E_SCREEN_W}x${E2E_SCREEN_H}x24" -nolisten tcp -noreset \
            >"$E2E_DIR/xvfb.log" 2>&1 &
        pid=$!
        if wait_for "! kill -0 $pid || { [ \"\$(tr -d ' ' </tmp/.X$n-lock)\" = $pid ] && xprop -display :$n -root >/dev/null; }" 15 \
            && kill -0 "$pid" 2>/dev/null; then
            export DISPLAY=:$n
            break
        fi
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    [ -n "${DISPLAY:-}" ] || fail "Xvfb did not start: $(cat "$E2E_DIR/xvfb.log")"
    log "display $DISPLAY"
    E2E_MARK=$E2E_DIR openbox --sm-disable >"$E2E_DIR/openbox.log" 2>&1 &
    wait_for 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' 15 \
        || fail "openbox did not start: $(cat "$E2E_DIR/openbox.log")"
}

# visible_window TITLE: the id of the one mapped window titled exactly TITLE.
visible_window()
{
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 | grep .
}

is_visible() { visible_window "$1" >/dev/null; }

# A window is managed once openbox has framed it; only then can it be
# activated and clicked reliably.
is_managed() { xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='; }

# window_of TITLE [TIMEOUT]: waits for the window to be shown and managed; prints its id.
window_of()
{
    local title=$1 timeout=${2:-10} w
    wait_for "w=\$(visible_window '$title') && is_managed \"\$w\"" "$timeout" || return 1
    visible_window "$title"
}

# Gives WIN the keyboard focus and waits until the window manager agrees.
focus()
{
    xdotool windowactivate "$1" 2>/dev/null
    wait_for "[ \"\$(xdotool getactivewindow)\" = '$1' ]" 5 || fail "window $1 did not get the focus"
}

# press WIN KEYS: keys typed on the keyboard while WIN has the focus. They go
# through the server's keyboard (XTEST) as a user's would. With key --window,
# xdotool sends the release as a synthetic event when the window is no longer
# focused after the press (it closed or hid): the server then holds the key
# down and repeats it into every window that gets the focus later.
press()
{
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] || focus "$1"
    xdotool key "$2"
}

# click WIN X Y: a left click at X,Y inside WIN (pixels from its top left).
click()
{
    xdotool mousemove --window "$1" "$2" "$3" click 1
}

# korrin looks for pppd's peers in /etc/ppp/peers, and dials no entry name
# that names neither a peer nor a NetworkManager profile. It runs in a mount
# namespace of its own where the scenario's PEERS_DIR stands at
# /etc/ppp/peers, so the machine's peers are neither seen nor touched. Root
# makes it at once; another user in a user namespace where they are root for
# the mount, and in a second one where they are themselves again for korrin.
# Each step execs the next: korrin keeps the process id it was started with.
# Sets E2E_PEERS_WRAP to the command that runs its arguments there; skips the
# scenario (77) when it cannot be made here.
e2e_peers_wrap()
{
    [ -d /etc/ppp/peers ] || { log "SKIP: no /etc/ppp/peers for the scenario's pppd peers to stand in (Debian package ppp)"; exit 77; }
    # shellcheck disable=SC2016
    local bind='mount --bind "$0" /etc/ppp/peers && exec "$@"'
    if [ "$(id -u)" -eq 0 ]; then
        E2E_PEERS_WRAP=(unshare --mount --propagation private sh -c "$bind" "$PEERS_DIR")
    else
        E2E_PEERS_WRAP=(unshare --map-root-user --mount --propagation private sh -c "$bind" "$PEERS_DIR"
            unshare --user --map-user="$(id -u)" --map-group="$(id -g)")
    fi
    "${E2E_PEERS_WRAP[@]}" sh -c '[ -f /etc/ppp/peers/e2epeer ]' 2>/dev/null \
        || { log "SKIP: korrin cannot be given pppd peers of the scenario's own here (unshare, mount)"; exit 77; }
}

# Starts korrin with the fake pppd recording into PPPD_DIR and the peers of
# PEERS_DIR, and waits for its main window; MAIN_WIN holds its id.
# E2E_KORRIN_PRELOAD, when set, is loaded into korrin (and what it starts)
# with LD_PRELOAD.
e2e_start_korrin()
{
    [ -x "$E2E_KORRIN" ] || fail "no korrin executable at \"$E2E_KORRIN\""
    e2e_peers_wrap
    E2E_MARK=$E2E_DIR FAKE_PPPD_DIR=$PPPD_DIR \
        env ${E2E_KORRIN_PRELOAD:+LD_PRELOAD="$E2E_KORRIN_PRELOAD"} "${E2E_PEERS_WRAP[@]}" "$E2E_KORRIN" \
        >"$E2E_DIR/korrin.log" 2>&1 &
    KORRIN_PID=$!
    MAIN_WIN=$(window_of Veltamo 20) || fail "korrin's main window did not appear"
}

korrin_running() { kill -0 "$KORRIN_PID" 2>/dev/null; }

# Ends the korrin that e2e_start_korrin started (SIGTERM) and reaps it.
stop_korrin()
{
    kill "$KORRIN_PID" 2>/dev/null
    wait "$KORRIN_PID" 2>/dev/null
}

# Enter on the main window, where Connect is the default button.
enter_on_main()
{
    focus "$MAIN_WIN"
    press "$MAIN_WIN" Return
}

# connect_by_enter [RUNS [TIMEOUT]]: Enter on the main window, then waits up
# to TIMEOUT seconds (10) until pppd has been started RUNS times in all (1).
connect_by_enter()
{
    local runs=${1:-1} timeout=${2:-10}
    enter_on_main
    wait_for "[ \"\$(pppd_runs | wc -l)\" -ge $runs ]" "$timeout" || fail "pppd was not started after Enter (run $runs)"
}

# The Options button of the main window; OPT_WIN holds the options window's id
# and it has the focus.
open_options()
{
    focus "$MAIN_WIN"
    click "$MAIN_WIN" 48 124
    OPT_WIN=$(window_of Options 10) || fail "the Options button did not open a window titled \"Options\""
    focus "$OPT_WIN"
}

# Records of the fake pppd, one per start: PPPD_DIR/PID.args and the rest.
pppd_runs() { ls "$PPPD_DIR" | sed -n 's/\.args$//p'; }
pppd_started() { [ -n "$(pppd_runs)" ]; }

# Records of rasmon.exe and lights.exe, one file per start.
started_count() { find "$STARTED_DIR" -name "$1.*" ! -name '*.tmp' | wc -l; }
# started_without_args PROGRAM: it started exactly once and got no argument.
started_without_args()
{
    [ "$(started_count "$1")" -eq 1 ] && [ "$(head -n1 "$(ls "$STARTED_DIR/$1".*)")" = 0 ]
}
anything_started() { [ -n "$(ls "$STARTED_DIR")" ]; }

today() { date +%m-%d-%Y; }

# Call mark_day just before a connection; is_today DATE then tells whether
# DATE (mm-dd-yyyy) is the day it was made, on either side of a midnight.
mark_day() { E2E_DAY_BEFORE=$(today); E2E_DAY_AFTER=$E2E_DAY_BEFORE; }
is_today() { [ "$1" = "$E2E_DAY_BEFORE" ] || [ "$1" = "$E2E_DAY_AFTER" ]; }

# After mark_day and one connection that ended by itself: its one unit is
# booked into the day's total with today's date, in log record 1 and no other.
check_one_unit_booked()
{
    wait_for 'ini_get Logging "uni 1"' 5 || fail "no log record was written"
    E2E_DAY_AFTER=$(today)
    check "the day's units are booked: conect is \" 1\"" 'ini_is Connection conect " 1"'
    check "the booking carries today's date" 'is_today "$(ini_get Connection dat)"'
    check "log record 1: one unit, stored as \" 1\"" 'ini_is Logging "uni 1" " 1"'
    check "no second log record" '! ini_get Logging "uni 2"'
}

# The status strip: a small frameless window of korrin's without a title of its
# own, found by its class and size.
strip_window()
{
    local w WINDOW X Y WIDTH HEIGHT SCREEN
    for w in $(xdotool search --onlyvisible --class '^korrin$' 2>/dev/null); do
        [ "$(xdotool getwindowname "$w" 2>/dev/null)" = Veltamo ] && continue
        eval "$(xdotool getwindowgeometry --shell "$w")"
        if [ "$WIDTH" -lt 300 ] && [ "$HEIGHT" -lt 60 ]; then
            echo "$w"
            return 0
        fi
    done
    return 1
}

# screenshot FILE: the whole screen as the user sees it.
screenshot() { import -window root "$1"; }

# region_sum FILE X Y W H: a checksum of the pixels of one part of a screenshot.
region_sum()
{
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage rgb:- | md5sum | cut -d' ' -f1
}

# Fake pppd runs to play, one script a run, in the order of their names
# (see tests/dial/fake-pppd): pppd_script NAME < STEPS.
pppd_script()
{
    mkdir -p "$E2E_DIR/scripts"
    export FAKE_PPPD_SCRIPTS=$E2E_DIR/scripts
    cat >"$E2E_DIR/scripts/$1"
}

# Starts a private session bus with a notification service that records
# every call into $E2E_DIR/notify.log (python3-dbusmock's template).
e2e_start_notifications()
{
    E2E_MARK=$E2E_DIR dbus-daemon --session --nofork --nopidfile \
        --address="unix:path=$E2E_DIR/bus" >"$E2E_DIR/dbus.log" 2>&1 &
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$E2E_DIR/bus
    wait_for '[ -S "$E2E_DIR/bus" ]' 10 || fail "the session bus did not start: $(cat "$E2E_DIR/dbus.log")"
    E2E_MARK=$E2E_DIR /usr/bin/python3 -m dbusmock --template notification_daemon \
        -l "$E2E_DIR/notify.log" >"$E2E_DIR/dbusmock.log" 2>&1 &
    wait_for 'dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications | grep -q "boolean true"' 15 \
        || fail "the notification service did not start: $(cat "$E2E_DIR/dbusmock.log")"
}

# notify_action ID KEY: the user picks an action of notification ID.
notify_action()
{
    /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, dbus
o = dbus.SessionBus().get_object('org.freedesktop.Notifications', '/org/freedesktop/Notifications')
o.EmitSignal('org.freedesktop.Notifications', 'ActionInvoked', 'us',
             [dbus.UInt32(int(sys.argv[1])), sys.argv[2]], dbus_interface='org.freedesktop.DBus.Mock')
PY
}

# The strip's picture on screen, as a checksum (the part below the top edge).
strip_sum()
{
    local w X Y WIDTH HEIGHT SCREEN top
    w=$(strip_window) || return 1
    eval "$(xdotool getwindowgeometry --shell "$w")"
    top=$((Y < 0 ? 0 : Y))
    screenshot "$E2E_DIR/$1.png" && region_sum "$E2E_DIR/$1.png" "$X" "$top" "$WIDTH" "$((HEIGHT - (top - Y)))"
}

# start_nm_mock [DBUSMOCK ARGS...]: a private system bus with python3-dbusmock's
# NetworkManager on it and a modem (wwan0, its line ppp0); DBUS_SYSTEM_BUS_ADDRESS
# names it, and nm() calls NetworkManager there.
nm() { dbus-send --system --print-reply --dest=org.freedesktop.NetworkManager "$@"; }
start_nm_mock()
{
    E2E_MARK=$E2E_DIR dbus-daemon --config-file="$E2E_HERE/../dial/system-bus.conf" --nofork --nopidfile \
        --address="unix:path=$E2E_DIR/system.bus" >"$E2E_DIR/system.log" 2>&1 &
    wait_for '[ -S "$E2E_DIR/system.bus" ]' 10 || fail "the system bus did not start: $(cat "$E2E_DIR/system.log")"
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$E2E_DIR/system.bus
    E2E_MARK=$E2E_DIR /usr/bin/python3 -m dbusmock --system --template "$E2E_HERE/../dial/nm_template.py" \
        -l "$E2E_DIR/nm.log" "$@" >"$E2E_DIR/dbusmock.log" 2>&1 &
    wait_for 'dbus-send --system --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.NetworkManager | grep -q "boolean true"' 15 \
        || fail "the NetworkManager mock did not start: $(cat "$E2E_DIR/dbusmock.log")"
    nm /org/freedesktop org.freedesktop.DBus.Mock.AddEthernetDevice string:wwan0 string:ppp0 int32:30 >/dev/null \
        || fail "no modem for the mock"
}
