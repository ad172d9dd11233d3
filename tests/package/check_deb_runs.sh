#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Unpacks the .deb into a temporary root (dpkg -x) and runs its programs there: every library they need is on the
# host, the simulated logger serves a pseudo-terminal, and PROGRAM --version names the version.
# usage: check_deb_runs.sh DEB VERSION [PROGRAM]
set -euo pipefail
deb="$1"
version="$2"
program="${3:-}"

if ! command -v dpkg >/dev/null 2>&1; then
    echo "SKIP: dpkg is not installed"
    exit 77
fi
[ -f "$deb" ] || {
    echo "FAIL: $deb does not exist (scripts/package builds it)"
    exit 1
}

root="$(mktemp -d)"
sim_pid=""
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$root"
}
trap cleanup EXIT
dpkg -x "$deb" "$root"
status=0

for binary in "$root"/usr/bin/* "$root"/usr/libexec/telelog/*; do
    if ldd "$binary" | grep 'not found'; then
        echo "FAIL: $binary needs libraries the host lacks"
        status=1
    fi
done

sim="$root/usr/libexec/telelog/telelog-logger-sim"
if ! "$sim" --help | grep -q -- '--pace'; then
    echo "FAIL: $sim --help does not list its options"
    status=1
fi
"$sim" >"$root/sim.out" &
sim_pid=$!
device=""
for _ in $(seq 50); do
    device="$(head -n 1 "$root/sim.out")"
    [ -n "$device" ] && break
    sleep 0.1
done
if [ -z "$device" ] || [ ! -c "$device" ]; then
    echo "FAIL: the unpacked simulator serves no pseudo-terminal (\"$device\")"
    status=1
else
    echo "the unpacked simulator serves $device"
fi

if [ -n "$program" ]; then
    output="$(timeout 30 "$root/usr/bin/$program" --version)" || {
        echo "FAIL: $program --version ended with status $?"
        status=1
    }
    echo "$program --version: $output"
    if ! grep -qF -- "$version" <<<"$output"; then
        echo "FAIL: $program --version does not name $version"
        status=1
    fi
fi
exit "$status"
