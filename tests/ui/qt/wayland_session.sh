#!/usr/bin/env bash
# Runs a command on a private headless Wayland compositor (weston), with
# Qt's Wayland platform and no X display, in a config home of its own.
# Usage: wayland_session.sh COMMAND [ARGUMENTS...]
set -euo pipefail
command -v weston >/dev/null || { echo "needs weston (package weston)"; exit 1; }

scratch=$(mktemp -d)
weston_pid=""
cleanup() {
    if [ -n "$weston_pid" ]; then
        kill "$weston_pid" 2>/dev/null || true
        wait "$weston_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# The compositor's socket lies in XDG_RUNTIME_DIR, which must be private.
mkdir -m 700 "$scratch/runtime" "$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime" XDG_CONFIG_HOME="$scratch/config"
socket="kestavo-test-$$"
weston --backend=headless-backend.so --socket="$socket" --idle-time=0 --no-config \
    --width=1024 --height=768 >"$scratch/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -S "$XDG_RUNTIME_DIR/$socket" ]; then
    echo "weston did not start:" >&2
    cat "$scratch/weston.log" >&2
    exit 1
fi

# The headless compositor has no seat (no keyboard, no pointer), which no
# desktop lacks; Qt 6.4's Wayland text input then crashes on the first
# paint of a line edit, so the plain compose input method is used instead.
export WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland QT_IM_MODULE=compose
unset DISPLAY
"$@"
