# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts: where things are, installing what is missing, building.
# shellcheck shell=bash

KELMARO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Debian packages the program, the tests and the scripts need. (qt6-charts-dev's CMake files need
# Qt's OpenGL ones, which it does not pull in: libqt6opengl6-dev.) The exporter builds on the
# Prometheus C++ client and libxcrypt; its tests run Prometheus itself and promtool.
KELMARO_PACKAGES=(
    cmake ninja-build g++ pkg-config
    clang libclang-rt-14-dev clang-tidy clang-format clazy git
    qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev libxkbcommon-dev
    qtkeychain-qt6-dev
    prometheus-cpp-dev libcrypt-dev libboost-dev libssl-dev openssl libyaml-cpp-dev zlib1g-dev
    prometheus
    fonts-dejavu-core
    squid squidclient curl python3 iproute2
    xvfb xauth x11-apps imagemagick
    dbus-daemon at-spi2-core
    desktop-file-utils dpkg-dev binutils file
    libbenchmark-dev time python3-dbus at-spi2-core dbus-daemon libglib2.0-bin
)

# Installs the packages above that are not installed yet (as root, or through sudo).
ensure_packages() {
    local missing=() pkg
    for pkg in "${KELMARO_PACKAGES[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    # Installing squid or prometheus may start the system's own service; the scripts and tests
    # use private ones.
    local service
    for service in squid prometheus; do
        if command -v systemctl >/dev/null 2>&1 && systemctl is-active --quiet "$service" 2>/dev/null; then
            $sudo systemctl stop "$service" || true
        fi
    done
}

# The build folder of a preset of CMakePresets.json (dev, release, asan, tsan, fuzz, bench).
preset_dir() {
    echo "$KELMARO_ROOT/build-$1"
}

# Configures a preset and builds it, or only the targets named after it:
#   build_preset PRESET [TARGET...]
build_preset() {
    local preset=$1
    shift
    local targets=()
    [ $# -eq 0 ] || targets=(--target "$@")
    (cd "$KELMARO_ROOT" && cmake --preset "$preset" >/dev/null &&
        cmake --build --preset "$preset" "${targets[@]}")
}

# True when a display is there to show a window on.
have_display() {
    [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]
}

# The project's C++ files, NUL-separated: those git knows of, or (outside a git checkout) every
# one under the root but the build folders.
cpp_sources() {
    if git -C "$KELMARO_ROOT" rev-parse --git-dir >/dev/null 2>&1; then
        git -C "$KELMARO_ROOT" ls-files -z '*.cpp' '*.h'
    else
        (cd "$KELMARO_ROOT" && find . -path './build-*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
    fi
}
