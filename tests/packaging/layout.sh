#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the Debian packages from debian/ (when packaging changed: see
# package_gate in lib.sh), unpacks each into a throw-away root with dpkg -x and
# checks what lies where and what each package declares.
#   bash layout.sh SOURCE WORK APPSTREAM_ID
source "$(dirname "$0")/lib.sh"
SRC=${1:?source tree}
WORK=${2:?folder for the package build}
ID=${3:?AppStream id}
require dpkg-deb dpkg-architecture readelf nm gzip strings
mkdir -p "$WORK"
package_gate "$SRC" "$WORK/layout.stamp"
make_debs "$SRC" "$WORK"
LIBDIR=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)

ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT
PACKAGES=(korrin libostrel1 libostrel-dev ostrel-designer)
deb() { ls "$OUT"/"$1"_*.deb; }
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for p in "${PACKAGES[@]}"; do
    [ -f "$(deb $p)" ] || fail "no package $p in $OUT"
    mkdir -p "$ROOT/$p"
    dpkg -x "$(deb $p)" "$ROOT/$p" || fail "dpkg -x $p failed"
    log "$p:"; (cd "$ROOT/$p" && find . ! -type d | sort | sed 's/^\./    /')
done
K=$ROOT/korrin/usr L=$ROOT/libostrel1/usr D=$ROOT/libostrel-dev/usr G=$ROOT/ostrel-designer/usr

# korrin
exe=$K/$LIBDIR/korrin/korrin
check "korrin: the program in $LIBDIR/korrin/, the help page in share/korrin/help/, none under lib/" \
    '[ -x "$exe" ] && [ ! -L "$exe" ] && [ -f "$K/share/korrin/help/windows.htm" ] &&
     [ -z "$(find "$K/lib" -path "*help*" -print -quit)" ]'
# The program finds the page by a way relative to its own folder, built in.
rel=$(strings -a "$exe" | grep -x '\(\.\./\)*share/korrin/help' | head -n1)
check "korrin: the way to the help page built into the program leads to it from the program's folder ($rel)" \
    '[ -n "$rel" ] && [ -f "$(dirname "$exe")/$rel/windows.htm" ]'
check "korrin: bin/korrin is a relative link to it" \
    '[ -L "$K/bin/korrin" ] && [[ "$(readlink "$K/bin/korrin")" != /* ]] &&
     [ "$(readlink -f "$K/bin/korrin")" = "$(readlink -f "$exe")" ]'
check "korrin: desktop entry, hicolor icons 16, 32, 48 and scalable" \
    '[ -f "$K/share/applications/korrin.desktop" ] &&
     for s in 16 32 48; do [ -f "$K/share/icons/hicolor/${s}x$s/apps/korrin.png" ] || exit 1; done &&
     [ -f "$K/share/icons/hicolor/scalable/apps/korrin.svg" ]'
meta=$K/share/metainfo/$ID.metainfo.xml
check "korrin: AppStream metadata naming the desktop entry, release 1.0, its licences and developer" \
    'grep -q "<launchable type=\"desktop-id\">korrin.desktop</launchable>" "$meta" &&
     grep -q "<release version=\"1.0\"" "$meta" &&
     grep -q "<project_license>GPL-3.0-or-later</project_license>" "$meta" &&
     grep -q "<developer_name>The korrin developers</developer_name>" "$meta"'
check "korrin: manual page korrin(1), compressed, dated from the changelog" \
    'gzip -t "$K/share/man/man1/korrin.1.gz" && zcat "$K/share/man/man1/korrin.1.gz" | grep -q "^\.TH \"\?korrin\"\? \"\?1\"\? \"\?2026-12-17"'
check "korrin: copyright (machine-readable) and changelog" \
    'head -n1 "$K/share/doc/korrin/copyright" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" &&
     gzip -t "$K/share/doc/korrin/changelog.Debian.gz"'
check "korrin: nothing of Ostrel" \
    '[ -z "$(find "$ROOT/korrin" \( -iname "*ostrel*" \) -print -quit)" ]'
depends=$(field korrin Depends)
log "korrin Depends: $depends"
check "korrin: depends on xdg-utils, fonts-liberation2, the SQLite driver plugin and the libraries it links (from dpkg-shlibdeps)" \
    '[[ "$depends" == *xdg-utils* && "$depends" == *fonts-liberation2* && "$depends" == *libqt6widgets6* &&
        "$depends" == *libqt6sql6-sqlite* && "$depends" == *libqt6dbus6* &&
        "$depends" == *libsodium* && "$depends" == *libc6* ]]'
check "korrin: no chart or OpenGL library (the history's chart is painted by korrin itself)" \
    '[[ "$depends" != *libqt6charts6* && "$depends" != *libqt6opengl6* ]]'
check "korrin: recommends ppp | network-manager" '[ "$(field korrin Recommends)" = "ppp | network-manager" ]'
check "korrin: section net" '[ "$(field korrin Section)" = net ]'
check "korrin: bound at load time (bindnow) and position independent" \
    'readelf -d "$exe" | grep -q "FLAGS.*BIND_NOW\|FLAGS_1.*NOW" && readelf -h "$exe" | grep -q "Type:.*DYN"'

