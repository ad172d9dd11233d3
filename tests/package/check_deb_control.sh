#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The .deb's control fields: name, the changelog's version, section, maintainer, and dependencies both from the
# shared libraries and for what is loaded at run time.
# usage: check_deb_control.sh DEB CHANGELOG
set -euo pipefail
deb="$1"
changelog="$2"

if ! command -v dpkg-deb >/dev/null 2>&1 || ! command -v dpkg-parsechangelog >/dev/null 2>&1; then
    echo "SKIP: dpkg-deb or dpkg-parsechangelog is not installed (dpkg-dev)"
    exit 77
fi
[ -f "$deb" ] || {
    echo "FAIL: $deb does not exist (scripts/package builds it)"
    exit 1
}

status=0
field() { dpkg-deb --field "$deb" "$1"; }
expect() {
    local actual
    actual="$(field "$1")"
    if [ "$actual" != "$2" ]; then
        echo "FAIL: $1 is \"$actual\", expected \"$2\""
        status=1
    fi
}
expect Package telelog
expect Version "$(dpkg-parsechangelog --file "$changelog" --show-field Version)"
expect Architecture "$(dpkg --print-architecture)"
expect Section science
expect Priority optional
expect Maintainer 'TeleLog developers <telelog@vintor.example>'
case "$(field Homepage)" in
https://*) ;;
*)
    echo "FAIL: Homepage \"$(field Homepage)\" is not an https address"
    status=1
    ;;
esac

depends="$(field Depends)"
echo "Depends: $depends"
# Run-time data and plugins, then libraries that only the shared-library scan can have found.
for package in qt6-translations-l10n qt6-qpa-plugins libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6serialport6 libqt6charts6; do
    if ! tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qx "$package"; then
        echo "FAIL: Depends lacks $package"
        status=1
    fi
done
exit "$status"
