#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Two package builds from two copies of the tree, on different days, must give
# the same .deb files (scripts/check-reproducible). With ccache the second
# build reuses the first one's objects, so this runs when packaging changed,
# as the other package checks do (package_gate in lib.sh).
#   bash reproducible.sh SOURCE WORK
source "$(dirname "$0")/lib.sh"
SRC=${1:?source tree}
WORK=${2:?folder for the builds}
require faketime dpkg-buildpackage dh
mkdir -p "$WORK"
package_gate "$SRC" "$WORK/reproducible.stamp"
"$SRC/scripts/check-reproducible" "$WORK"
result=$?
[ "$result" -eq 77 ] && skip "scripts/check-reproducible lacks a tool"
check "two builds on different days in different folders give the same packages" '[ "$result" -eq 0 ]'
finish
