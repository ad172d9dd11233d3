# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Installs the Debian packages the build, the tests and the demo need, only those that are missing.
# Sourced by scripts/test, scripts/demo and the packaging scripts.

# What the program and the simulator need to build and run (scripts/demo).
TELELOG_DEMO_PACKAGES=(
    build-essential cmake ninja-build
    qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
    libqt6sql6-sqlite libqt6sql6-psql
    qt6-translations-l10n
)
# Everything: the above and what the tests, the benchmarks and the fuzz replays need (scripts/test).
TELELOG_PACKAGES=(
    "${TELELOG_DEMO_PACKAGES[@]}"
    libbenchmark-dev postgresql ser2net
    # The archive's tests run again in Europe/Madrid and America/Argentina/Buenos_Aires.
    tzdata
    xvfb xauth pkg-config libxcb1-dev
    clang-14 libclang-rt-14-dev
)

# What scripts/package needs to build the .deb, and the checkers whose tests skip when they cannot be installed.
TELELOG_PACKAGE_TOOLS=(dpkg-dev file)
TELELOG_PACKAGE_CHECKERS=(lintian desktop-file-utils appstream)
# The browser that the web pages' test drives; that test skips when these cannot be installed.
TELELOG_BROWSER_PACKAGES=(chromium chromium-driver)

# telelog_missing_packages [PACKAGE...]: those of the given packages (default TELELOG_PACKAGES) not installed.
telelog_missing_packages() {
    local package
    local wanted=("$@")
    if [ "${#wanted[@]}" -eq 0 ]; then
        wanted=("${TELELOG_PACKAGES[@]}")
    fi
    for package in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
            printf '%s\n' "$package"
        fi
    done
}

# telelog_install_deps [PACKAGE...]: installs those of the given packages (default TELELOG_PACKAGES) missing.
telelog_install_deps() {
    if ! command -v dpkg-query >/dev/null 2>&1; then
        echo "telelog: not a Debian host; make sure CMake, Ninja, a C++20 compiler and Qt 6 (Base, SerialPort, Charts) are installed" >&2
        return 0
    fi
    local missing
    mapfile -t missing < <(telelog_missing_packages "$@")
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "telelog: installing ${missing[*]}"
    local run=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "telelog: missing packages and no sudo; as root run: apt-get install ${missing[*]}" >&2
            return 1
        fi
        run=(sudo)
    fi
    "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
