#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Two package builds from two copies of the tree, on different days, must give
# the same .deb files (scripts/check-reproducible). Two full package builds
# take about 40 minutes on two cores, more than a whole CI run may: this one
# runs only when asked, KORRIN_PACKAGE_TESTS=1.
#   bash reproducible.sh SOURCE WORK
source "$(dirname "$0")/lib.sh"
SRC=${1:?source tree}
WORK=${2:?folder for the builds}
require faketime dpkg-buildpackage dh
mkdir -p "$WORK"
[ "${KORRIN_PACKAGE_TESTS:-}" = 1 ] || skip "two full package builds: run with KORRIN_PACKAGE_TESTS=1"
"$SRC/scripts/check-reproducible" "$WORK"
result=$?
[ "$result" -eq 77 ] && skip "scripts/check-reproducible lacks a tool"
check "two builds on different days in different folders give the same packages" '[ "$result" -eq 0 ]'
finish
