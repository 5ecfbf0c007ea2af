# Shared by the scripts in this folder: installs missing Debian packages.
# shellcheck shell=bash

kestavo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ensure_packages NAME...: installs those of the named packages that are not
# installed yet, with apt-get (as root, or through sudo).
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building the Linux program and its tests needs.
linux_build_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
    qt6-base-dev libgl-dev xvfb xauth x11-utils xdotool dpkg-dev file)

jobs() { nproc 2>/dev/null || echo 2; }
