#!/usr/bin/env bash
# Builds the Debian packages, unpacks each into a throw-away root with dpkg -x
# and checks what lies where and what each package declares.
#   bash layout.sh BUILD OUT LIBDIR APPSTREAM_ID
source "$(dirname "$0")/lib.sh"
BUILD=${1:?build folder}
OUT=${2:?package folder}
LIBDIR=${3:?libdir below the prefix}
ID=${4:?AppStream id}
require dpkg-deb readelf nm gzip
make_debs "$BUILD" "$OUT"

ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT
deb() { ls "$OUT"/"$1"_*.deb; }
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for p in korrin libostrel1 libostrel-dev; do
    [ -f "$(deb $p)" ] || fail "no package $p in $OUT"
    mkdir -p "$ROOT/$p"
    dpkg -x "$(deb $p)" "$ROOT/$p" || fail "dpkg -x $p failed"
    log "$p:"; (cd "$ROOT/$p" && find . ! -type d | sort | sed 's/^\./    /')
done
K=$ROOT/korrin/usr L=$ROOT/libostrel1/usr D=$ROOT/libostrel-dev/usr

# korrin
check "korrin: the program in $LIBDIR/korrin/ with its help page" \
    '[ -x "$K/$LIBDIR/korrin/korrin" ] && [ ! -L "$K/$LIBDIR/korrin/korrin" ] && [ -f "$K/$LIBDIR/korrin/help/windows.htm" ]'
check "korrin: bin/korrin is a relative link to it" \
    '[ -L "$K/bin/korrin" ] && [[ "$(readlink "$K/bin/korrin")" != /* ]] &&
     [ "$(readlink -f "$K/bin/korrin")" = "$(readlink -f "$K/$LIBDIR/korrin/korrin")" ]'
check "korrin: desktop entry, hicolor icons 16, 32, 48 and scalable" \
    '[ -f "$K/share/applications/korrin.desktop" ] &&
     for s in 16 32 48; do [ -f "$K/share/icons/hicolor/${s}x$s/apps/korrin.png" ] || exit 1; done &&
     [ -f "$K/share/icons/hicolor/scalable/apps/korrin.svg" ]'
meta=$K/share/metainfo/$ID.metainfo.xml
check "korrin: AppStream metadata naming the desktop entry, release 1.0" \
    'grep -q "<launchable type=\"desktop-id\">korrin.desktop</launchable>" "$meta" &&
     grep -q "<release version=\"1.0\"" "$meta"'
check "korrin: manual page korrin(1), compressed" \
    'gzip -t "$K/share/man/man1/korrin.1.gz" && zcat "$K/share/man/man1/korrin.1.gz" | grep -q "^\.TH \"\?korrin\"\? \"\?1"'
check "korrin: copyright and changelog" \
    '[ -f "$K/share/doc/korrin/copyright" ] && gzip -t "$K/share/doc/korrin/changelog.Debian.gz"'
check "korrin: nothing of Ostrel" \
    '[ -z "$(find "$ROOT/korrin" \( -iname "*ostrel*" \) -print -quit)" ]'
depends=$(field korrin Depends)
log "korrin Depends: $depends"
check "korrin: depends on xdg-utils, fonts-liberation2, the SQLite driver plugin and the libraries it links (from dpkg-shlibdeps)" \
    '[[ "$depends" == *xdg-utils* && "$depends" == *fonts-liberation2* && "$depends" == *libqt6widgets6* &&
        "$depends" == *libqt6sql6-sqlite* && "$depends" == *libqt6charts6* && "$depends" == *libqt6dbus6* &&
        "$depends" == *libsodium* && "$depends" == *libc6* ]]'
check "korrin: recommends ppp | network-manager" '[ "$(field korrin Recommends)" = "ppp | network-manager" ]'
check "korrin: section net" '[ "$(field korrin Section)" = net ]'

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
check "libostrel1: a shlibs file for its soname" \
    'dpkg-deb --ctrl-tarfile "$(deb libostrel1)" | tar -xO ./shlibs | grep -q "^libOstrel 1 libostrel1"'
check "libostrel1: section libs" '[ "$(field libostrel1 Section)" = libs ]'

# libostrel-dev
check "libostrel-dev: the development link libOstrel.so -> libOstrel.so.1" \
    '[ "$(readlink "$D/$LIBDIR/libOstrel.so")" = libOstrel.so.1 ]'
check "libostrel-dev: headers ostrel/TrayIcon.h, ostrel/OstrelCtl.h and the object model" \
    'for h in TrayIcon.h OstrelCtl.h com/dispatch.h com/interfaces.h com/unknown.h; do
         [ -f "$D/include/ostrel/$h" ] || exit 1; done'
check "libostrel-dev: CMake package with version file, and ostrel.pc" \
    'for f in OstrelConfig.cmake OstrelConfigVersion.cmake OstrelTargets.cmake; do
         [ -f "$D/$LIBDIR/cmake/Ostrel/$f" ] || exit 1; done && [ -f "$D/$LIBDIR/pkgconfig/ostrel.pc" ]'
check "libostrel-dev: ostrel-host with its manual page, and the reference docs" \
    '[ -x "$D/bin/ostrel-host" ] && gzip -t "$D/share/man/man1/ostrel-host.1.gz" &&
     gzip -t "$D/share/doc/libostrel-dev/ostrel.md.gz"'
check "libostrel-dev: depends on exactly this libostrel1" \
    '[[ "$(field libostrel-dev Depends)" == *"libostrel1 (= $(field libostrel1 Version))"* ]]'

# The three unpacked over each other make one tree without clashes.
check "no file lies in two packages" \
    '[ -z "$(for p in korrin libostrel1 libostrel-dev; do (cd "$ROOT/$p" && find . ! -type d); done | sort | uniq -d)" ]'
finish
