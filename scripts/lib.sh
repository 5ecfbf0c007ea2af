# Shared by the scripts in this folder: installs missing Debian packages.
# shellcheck shell=bash

kestavo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ensure_packages NAME...: installs those of the named packages that are not
# installed yet, with apt-get (as root, or through sudo).
ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        local status
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        [[ $status == *"install ok installed"* ]] || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    # With recommends: Qt's platform plugins and Wine's fonts come that way.
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

# What building the Linux program and its tests needs.
linux_build_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
    qt6-base-dev qt6-qpa-plugins libgl-dev xvfb xauth x11-utils xdotool dpkg-dev file)

jobs() { nproc 2>/dev/null || echo 2; }
