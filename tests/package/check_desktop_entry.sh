#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The desktop entry passes desktop-file-validate and starts the installed program under its own icon.
# usage: check_desktop_entry.sh DESKTOP_FILE APP_ID
set -euo pipefail
file="$1"
id="$2"

if ! command -v desktop-file-validate >/dev/null 2>&1; then
    echo "SKIP: desktop-file-validate is not installed (desktop-file-utils)"
    exit 77
fi
# One main category, so that the menu shows the program once; the validator's hints count as faults too.
report="$(desktop-file-validate "$file")"
if [ -n "$report" ]; then
    echo "$report"
    echo "FAIL: desktop-file-validate has something to say"
    exit 1
fi

status=0
expect() {
    local key="$1" value="$2" actual
    actual="$(sed -n "s/^$key=//p" "$file")"
    if [ "$actual" != "$value" ]; then
        echo "FAIL: $key is \"$actual\", expected \"$value\""
        status=1
    fi
}
[ "$(basename "$file")" = "$id.desktop" ] || {
    echo "FAIL: the entry is named $(basename "$file"), not $id.desktop"
    status=1
}
expect Exec telelog
expect Icon "$id"
expect Categories 'Science;Geoscience;'
for keyword in estación meteorológica registrador serial; do
    if ! sed -n 's/^Keywords=//p' "$file" | tr ';' '\n' | grep -qx "$keyword"; then
        echo "FAIL: keyword $keyword missing"
        status=1
    fi
done
exit "$status"