# libostrel1
lib=$L/$LIBDIR/libOstrel.so.1
check "libostrel1: libOstrel.so.1 with that soname, and nothing else but its documents" \
    '[ -f "$lib" ] && [ ! -L "$lib" ] && readelf -d "$lib" | grep -q "SONAME.*\[libOstrel.so.1\]" &&
     [ -z "$(cd "$ROOT/libostrel1" && find . ! -type d ! -path "./usr/$LIBDIR/libOstrel.so.1" ! -path "./usr/share/doc/libostrel1/*")" ]'
exported=$(nm -D --defined-only -C "$lib" | awk "{ \$1 = \"\"; \$2 = \"\"; print }" | sed "s/^ *//")
check "libostrel1: exports the four entry points and ostrel::TrayIcon, no internals" \
    'for s in DllGetClassObject DllCanUnloadNow DllRegisterServer DllUnregisterServer \
              "ostrel::TrayIcon::TrayIcon(QObject\*)" "ostrel::TrayIcon::staticMetaObject"; do
         grep -qx "$s" <<<"$exported" || { log "    missing: $s"; exit 1; }; done &&
     ! grep -E "^(com|win|host)::" <<<"$exported" &&
     ! grep "^ostrel::" <<<"$exported" | grep -qv "^ostrel::TrayIcon::"'
symbols=$(dpkg-deb --ctrl-tarfile "$(deb libostrel1)" | tar -xO ./symbols 2>/dev/null)
missing=$(nm -D --defined-only "$lib" | awk '{ print $3 }' | while read -r s; do
              grep -q "^ $s@Base " <<<"$symbols" || echo "$s"; done)
check "libostrel1: a symbols file for libOstrel.so.1 that names every exported symbol" \
    'grep -q "^libOstrel.so.1 libostrel1 #MINVER#" <<<"$symbols" &&
     [ "$(grep -c "@Base " <<<"$symbols")" -ge 4 ] && [ -z "$missing" ] || { log "    not in it: $missing"; false; }'
check "libostrel1: no maintainer script calls ldconfig (the trigger does)" \
    '! dpkg-deb --ctrl-tarfile "$(deb libostrel1)" | tar -xO --wildcards "./post*" "./pre*" 2>/dev/null | grep -q ldconfig'
check "libostrel1: section libs, Multi-Arch: same" \
    '[ "$(field libostrel1 Section)" = libs ] && [ "$(field libostrel1 Multi-Arch)" = same ]'

# libostrel-dev
check "libostrel-dev: the development link libOstrel.so -> libOstrel.so.1" \
    '[ "$(readlink "$D/$LIBDIR/libOstrel.so")" = libOstrel.so.1 ]'
check "libostrel-dev: headers ostrel/TrayIcon.h, ostrel/OstrelCtl.h and the object model" \
    'for h in TrayIcon.h OstrelCtl.h com/dispatch.h com/interfaces.h com/unknown.h; do
         [ -f "$D/include/ostrel/$h" ] || exit 1; done'
check "libostrel-dev: CMake package with version file, and ostrel.pc, and the reference docs" \
    'for f in OstrelConfig.cmake OstrelConfigVersion.cmake OstrelTargets.cmake; do
         [ -f "$D/$LIBDIR/cmake/Ostrel/$f" ] || exit 1; done && [ -f "$D/$LIBDIR/pkgconfig/ostrel.pc" ] &&
     gzip -t "$D/share/doc/libostrel-dev/ostrel.md.gz"'
check "libostrel-dev: ostrel.pc names /usr, so pkg-config leaves the system folders out" \
    'grep -qx "prefix=/usr" "$D/$LIBDIR/pkgconfig/ostrel.pc" &&
     [ "$(PKG_CONFIG_PATH=$D/$LIBDIR/pkgconfig pkg-config --variable=includedir ostrel)" = /usr/include ]'
check "libostrel-dev: no ostrel-host (ostrel-designer has it)" \
    '[ ! -e "$D/bin/ostrel-host" ] && [ -z "$(find "$D" -name "ostrel-host*" -print -quit)" ]'
check "libostrel-dev: depends on exactly this libostrel1, Multi-Arch: same" \
    '[[ "$(field libostrel-dev Depends)" == *"libostrel1 (= $(field libostrel1 Version))"* ]] &&
     [ "$(field libostrel-dev Multi-Arch)" = same ]'

# ostrel-designer
check "ostrel-designer: ostrel-host with its manual page, depending on this libostrel1" \
    '[ -x "$G/bin/ostrel-host" ] && gzip -t "$G/share/man/man1/ostrel-host.1.gz" &&
     [[ "$(field ostrel-designer Depends)" == *"libostrel1 (= $(field libostrel1 Version))"* ]]'
check "ostrel-designer: --help names the program, --version is known" \
    '"$G/bin/ostrel-host" --help | grep -q "^Usage: ostrel-host " &&
     ! "$G/bin/ostrel-host" --help | grep -q "<executable_name>" &&
     [ "$("$G/bin/ostrel-host" --version)" = "ostrel-host 1.00.3722" ]'

# The debug symbols of each package with a binary lie apart; every package has
# a true Installed-Size.
for p in korrin libostrel1 ostrel-designer; do
    check "$p: a $p-dbgsym package" '[ -f "$(ls "$OUT"/"$p"-dbgsym_*.*deb 2>/dev/null | head -n1)" ]'
done
for p in "${PACKAGES[@]}"; do
    # As dpkg counts: each file rounded up to a KiB, one KiB for anything else,
    # and the control files on top.
    kib=$(cd "$ROOT/$p" && { find . -type f -printf '%s\n' | awk '{ k += int(($1 + 1023) / 1024) } END { print k + 0 }'
                             find . -mindepth 1 ! -type f | wc -l; } | awk '{ t += $1 } END { print t }')
    size=$(field "$p" Installed-Size)
    check "$p: Installed-Size $size KiB is what its files take ($kib KiB)" \
        '[ "$size" -ge "$kib" ] && [ "$size" -le $((kib + 16)) ]'
done

# The four unpacked over each other make one tree without clashes.
check "no file lies in two packages" \
    '[ -z "$(for p in "${PACKAGES[@]}"; do (cd "$ROOT/$p" && find . ! -type d); done | sort | uniq -d)" ]'
finish
