#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The web service's systemd unit: systemd itself finds nothing wrong in it, it runs telelog-cli serve on the
# loopback address as the ordinary user of its instance, never as root, and holds no secret.
# usage: check_systemd_unit.sh UNIT TELELOG_CLI
set -euo pipefail
unit="$1"
cli="$2"

if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "SKIP: systemd-analyze is not installed"
    exit 77
fi
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

grep -qx 'ExecStart=/usr/bin/telelog-cli serve --listen 127.0.0.1:8080' "$unit" ||
    fail "ExecStart is not telelog-cli serve on 127.0.0.1:8080"
grep -qx 'User=%i' "$unit" || fail "the unit does not run as the user of its instance"
grep -qx 'WantedBy=multi-user.target' "$unit" || fail "no [Install] section for multi-user.target"
if grep -Eiq '^(User|Group)=(root|0)$|PASSWORD|PGPASS' "$unit"; then
    fail "the unit runs as root or holds a secret"
fi

# systemd's own reading of an instance, with the program the build made in place of the installed one.
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
sed "s|^ExecStart=/usr/bin/telelog-cli |ExecStart=$cli |" "$unit" >"$dir/telelog-serve@telelog.service"
if ! out="$(systemd-analyze verify --man=no "$dir/telelog-serve@telelog.service" 2>&1)"; then
    echo "$out"
    fail "systemd-analyze verify refuses the unit"
elif [ -n "$out" ]; then
    echo "$out"
    fail "systemd-analyze verify warns"
fi
exit "$status"
