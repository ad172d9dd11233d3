#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The .deb's control fields: name, the changelog's version, section, maintainer, and dependencies both from the
# shared libraries and for what is loaded at run time: the SQLite driver of the default archive is a dependency of
# its own, the PostgreSQL driver a recommendation.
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

# The packages a relation field names, one per line, each alternative on a line of its own.
names() { tr ',|' '\n\n' <<<"$1" | sed 's/^ *//; s/[ (].*//' | grep .; }

depends="$(field Depends)"
recommends="$(field Recommends)"
echo "Depends: $depends"
echo "Recommends: $recommends"
# Run-time data, plugins and the archive's driver, then libraries that only the shared-library scan can have found.
for package in qt6-translations-l10n qt6-qpa-plugins libqt6sql6-sqlite libc6 libstdc++6 libqt6core6 libqt6widgets6 libqt6serialport6 libqt6charts6 libqt6sql6; do
    if ! names "$depends" | grep -qx "$package"; then
        echo "FAIL: Depends lacks $package"
        status=1
    fi
done
# A plain dependency: an alternative would let another driver stand in for it.
if ! tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ *$//' | grep -qx 'libqt6sql6-sqlite'; then
    echo "FAIL: libqt6sql6-sqlite is not a dependency of its own"
    status=1
fi
if ! names "$recommends" | grep -qx libqt6sql6-psql; then
    echo "FAIL: Recommends lacks libqt6sql6-psql"
    status=1
fi
if names "$depends" | grep -qx libqt6sql6-psql; then
    echo "FAIL: libqt6sql6-psql is a dependency; it is only recommended"
    status=1
fi
exit "$status"
