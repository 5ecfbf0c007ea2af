#!/usr/bin/env bash
# The real program as a screen reader reads it: a private X server, a
# session bus with the accessibility bus on it, accessibility turned on as a
# screen reader turns it on, and the program's tree read over AT-SPI. After
# a series is chosen through the chooser and started, every repair's line
# is an item of the list "Status" with its text, and the buttons are read
# by what they show.
# Usage: accessibility_on_x11.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")
# Debian's own Python, which python3-pyatspi installs into (not one in PATH
# that a version manager put first).
python=/usr/bin/python3
probe="$(cd "$(dirname "$0")" && pwd)/atspi_probe.py"

source "$(dirname "$0")/x11_session.sh"
launcher=/usr/libexec/at-spi-bus-launcher
command -v dbus-daemon >/dev/null || fail "needs dbus-daemon (package dbus-daemon)"
[ -x "$launcher" ] || fail "needs $launcher (package at-spi2-core)"
"$python" -c "import pyatspi" 2>/dev/null || fail "needs pyatspi (package python3-pyatspi)"

# A session bus of this test's own, with the accessibility bus launcher.
bus_pid=""
launcher_pid=""
end_buses() {
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null
    [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
    cleanup
}
trap end_buses EXIT
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$scratch/bus.address" 4>"$scratch/bus.pid"
bus_pid=$(cat "$scratch/bus.pid")
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$scratch/bus.address")
export DBUS_SESSION_BUS_ADDRESS
"$launcher" --launch-immediately >"$scratch/launcher.log" 2>&1 &
launcher_pid=$!
for _ in $(seq 100); do
    "$python" "$probe" enable 2>/dev/null && break
    sleep 0.1
done
"$python" "$probe" enable || fail "the accessibility bus did not come up"
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY

# A header and a series of twelve follow-on files, more than the list shows.
cd "$scratch/run"
head -c 512 /dev/urandom >header.mpeg
mkdir "$scratch/rec"
head -c 4096 /dev/zero >"$scratch/rec/Film.mpg"
for n in $(seq 12); do cp "$scratch/rec/Film.mpg" "$scratch/rec/Film#$n.mpg"; done

"$program" 2>"$scratch/program.log" &
pid=$!
window=$(kestavo_window "$pid")
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry:/{print $2}')
click() { # at dialog units X Y of the window
    xdotool mousemove --window "$window" $(($1 * ${geometry%x*} / 187)) $(($2 * ${geometry#*x} / 243)) click 1
}
chooser() { xdotool search --all --onlyvisible --pid "$pid" --name "^Open\$" 2>/dev/null || true; }
# A window just mapped may miss a click; the chooser may take seconds to
# show while accessibility is on, and a second click would open a second.
for _ in $(seq 3); do
    click 71 30 # Basic File
    for _ in $(seq 100); do [ -n "$(chooser)" ] && break 2; sleep 0.1; done
done
[ "$(chooser | wc -l)" -eq 1 ] || fail "not one chooser open: $(chooser)"
# With accessibility on, the chooser shows before it takes keys: typing
# waits for its field's focus.
"$python" "$probe" focus "$pid" || fail "the chooser's field never had the focus"
xdotool windowfocus --sync "$(chooser)"
xdotool key ctrl+a
xdotool type --delay 2 "$scratch/rec/Film.mpg"
xdotool key Return
for _ in $(seq 100); do [ -z "$(chooser)" ] && break; sleep 0.1; done
[ -z "$(chooser)" ] || fail "the chooser did not close"
click 36 93 # Start
for _ in $(seq 150); do
    cmp -s -n 512 header.mpeg "$scratch/rec/Film#12.mpg" && break
    sleep 0.1
done
cmp -s -n 512 header.mpeg "$scratch/rec/Film#12.mpg" || fail "the series was not repaired"

expected=$(for n in $(seq 12); do echo "line: Header \"Film#$n.mpg\" restored!"; done)
read=""
for _ in $(seq 50); do
    read=$("$python" "$probe" read "$pid") || fail "reading the tree failed"
    [ "$(grep '^line: ' <<<"$read")" = "$expected" ] && break
    sleep 0.1
done
[ "$(grep '^line: ' <<<"$read")" = "$expected" ] ||
    fail "the status list reads: $(grep -v '^button: ' <<<"$read")"
grep -qx 'button: Basic File' <<<"$read" || fail "no button \"Basic File\": $read"
grep -qx 'button: Stop' <<<"$read" || fail "the running Start/Stop button does not read \"Stop\": $read"

xdotool windowfocus --sync "$window" key Escape
status=0
wait "$pid" || status=$?
[ "$status" -eq 0 ] || fail "exit status $status"
echo "a screen reader reads all 12 status lines and the buttons"
