# Shared by the tests that run the real program on a private Xvfb: sourced
# after `program` is set. Starts the server, gives the run a scratch folder
# with its own config home ($scratch/run is the working directory to start
# the program in), and offers the window look-ups the tests need.
# shellcheck shell=bash
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/lib.sh"

for tool in Xvfb xdotool xwininfo xprop; do
    command -v "$tool" >/dev/null || { echo "needs $tool (packages xvfb, xdotool, x11-utils)"; exit 1; }
done

scratch=$(mktemp -d)
cleanup() {
    stop_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT

# Says what failed and what the programs started here wrote to their logs.
fail() {
    echo "FAIL: $*" >&2
    local log
    for log in "$scratch"/*.log; do
        [ -s "$log" ] && { echo "--- ${log##*/}:"; tail -n 20 "$log"; } >&2
    done
    exit 1
}

start_xvfb
mkdir "$scratch/run" "$scratch/config"
export XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# kestavo_window [PID]: the one mapped window called "Kestavo" (of process
# PID when given); waits up to 30 s for it, as a loaded machine may take
# long to start a program.
kestavo_window() {
    local ids by_pid=()
    [ -n "${1:-}" ] && by_pid=(--pid "$1")
    for _ in $(seq 300); do
        if [ -n "${1:-}" ] && ! kill -0 "$1" 2>/dev/null; then
            fail "process $1 ended before it mapped a window"
        fi
        ids=$(xdotool search --onlyvisible "${by_pid[@]}" --name '^Kestavo$' 2>/dev/null || true)
        if [ -n "$ids" ]; then
            [ "$(wc -l <<<"$ids")" -eq 1 ] || fail "more than one window: $ids"
            echo "$ids"
            return
        fi
        sleep 0.1
    done
    fail "no window \"Kestavo\" mapped"
}

corner_of() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x "," y}'
}

size_of() {
    xwininfo -id "$1" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w "x" h}'
}
