#!/usr/bin/env bash
# The real program in a Wayland session (run through wayland_session.sh):
# it opens its window and runs until asked to end, and the corner that a
# session that places windows stored stays as it was.
# Usage: wayland_session.sh bash program_on_wayland.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
[ -n "${WAYLAND_DISPLAY:-}" ] || { echo "needs wayland_session.sh around it"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
head -c 512 /dev/urandom >header.mpeg
settings="$XDG_CONFIG_HOME/Kestavo/Settings.conf"
mkdir -p "${settings%/*}"
printf 'xpos=dword:231\nypos=dword:147\n' >"$settings"
cp "$settings" "$work/stored"

"$program" 2>"$work/stderr" &
pid=$!
sleep 2
kill -0 "$pid" 2>/dev/null || { echo "FAIL: ended on its own: $(cat "$work/stderr")"; exit 1; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || { echo "FAIL: exit status $status: $(cat "$work/stderr")"; exit 1; }
cmp -s "$settings" "$work/stored" || { echo "FAIL: the stored corner changed: $(cat "$settings")"; exit 1; }
echo "runs on Wayland and leaves the stored corner as it was"
