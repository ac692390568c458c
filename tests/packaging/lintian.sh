#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs lintian --pedantic on the packages (built when packaging changed: see
# package_gate in lib.sh). Any error or warning fails, but for the one every
# first upload gets; overrides, each with its reason, live in debian/.
#   bash lintian.sh SOURCE WORK
source "$(dirname "$0")/lib.sh"
SRC=${1:?source tree}
WORK=${2:?folder for the package build}
require lintian
mkdir -p "$WORK"
package_gate "$SRC" "$WORK/lintian.stamp"
make_debs "$SRC" "$WORK"
changes=$(ls "$OUT"/*.changes 2>/dev/null | head -n1)
[ -n "$changes" ] || fail "no .changes file in $OUT"
report=$(lintian --pedantic --fail-on none --tag-display-limit 0 "$changes" 2>&1)
status=$?
printf '%s\n' "$report"
[ "$status" -eq 0 ] || fail "lintian itself failed (status $status)"
# The changelog's only entry closes no bug: that is the first upload.
bad=$(grep -E '^[EW]: ' <<<"$report" | grep -Ev ' initial-upload-closes-no-bugs( \[.*\])?$')
check "lintian reports no error and no warning" '[ -z "$bad" ] || { printf "%s\n" "$bad"; false; }'
check "the .changes lists the four packages" \
    'for p in korrin libostrel1 libostrel-dev ostrel-designer; do grep -q " ${p}_[^ ]*\.deb$" "$changes" || exit 1; done'
finish
