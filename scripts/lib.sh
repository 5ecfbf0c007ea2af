# Shared by the scripts in this folder: installs missing Debian packages.
# shellcheck shell=bash

kestavo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# ensure_packages [--no-recommends] NAME...: installs those of the named
# packages that are not installed yet, with apt-get (as root, or through
# sudo). With --no-recommends only what they depend on comes along.
ensure_packages() {
    local apt_options=()
    if [ "${1:-}" = --no-recommends ]; then
        apt_options=(--no-install-recommends)
        shift
    fi
    local missing=() pkg
    for pkg in "$@"; do
        local status
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        [[ $status == *"install ok installed"* ]] || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null || {
            echo "Needs the packages ${missing[*]}: run this as root, or install sudo" >&2
            return 1
        }
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    # Through env: sudo would drop a variable set before it.
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${apt_options[@]}" \
        "${missing[@]}"
}

# project_files PATTERN...: the project's files whose names match one of the
# shell patterns ('*.cpp'), relative to the root, one a line. In a clone,
# git's tracked and new files that are not ignored; in a tree without git (a
# source archive), the files of the tree except build trees (the root's
# build*/ and out/, any folder holding a CMakeCache.txt).
project_files() {
    if [ "$(git -C "$kestavo_root" rev-parse --show-toplevel 2>/dev/null)" = "$kestavo_root" ]; then
        # A file deleted but not yet committed is still in git's index.
        git -C "$kestavo_root" ls-files --cached --others --exclude-standard -- "$@" |
            while IFS= read -r file; do
                [ ! -e "$kestavo_root/$file" ] || printf '%s\n' "$file"
            done
        return
    fi
    local names=() pattern
    for pattern in "$@"; do
        [ ${#names[@]} -eq 0 ] || names+=(-o)
        names+=(-name "$pattern")
    done
    (cd "$kestavo_root" &&
        find . -type d \( -path './build*' -o -path ./out -o -name .git \
            -o -exec test -e '{}/CMakeCache.txt' \; \) -prune \
            -o -type f \( "${names[@]}" \) -print | sed 's|^\./||' | LC_ALL=C sort)
}

# What building and running Kestavo need, and nothing more (scripts/run
# installs these without recommends): the compiler, CMake and Ninja, Qt's
# widgets and its platform plugins, the X11 one (qt6-qpa-plugins) and the
# Wayland one (qt6-wayland), which show the window (a font comes with Qt's
# dependencies).
run_packages=(cmake ninja-build g++ qt6-base-dev qt6-qpa-plugins qt6-wayland)

# What the tests, the lint and the package's checks need beyond that
# (scripts/test, with recommends): GoogleTest; a private X server and the
# tools that drive the real window, and a headless Wayland compositor
# (weston) that shows it once more; ffmpeg, which makes the real MPEG
# streams of the media tests and judges them with ffprobe, and file(1);
# bindfs for the FUSE row of the descriptor scan; the accessibility bus and
# pyatspi, which read the status list as a screen reader does; what cpack
# needs for the Debian package (deb_packages), lintian, man and groff,
# desktop-file-validate and appstreamcli for the package, systemd-analyze
# for the user unit; clang-format, clang-tidy and cppcheck for the form
# check and the lint.
test_packages=(pkg-config libgtest-dev libgmock-dev libgl-dev
    xvfb xauth x11-utils xdotool weston file ffmpeg bindfs
    at-spi2-core dbus-daemon python3-pyatspi
    dpkg-dev lintian man-db groff-base desktop-file-utils appstream systemd
    clang-format clang-tidy cppcheck)

# What `cpack` needs to make the Debian package (README's Install section):
# dpkg-shlibdeps (dpkg-dev) and file(1), with which it finds the binaries.
deb_packages=(dpkg-dev file)

# What the Windows side adds (scripts/test-windows, which scripts/test
# runs): the mingw-w64 cross compiler, GoogleTest's sources, Wine and the
# fonts of its dialogs.
windows_test_packages=(g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine)

# A Linux build with its tests (the benchmarks start from this).
linux_build_packages=("${run_packages[@]}" "${test_packages[@]}")

# The players that judge the repaired media beside ffprobe: GStreamer (its
# libav plugin is hidden by the tests if installed), mplayer, VLC (its own
# demuxer; cvlc and the transcoder that counts what it decoded) and mpv
# (ffmpeg's demuxer, but the player users run); GStreamer's mpegpsmux and
# mjpegtools' mplex make some of the streams.
media_test_packages=(gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly mplayer mpv vlc-bin vlc-plugin-base
    mjpegtools)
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
