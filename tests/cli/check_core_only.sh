#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# telelog-cli runs where no window system is installed: of Qt it links Core and the non-graphical modules, never
# Gui, Widgets, Charts or OpenGL; the plot's drawing is the module's (telelog-plot).
# usage: check_core_only.sh PROGRAM
set -euo pipefail
program="$1"

if ! command -v readelf >/dev/null 2>&1; then
    echo "SKIP: readelf is not installed"
    exit 77
fi
needed="$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
echo "$needed"
grep -q '^libQt6Core\.so' <<<"$needed" || {
    echo "FAIL: $program does not link Qt Core"
    exit 1
}
if grep -E '^libQt6(Gui|Widgets|Charts|OpenGL|OpenGLWidgets)\.so' <<<"$needed"; then
    echo "FAIL: $program links the Qt libraries above"
    exit 1
fi
