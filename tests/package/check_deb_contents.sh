#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The files of the .deb: programs, desktop entry, icons, metadata, a manual page in English and in Spanish for
# every program on the PATH, the documents Debian asks for, and the simulated logger and the drawing module
# outside the PATH.
# usage: check_deb_contents.sh DEB APP_ID DOCS_DIR
set -euo pipefail
deb="$1"
id="$2"
docs="$3"

if ! command -v dpkg-deb >/dev/null 2>&1; then
    echo "SKIP: dpkg-deb is not installed"
    exit 77
fi
[ -f "$deb" ] || {
    echo "FAIL: $deb does not exist (scripts/package builds it)"
    exit 1
}

listing="$(dpkg-deb --contents "$deb")"
files="$(awk '{print $6}' <<<"$listing" | sed 's|^\./|/|')"
status=0
need() {
    if ! grep -qx -- "$1" <<<"$files"; then
        echo "FAIL: missing $1"
        status=1
    fi
}

need /usr/bin/telelog
need /usr/libexec/telelog/telelog-logger-sim
need /usr/libexec/telelog/telelog-plot
need "/usr/share/applications/$id.desktop"
need "/usr/share/metainfo/$id.metainfo.xml"
need "/usr/share/icons/hicolor/scalable/apps/$id.svg"
for size in 48 64 128 256; do
    need "/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
done
need /usr/share/doc/telelog/copyright
need "/usr/lib/systemd/system/telelog-serve@.service"
need /usr/share/doc/telelog/changelog.Debian.gz
for page in "$docs"/*.1; do
    need "/usr/share/man/man1/$(basename "$page").gz"
done
for page in "$docs"/es/*.1; do
    need "/usr/share/man/es/man1/$(basename "$page").gz"
done

# On the PATH only the programs an operator starts, each with its manual page.
while IFS= read -r program; do
    case "$(basename "$program")" in
    telelog | telelog-cli)
        need "/usr/share/man/man1/$(basename "$program").1.gz"
        need "/usr/share/man/es/man1/$(basename "$program").1.gz"
        ;;
    *)
        echo "FAIL: $program is on the PATH"
        status=1
        ;;
    esac
done < <(grep '^/usr/bin/.' <<<"$files")

# Everything belongs to root.
if awk '$2 != "root/root" {print}' <<<"$listing" | grep .; then
    echo "FAIL: entries above are not owned by root/root"
    status=1
fi
exit "$status"
