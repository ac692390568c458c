# Shared by the packaging tests. Exit status: 0 passed, 1 failed, 77 skipped
# (a tool is missing; the reason is printed).
set -uo pipefail

FAILS=0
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
finish() { [ "$FAILS" -eq 0 ] || fail "$FAILS check(s) failed"; log "all checks passed"; exit 0; }

require()
{
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/deps installs it)"
    done
}

# make_debs BUILD OUT: the three packages of BUILD in OUT, built again when
# one is missing or older than what goes into it.
make_debs()
{
    local build=$1 out=$2 stale=
    require cpack dpkg-deb dpkg-shlibdeps file readelf
    [ "${KORRIN_MANPAGES:-}" = ON ] \
        || skip "scdoc was not found when configuring: the packages would lack their manual pages"
    for name in korrin libostrel1 libostrel-dev; do
        local deb
        deb=$(ls "$out"/${name}_*.deb 2>/dev/null | head -n1)
        if [ -z "$deb" ] || [ -n "$(find "$build" -path "$out" -prune -o -newer "$deb" \
                \( -name korrin -o -name 'libOstrel.so*' -o -name ostrel-host -o -name '*.gz' \
                   -o -name CPackConfig.cmake -o -name '*.metainfo.xml' -o -name '*.pc' \) -print -quit)" ]; then
            stale=1
        fi
    done
    [ -z "$stale" ] && return 0
    rm -rf "$out"
    log "building the packages into $out"
    cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out.log" 2>&1 \
        || { cat "$out.log"; fail "cpack failed"; }
    rm -rf "$out/_CPack_Packages"
}
