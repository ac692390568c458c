# SPDX-FileCopyrightText: 2026 The korrin developers
#
# SPDX-License-Identifier: GPL-3.0-or-later

# Shared by the packaging tests. Exit status: 0 passed, 1 failed, 77 skipped
# (a tool is missing, or the packages' sources did not change; the reason is
# printed).
set -uo pipefail

FAILS=0
STAMP=
log() { printf '%s\n' "$*"; }
fail() { log "FAIL: $*"; exit 1; }
skip() { log "SKIP: $*"; exit 77; }
check()
{
    if eval "$2"; then
        log "ok   - $1"
    else
        log "FAIL - $1"
        FAILS=$((FAILS + 1))
    fi
}
finish()
{
    [ "$FAILS" -eq 0 ] || { [ -z "$STAMP" ] || rm -f "$STAMP"; fail "$FAILS check(s) failed"; }
    [ -z "$STAMP" ] || printf '%s\n' "$INPUTS_HASH" >"$STAMP"
    log "all checks passed"
    exit 0
}

require()
{
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps installs it)"
    done
}

# What the packages are made of, apart from the program's code: a change here
# is a change of packaging.
PACKAGING_PATHS=(debian packaging resources/help scripts/package scripts/check-reproducible
                 src/ostrel/exports.map tests/packaging)

# inputs_hash SRC: one hash over the packaging paths and every CMakeLists.txt
# (the install rules).
inputs_hash()
{
    (cd "$1" && { find "${PACKAGING_PATHS[@]}" -type f 2>/dev/null
                  find . \( -name '.git' -o -name 'build*' \) -prune -o -name CMakeLists.txt -print; } \
        | sed 's|^\./||' | LC_ALL=C sort | xargs -d '\n' sha256sum | sha256sum | cut -d' ' -f1)
}

# package_gate SRC STAMP: a package build takes as long as a full build, so the
# tests that need one run only when packaging changed, or when asked:
#   KORRIN_PACKAGE_TESTS=1   always;  KORRIN_PACKAGE_TESTS=0   never.
# Otherwise a build folder where the test passed before keeps a stamp of the
# inputs of that run, and the test runs when they differ. A fresh build
# folder (CI) has no stamp: there the test runs when the working tree or a
# commit of the RECENT_HOURS (a working session) before the newest one changes
# packaging. Not only the last commit: work lands several commits at a time,
# and the one that changed packaging is seldom the last.
RECENT_HOURS=4
package_gate()
{
    local src=$1 newest
    STAMP=$2
    INPUTS_HASH=$(inputs_hash "$src")
    case ${KORRIN_PACKAGE_TESTS:-} in
        1) log "KORRIN_PACKAGE_TESTS=1: running"; return 0 ;;
        0) skip "KORRIN_PACKAGE_TESTS=0" ;;
    esac
    if [ -f "$STAMP" ]; then
        [ "$(cat "$STAMP")" = "$INPUTS_HASH" ] \
            && skip "packaging unchanged since this test last passed ($STAMP); KORRIN_PACKAGE_TESTS=1 runs it anyway"
        log "packaging changed since this test last passed: running"
        return 0
    fi
    newest=$(git -C "$src" log -1 --format=%ct HEAD 2>/dev/null) \
        || skip "no stamp of an earlier run and no git history to tell whether packaging changed; KORRIN_PACKAGE_TESTS=1 runs it"
    local changed
    changed=$(git -C "$src" rev-list -n1 --max-age=$((newest - RECENT_HOURS * 3600)) HEAD -- \
                  "${PACKAGING_PATHS[@]}" ':(glob)**/CMakeLists.txt')
    if [ -z "$changed" ] && git -C "$src" diff --quiet HEAD -- "${PACKAGING_PATHS[@]}" ':(glob)**/CMakeLists.txt' \
        && [ -z "$(git -C "$src" ls-files --others --exclude-standard -- "${PACKAGING_PATHS[@]}")" ]; then
        skip "packaging unchanged by the working tree and the commits of the $RECENT_HOURS hours before the newest; KORRIN_PACKAGE_TESTS=1 runs it anyway"
    fi
    log "packaging changed ${changed:+by $(git -C "$src" log -1 --format='%h "%s"' "$changed") }or in the working tree: running"
}

# make_debs SRC WORK: the packages of SRC, built by scripts/package into
# WORK/packages, again only when a file of the source tree changed since the
# last build there (two tests read the same packages). Sets OUT.
make_debs()
{
    local src=$1 work=$2 sum
    OUT=$work/packages
    require dpkg-buildpackage dh dpkg-deb dpkg-shlibdeps scdoc file readelf
    sum=$( (cd "$src" && if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
                git ls-files --cached --others --exclude-standard
            else find . \( -name '.git' -o -name 'build*' \) -prune -o -type f -print; fi) \
        | LC_ALL=C sort | (cd "$src" && xargs -d '\n' sha256sum 2>/dev/null) | sha256sum | cut -d' ' -f1)
    if [ -f "$work/source.sha256" ] && [ "$(cat "$work/source.sha256")" = "$sum" ] \
        && ls "$OUT"/korrin_*.deb >/dev/null 2>&1; then
        log "the packages in $OUT are those of this source tree"
        return 0
    fi
    rm -f "$work/source.sha256"
    log "building the packages into $OUT (a full build)"
    KORRIN_SKIP_DEPS=1 KORRIN_BUILD_DIR=$work "$src/scripts/package" >"$work.log" 2>&1 \
        || { cat "$work.log"; fail "scripts/package failed"; }
    printf '%s\n' "$sum" >"$work/source.sha256"
}
