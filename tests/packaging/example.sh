#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs Ostrel's components of BUILD into a staged prefix, then builds
# examples/trayicon against it twice: with find_package(Ostrel) and with
# pkg-config. Nothing of the source tree but the example is used.
#   bash example.sh CMAKE BUILD EXAMPLE_SOURCE CXX
source "$(dirname "$0")/lib.sh"
CMAKE=${1:?cmake}
BUILD=${2:?build folder}
SRC=${3:?example source}
CXX=${4:?c++ compiler}
require pkg-config
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
STAGE=$WORK/stage
for c in ostrel ostrel_dev; do
    "$CMAKE" --install "$BUILD" --prefix "$STAGE" --component "$c" >"$WORK/install.log" 2>&1 \
        || { cat "$WORK/install.log"; fail "installing $c failed"; }
done

# find_package(Ostrel): Config, version file and the imported target.
"$CMAKE" -S "$SRC" -B "$WORK/build" -DCMAKE_PREFIX_PATH="$STAGE" -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_BUILD_TYPE=Release >"$WORK/configure.log" 2>&1
configured=$?
check "the example configures with find_package(Ostrel 1.0) against the staged install" \
    '[ $configured -eq 0 ] || { cat "$WORK/configure.log"; false; }'
check "it found that install, not another one" \
    'grep -q "^Ostrel_DIR:PATH=$STAGE/" "$WORK/build/CMakeCache.txt"'
"$CMAKE" --build "$WORK/build" >"$WORK/build.log" 2>&1
built=$?
check "the example builds and links" \
    '[ $built -eq 0 ] && [ -x "$WORK/build/trayicon" ] || { cat "$WORK/build.log"; false; }'
mkdir -p "$WORK/v2"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(v2 LANGUAGES NONE)\nfind_package(Ostrel 2 REQUIRED)\n' \
    >"$WORK/v2/CMakeLists.txt"
check "a program that asks for Ostrel 2 is refused by the version file" \
    '! "$CMAKE" -S "$WORK/v2" -B "$WORK/v2/build" -DCMAKE_PREFIX_PATH="$STAGE" >"$WORK/v2.log" 2>&1 &&
     grep -q "OstrelConfig.cmake, version: 1.0" "$WORK/v2.log"'

# pkg-config ostrel, from the .pc file wherever the install lies.
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$STAGE" -name ostrel.pc | head -n1)")
flags=$(pkg-config --cflags --libs ostrel 2>"$WORK/pc.err")
inc=$(pkg-config --cflags-only-I ostrel | tr ' ' '\n' | sed -n 's/^-I//p' | head -n1)
libdir=$(pkg-config --libs-only-L ostrel | tr ' ' '\n' | sed -n 's/^-L//p' | head -n1)
log "pkg-config ostrel: $flags"
check "pkg-config ostrel gives the staged include and library folders" \
    '[ -n "$inc" ] && [ "$(readlink -f "$inc")" = "$(readlink -f "$STAGE/include")" ] &&
     [ -n "$libdir" ] && [ -e "$libdir/libOstrel.so" ] && [[ "$(readlink -f "$libdir")" == "$(readlink -f "$STAGE")"/* ]] &&
     [[ "$flags" == *-lOstrel* ]] || { cat "$WORK/pc.err"; false; }'
check "pkg-config --modversion ostrel is 1.0" '[ "$(pkg-config --modversion ostrel)" = 1.0 ]'
# shellcheck disable=SC2086
"$CXX" -std=c++20 -fPIC -o "$WORK/trayicon-pc" "$SRC/main.cpp" $flags \
    $(pkg-config --cflags --libs Qt6Widgets) >"$WORK/pc-build.log" 2>&1
pcbuilt=$?
check "the example builds with the flags of pkg-config alone" \
    '[ $pcbuilt -eq 0 ] || { cat "$WORK/pc-build.log"; false; }'

# Installed to /usr, ostrel.pc names /usr itself: pkg-config then leaves the
# system folders out of the flags instead of giving -I<libdir>/pkgconfig/../../../include.
USRROOT=$WORK/usr-root
DESTDIR=$USRROOT "$CMAKE" --install "$BUILD" --prefix /usr --component ostrel_dev >"$WORK/usr.log" 2>&1 \
    || { cat "$WORK/usr.log"; fail "installing ostrel_dev to /usr under DESTDIR failed"; }
usrpc=$(find "$USRROOT" -name ostrel.pc | head -n1)
check "installed to /usr, ostrel.pc has prefix=/usr and includedir /usr/include" \
    '[ -n "$usrpc" ] && grep -qx "prefix=/usr" "$usrpc" &&
     [ "$(PKG_CONFIG_PATH=$(dirname "$usrpc") pkg-config --variable=includedir ostrel)" = /usr/include ]'
check "... and pkg-config --cflags ostrel gives no include folder of Ostrel's own" \
    '! PKG_CONFIG_PATH=$(dirname "$usrpc") pkg-config --cflags-only-I ostrel | tr " " "\n" | grep -qE "^-I/usr/include$|pkgconfig"'

# Code written when the identifiers were published as OstrelCtl:: still builds.
cat >"$WORK/oldnames.cpp" <<'EOF'
#include <ostrel/OstrelCtl.h>
#include <ostrel/TrayIcon.h>
using namespace OstrelCtl;
const com::CLSID control = OstrelCtl::CLSID_cOstrel;
const com::GUID library = LIBID_OstrelCtl;
const com::DISPID inTray = OstrelCtl::DISPID_InTray;
const char* progId = kProgId_cOstrel;
EOF
# shellcheck disable=SC2046
"$CXX" -std=c++20 -fPIC -fsyntax-only "$WORK/oldnames.cpp" $(pkg-config --cflags ostrel Qt6Widgets) \
    >"$WORK/oldnames.log" 2>&1
oldbuilt=$?
check "code that names OstrelCtl:: builds against the installed headers" \
    '[ $oldbuilt -eq 0 ] || { cat "$WORK/oldnames.log"; false; }'
finish
