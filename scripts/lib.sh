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

# What building the Linux program and its tests needs (ffmpeg makes and
# judges the real MPEG media of the header tests).
linux_build_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
    qt6-base-dev qt6-qpa-plugins libgl-dev xvfb xauth x11-utils xdotool dpkg-dev file ffmpeg
    clang-tidy cppcheck desktop-file-utils groff-base systemd)

# The players that judge the repaired media beside ffprobe: GStreamer (its
# libav plugin is hidden by the tests if installed) and mplayer.
media_test_packages=(gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly mplayer)
# scripts/fuzz's clang with its libFuzzer and sanitizer runtimes.
fuzz_packages=(clang libclang-rt-14-dev)

# How many jobs a build or test run may start: KESTAVO_JOBS when set, else
# one per core.
job_count() { echo "${KESTAVO_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# start_xvfb [GEOMETRY]: starts a private Xvfb (it picks a free display
# number itself), exports DISPLAY and sets xvfb_pid. The caller stops it
# with stop_xvfb, typically from its EXIT trap. GEOMETRY defaults to
# 1024x768x24.
xvfb_pid=""
start_xvfb() {
    local geometry=${1:-1024x768x24} display_file log
    display_file=$(mktemp)
    log=$(mktemp)
    # -noreset: by default the server resets when its last client leaves, and
    # a program that connects during that reset is refused ("could not
    # connect to display"); tests start one program after another.
    Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp -noreset 3>"$display_file" >"$log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$display_file" ] && break
        sleep 0.1
    done
    if [ ! -s "$display_file" ]; then
        echo "Xvfb did not start: $(cat "$log")" >&2
        rm -f "$display_file" "$log"
        return 1
    fi
    export DISPLAY=":$(head -n1 "$display_file")"
    rm -f "$display_file" "$log"
}

stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=""
    fi
}

# start_lint BUILD [ALREADY_LINTED_BUILD]: runs scripts/lint in the
# background at a lower priority, its output into BUILD/lint.log; the
# caller collects it with finish_lint.
lint_pid=""
start_lint() {
    lint_log=$1/lint.log
    nice -n 10 bash "$kestavo_root/scripts/lint" "$@" >"$lint_log" 2>&1 &
    lint_pid=$!
}

# finish_lint: waits for the lint started last, shows its findings, and
# fails when there were any.
finish_lint() {
    local status=0
    wait "$lint_pid" || status=$?
    lint_pid=""
    cat "$lint_log"
    return "$status"
}
