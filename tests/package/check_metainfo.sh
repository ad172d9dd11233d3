#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The AppStream metadata passes appstreamcli validate --no-net and describes this release of this entry.
# usage: check_metainfo.sh METAINFO APP_ID VERSION DATE
set -euo pipefail
file="$1"
id="$2"
version="$3"
date="$4"

if ! command -v appstreamcli >/dev/null 2>&1; then
    echo "SKIP: appstreamcli is not installed (appstream)"
    exit 77
fi
appstreamcli validate --no-net "$file"

status=0
require() {
    if ! grep -qF -- "$1" "$file"; then
        echo "FAIL: the metadata lacks $1"
        status=1
    fi
}
require "<id>$id</id>"
require "<launchable type=\"desktop-id\">$id.desktop</launchable>"
require "<release version=\"$version\" date=\"$date\"/>"
require '<summary xml:lang="es">'
require '<image>https://'
exit "$status"
