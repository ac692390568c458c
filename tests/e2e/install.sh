#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs the build into a staged prefix with DESTDIR, as a packager would,
# runs the installed korrin through its bin/ link (it must find its help page
# in share/korrin/help/ from the real executable's folder), then uninstalls and finds nothing left.
#   bash install.sh /path/to/cmake /path/to/build-folder
source "$(dirname "$0")/lib.sh"
CMAKE=${1:?cmake}
BUILD=${2:?build folder}
e2e_require Xvfb xdotool openbox xprop identify
e2e_setup

# Component by component, each with a manifest of its own, so that this run
# never replaces the install_manifest.txt of a real install from the same build.
manifest=$E2E_DIR/install_manifest.txt
export DESTDIR=$E2E_DIR/destdir
prefix=/opt/korrin-e2e
root=$DESTDIR$prefix
: >"$manifest"
for component in korrin ostrel ostrel_dev; do
    "$CMAKE" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_COMPONENT=$component \
        -P "$BUILD/cmake_install.cmake" >"$E2E_DIR/install.log" 2>&1 \
        || fail "the install of $component failed: $(cat "$E2E_DIR/install.log")"
    # The manifest's last line has no newline of its own.
    sed -e '$a\' "$BUILD/install_manifest_$component.txt" >>"$manifest"
    rm -f "$BUILD/install_manifest_$component.txt"
done
(cd "$root" && find . \( -type f -o -type l \) | sort) >"$E2E_DIR/installed"
log "installed:"; sed 's/^/    /' "$E2E_DIR/installed"

# lib/ or, in a build configured for /usr, the multiarch lib/<triplet>/.
exe=$(cd "$root" && ls -d lib*/korrin/korrin lib*/*/korrin/korrin 2>/dev/null | head -n1)
check "the executable lies in lib.../korrin/" '[ -n "$exe" ] && [ -x "$root/$exe" ] && [ ! -L "$root/$exe" ]'
check "its help page lies in share/korrin/help/, none beside it" \
    '[ -f "$root/share/korrin/help/windows.htm" ] && [ ! -e "$root/$(dirname "$exe")/help" ]'
check "bin/korrin is a relative link to it" \
    '[ -L "$root/bin/korrin" ] && [[ "$(readlink "$root/bin/korrin")" != /* ]] &&
     [ "$(readlink -f "$root/bin/korrin")" = "$(readlink -f "$root/$exe")" ]'
desktop=$root/share/applications/korrin.desktop
check "a desktop entry: Type, Name, GenericName, Exec and Icon" \
    'grep -qx "Type=Application" "$desktop" && grep -qx "Name=korrin" "$desktop" &&
     grep -qx "GenericName=Dial-up connection timer" "$desktop" &&
     grep -qx "Exec=korrin" "$desktop" && grep -qx "Icon=korrin" "$desktop"'
if command -v desktop-file-validate >/dev/null; then
    check "the desktop entry validates" 'desktop-file-validate "$desktop"'
fi
icon_ok()
{
    local f=$root/share/icons/hicolor/$1x$1/apps/korrin.png
    [ -f "$f" ] && [ "$(identify -format '%wx%h' "$f")" = "$1x$1" ]
}
check "hicolor icons of 16, 32 and 48 pixels, each of its own size" 'icon_ok 16 && icon_ok 32 && icon_ok 48'
check "a scalable hicolor icon" 'grep -q "<svg" "$root/share/icons/hicolor/scalable/apps/korrin.svg"'
check "the Ostrel library, its headers and ostrel-host" \
    'ls "$root"/$(dirname "$(dirname "$exe")")/libOstrel.so.1 >/dev/null 2>&1 && [ -f "$root/include/ostrel/OstrelCtl.h" ] &&
     [ -x "$root/bin/ostrel-host" ]'

# The help button opens the installed page, found from the real executable.
cat >"$E2E_DIR/bin/xdg-open" <<SH
#!/bin/sh
printf '%s\n' "\$@" > "$E2E_DIR/xdg-open.tmp" && mv "$E2E_DIR/xdg-open.tmp" "$E2E_DIR/xdg-open.args"
SH
chmod 0755 "$E2E_DIR/bin/xdg-open"
write_settings <<'INI'
[Connection]
warntim=-
INI
e2e_start_x
E2E_KORRIN=$root/bin/korrin
e2e_start_korrin
open_options
click "$OPT_WIN" 316 268
wait_for '[ -f "$E2E_DIR/xdg-open.args" ]' 5
check "Help opens the installed help page" \
    '[ "$(readlink -f "$(cat "$E2E_DIR/xdg-open.args")")" = "$(readlink -f "$root/share/korrin/help/windows.htm")" ]'
stop_korrin

"$CMAKE" -DKORRIN_MANIFEST="$manifest" -P "$BUILD/uninstall.cmake" >"$E2E_DIR/uninstall.log" 2>&1 \
    || fail "the uninstall failed: $(cat "$E2E_DIR/uninstall.log")"
check "uninstall leaves no file behind" '[ -z "$(find "$DESTDIR" \( -type f -o -type l \))" ]'
check "nor korrin's and Ostrel's own folders" \
    '[ ! -e "$root/$(dirname "$exe")" ] && [ ! -e "$root/share/korrin" ] && [ ! -e "$root/include/ostrel" ] && [ -z "$(find "$root" -ipath "*ostrel*")" ]'

e2e_finish
