#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every program of the .deb is stripped and built hardened: position independent, read-only relocations bound at
# start (-z relro -z now), stack protector; and at least one program calls the fortified functions.
# usage: check_deb_hardening.sh DEB
set -euo pipefail
deb="$1"

if ! command -v readelf >/dev/null 2>&1 || ! command -v file >/dev/null 2>&1; then
    echo "SKIP: readelf or file is not installed (binutils, file)"
    exit 77
fi
[ -f "$deb" ] || {
    echo "FAIL: $deb does not exist (scripts/package builds it)"
    exit 1
}

root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
status=0
fail() {
    echo "FAIL: $1"
    status=1
}
fortified=0
programs=0
while IFS= read -r binary; do
    programs=$((programs + 1))
    name="${binary#"$root"}"
    header="$(readelf --file-header "$binary")"
    dynamic="$(readelf --dynamic "$binary")"
    segments="$(readelf --program-headers --wide "$binary")"
    sections="$(readelf --section-headers --wide "$binary")"
    symbols="$(readelf --dyn-syms --wide "$binary")"
    grep -q 'Type:.*DYN' <<<"$header" && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" || fail "$name is not PIE"
    grep -q 'GNU_RELRO' <<<"$segments" || fail "$name has no RELRO segment"
    grep -Eq 'BIND_NOW|FLAGS_1.* NOW' <<<"$dynamic" || fail "$name is not bound at start (-z now)"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$name has no stack protector"
    grep -Eq ' \.symtab | \.debug_' <<<"$sections" && fail "$name is not stripped"
    if grep -Eq '__[a-z_]+_chk(@|$| )' <<<"$symbols"; then
        fortified=$((fortified + 1))
    fi
    echo "checked $name"
done < <(find "$root/usr" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF"' _ {} \; -print)

[ "$programs" -ge 2 ] || fail "only $programs programs found"
[ "$fortified" -ge 1 ] || fail "no program calls fortified functions (-D_FORTIFY_SOURCE)"
exit "$status"
