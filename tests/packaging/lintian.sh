#!/usr/bin/env bash
# Runs lintian on the three packages: any error fails, warnings are listed.
#   bash lintian.sh BUILD OUT
source "$(dirname "$0")/lib.sh"
BUILD=${1:?build folder}
OUT=${2:?package folder}
require lintian
make_debs "$BUILD" "$OUT"
report=$(lintian --fail-on none --tag-display-limit 0 "$OUT"/*.deb 2>&1)
status=$?
printf '%s\n' "$report"
errors=$(grep -c '^E: ' <<<"$report")
warnings=$(grep -c '^W: ' <<<"$report")
log "lintian: $errors error(s), $warnings warning(s)"
[ "$status" -eq 0 ] || fail "lintian itself failed (status $status)"
[ "$errors" -eq 0 ] || fail "lintian reports errors"
exit 0
