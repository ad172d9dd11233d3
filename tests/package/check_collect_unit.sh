#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The collector's service unit: systemd reads it (systemd-analyze verify, on an instance of it whose program is
# the one just built), it runs the installed telelog-cli's collect command as a simple service restarted on
# failure, as the user its instance names in the dialout group, and it is not enabled by anything it installs.
# usage: check_collect_unit.sh UNIT BUILT_CLI
set -euo pipefail
unit="$1"
cli="$2"
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
value() {
    sed -n "s/^$1=//p" "$unit"
}

[ "$(value Type)" = simple ] || fail "Type is not simple"
[ "$(value Restart)" = on-failure ] || fail "Restart is not on-failure"
[ "$(value User)" = "%i" ] || fail "User is not the instance's name"
grep -qw dialout <<<"$(value SupplementaryGroups)$(value Group)" || fail "not in the dialout group"
exec_start="$(value ExecStart)"
read -r program command rest <<<"$exec_start"
[ "$program" = /usr/bin/telelog-cli ] || fail "ExecStart runs $program, not /usr/bin/telelog-cli"
[ "$command" = collect ] || fail "ExecStart runs $command, not collect"
grep -q -- "--stations " <<<"$rest" || fail "ExecStart names no station list"
grep -q -- "--once" <<<"$rest" && fail "the service runs --once"
[ -n "$(value WantedBy)" ] || fail "no [Install] WantedBy"
for key in Description Documentation ExecStart; do
    [ "$(grep -c "^$key=" "$unit")" -eq 1 ] || fail "$key is not given once"
done

if command -v systemd-analyze >/dev/null 2>&1; then
    dir="$(mktemp -d)"
    trap 'rm -rf "$dir"' EXIT
    sed "s|^ExecStart=/usr/bin/telelog-cli|ExecStart=$cli|" "$unit" >"$dir/telelog-collect@.service"
    cp "$dir/telelog-collect@.service" "$dir/telelog-collect@root.service"
    if ! out="$(systemd-analyze verify --man=no "$dir/telelog-collect@root.service" 2>&1)"; then
        echo "$out"
        fail "systemd-analyze verify refuses the unit"
    elif grep -v "^$" <<<"$out" | grep -v "Failed to .*bus\|Unit is bound to inactive" | grep .; then
        fail "systemd-analyze verify warns about the unit"
    fi
else
    echo "systemd-analyze is not installed: the unit's keys alone were checked"
fi
exit "$status"
