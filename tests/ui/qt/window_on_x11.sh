#!/usr/bin/env bash
# The real program on a real X server (a private Xvfb, no window manager):
# a failed start shows only its message box and leaves no settings; a good
# start maps the window "Kestavo" at the screen's corner, with the program's
# icon; a place the window is moved to comes back on the next start; a
# stored place on no screen opens at the screen's corner; Esc ends it even
# while the chooser is open.
# Usage: window_on_x11.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")

source "$(dirname "$0")/x11_session.sh"

# Ends the program with a key, as a user without a window manager can, and
# checks its exit status.
end_with_key() {
    local window=$1 key=$2 pid=$3 status=0
    xdotool windowfocus --sync "$window" key "$key"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "still running after $key"; }
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status after $key"
}

cd "$scratch/run"

# A failed start: only the message box, then status 0 and no settings.
"$program" 2>"$scratch/failed.log" &
pid=$!
box=$(kestavo_window)
box_size=$(size_of "$box")
end_with_key "$box" Return "$pid"
[ -z "$(ls -A "$scratch/config")" ] || fail "a failed start created settings"

head -c 512 /dev/urandom >header.mpeg

# First start: the screen's top-left corner.
"$program" 2>"$scratch/first.log" &
pid=$!
window=$(kestavo_window)
[ "$(size_of "$window")" != "$box_size" ] || fail "the main window looks like the message box"
[ "$(corner_of "$window")" = "0,0" ] || fail "first start at $(corner_of "$window"), not 0,0"
xdotool windowmove --sync "$window" 231 147
for _ in $(seq 50); do
    [ "$(corner_of "$window")" = "231,147" ] && break
    sleep 0.1
done
[ "$(corner_of "$window")" = "231,147" ] || fail "could not move the window"
sleep 0.3  # let the program see the move before it ends
end_with_key "$window" Escape "$pid"
[ -s "$scratch/config/Kestavo/Settings.conf" ] || fail "no settings file after the first run"

# Second start: where the first one ended.
"$program" 2>"$scratch/second.log" &
pid=$!
window=$(kestavo_window)
[ "$(corner_of "$window")" = "231,147" ] || fail "second start at $(corner_of "$window"), not 231,147"
# The window carries the icon for window managers and task bars: 32 or 48
# pixels square, never the empty icon of a resource left out of the binary.
icon=$(xprop -id "$window" _NET_WM_ICON)
[[ "$icon" =~ Icon\ \((32|48)\ x\ (32|48)\) ]] || fail "no 32 or 48 pixel _NET_WM_ICON: ${icon:0:80}"

# Esc in the main window ends the program at once, also while the chooser
# is open: the chooser has no owner, so the main window takes keys.
# The focus starts in the current-file field; Tab twice reaches Basic File.
xdotool windowfocus --sync "$window" key Tab Tab Return
for _ in $(seq 100); do
    [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" -ge 2 ] && break
    sleep 0.1
done
[ "$(xdotool search --onlyvisible --pid "$pid" | wc -l)" -ge 2 ] || fail "the chooser did not open"
end_with_key "$window" Escape "$pid"
# The chooser keeps no history of its own among the user's settings.
[ "$(ls -A "$scratch/config")" = Kestavo ] || fail "settings besides Kestavo's: $(ls -A "$scratch/config")"

# A stored place on no screen: left of the only one, or far beyond what X11
# coordinates hold. The window opens at the screen's corner; the stored
# values stay until the program saves its place at the end.
settings="$scratch/config/Kestavo/Settings.conf"
for place in "-900 80" "50000 -40000"; do
    read -r x y <<<"$place"
    printf 'xpos=dword:%s\nypos=dword:%s\n' "$x" "$y" >"$settings"
    "$program" 2>"$scratch/offscreen.log" &
    pid=$!
    window=$(kestavo_window)
    [ "$(corner_of "$window")" = "0,0" ] || fail "stored $x,$y opened at $(corner_of "$window")"
    grep -qx "xpos=dword:$x" "$settings" || fail "the stored place was rewritten at start"
    end_with_key "$window" Escape "$pid"
done

echo "window maps as \"Kestavo\" with its icon; position kept across runs, always on screen"
