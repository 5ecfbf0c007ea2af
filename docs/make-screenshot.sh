#!/usr/bin/env bash
# Takes docs/screenshot.png: the real program under a private Xvfb, with a
# basic file chosen and two follow-on files repaired.
# Usage: docs/make-screenshot.sh PROGRAM   (needs xvfb, xdotool, imagemagick)
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"
program=$(realpath "$1")
out=$(cd "$(dirname "$0")" && pwd)/screenshot.png
scratch=$(mktemp -d)
cleanup() {
    stop_xvfb
    rm -rf "$scratch"
}
trap cleanup EXIT

start_xvfb 1024x768x24
export XDG_CONFIG_HOME="$scratch/config" QT_QPA_PLATFORM=xcb

mkdir -p "$scratch/run" "$scratch/Recordings"
head -c 2048 /dev/zero >"$scratch/run/header.mpeg"
for name in Film.mpg 'Film#1.mpg' 'Film#2.mpg'; do
    head -c 100000 /dev/zero >"$scratch/Recordings/$name"
done

cd "$scratch/run"
"$program" 2>/dev/null &
pid=$!
window=$(xdotool search --sync --onlyvisible --name '^Kestavo$' | head -n1)
xdotool windowfocus --sync "$window"
sleep 0.5
# The focus starts in the current-file field; Tab twice reaches Basic File.
xdotool key Tab Tab Return
sleep 1
xdotool type --delay 20 "$scratch/Recordings/Film.mpg"
xdotool key Return
sleep 1
# From Basic File, Tab wraps round to Start.
xdotool windowfocus --sync "$window" key Tab space
sleep 1.5
import -window "$window" "$out"
kill "$pid"
echo "wrote $out"
