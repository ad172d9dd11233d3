#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lintian finds no error in the .deb, and every warning it still gives is listed, with its reason, in the README.
# usage: check_lintian.sh DEB README
set -euo pipefail
deb="$1"
readme="$2"

if ! command -v lintian >/dev/null 2>&1; then
    echo "SKIP: lintian is not installed"
    exit 77
fi
[ -f "$deb" ] || {
    echo "FAIL: $deb does not exist (scripts/package builds it)"
    exit 1
}

status=0
report="$(lintian --fail-on error --tag-display-limit 0 "$deb")" || status=$?
echo "$report"
if [ "$status" -ne 0 ]; then
    echo "FAIL: lintian reports errors (status $status)"
fi
while IFS= read -r tag; do
    if ! grep -qF -- "\`$tag\`" "$readme"; then
        echo "FAIL: lintian warning $tag is not listed in the README"
        status=1
    fi
done < <(sed -n 's/^W: [^ ]*: \([^ ]*\).*/\1/p' <<<"$report" | sort -u)
exit "$status"
