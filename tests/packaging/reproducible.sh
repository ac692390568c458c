#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Two package builds from two copies of the tree, on different days, in
# different folders, must give the same .deb files (scripts/check-reproducible).
# The first build is the one that layout and lintian read, so this costs one
# more full build, and like them it runs only when packaging changed.
#   bash reproducible.sh SOURCE PACKAGE_WORK WORK
source "$(dirname "$0")/lib.sh"
SRC=${1:?source tree}
PKGWORK=${2:?folder of the shared package build}
WORK=${3:?folder for the second build}
require faketime dpkg-buildpackage dh
mkdir -p "$WORK"
package_gate "$SRC" "$WORK/reproducible.stamp"
make_debs "$SRC" "$PKGWORK"
"$SRC/scripts/check-reproducible" --against "$OUT" "$WORK/builds"
result=$?
[ "$result" -eq 77 ] && skip "scripts/check-reproducible lacks a tool"
check "two builds on different days in different folders give the same packages" '[ "$result" -eq 0 ]'
finish
