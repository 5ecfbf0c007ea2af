#!/usr/bin/env bash
# The real program on a private Xvfb, ended by a signal instead of the close
# box: SIGTERM (logout, kill), SIGHUP and SIGINT each end it with status 0
# and the window's position stored, as the close box does. A signal during
# the failed start's message box ends it with status 0 and no settings.
# Usage: signals_on_x11.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")

source "$(dirname "$0")/x11_session.sh"
settings="$scratch/config/Kestavo/Settings.conf"

# Sends $2 to process $1 and checks that it ends, with status 0.
end_with_signal() {
    local pid=$1 signal=$2 status=0
    kill "-$signal" "$pid"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "still running after SIG$signal"; }
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status after SIG$signal"
}

cd "$scratch/run"

# A failed start (no header.mpeg): its message box, then the signal.
"$program" 2>"$scratch/failed.log" &
pid=$!
kestavo_window "$pid" >/dev/null
end_with_signal "$pid" TERM
[ ! -e "$settings" ] || fail "a failed start ended by a signal created settings"

head -c 512 /dev/urandom >header.mpeg
x=100
for signal in TERM HUP INT; do
    x=$((x + 37))
    y=$((x / 2))
    "$program" 2>"$scratch/$signal.log" &
    pid=$!
    window=$(kestavo_window "$pid")
    xdotool windowmove --sync "$window" "$x" "$y"
    for _ in $(seq 50); do
        [ "$(corner_of "$window")" = "$x,$y" ] && break
        sleep 0.1
    done
    [ "$(corner_of "$window")" = "$x,$y" ] || fail "could not move the window"
    # The program sees the move as an event of its own; wait until the
    # stored position would be the new one if it were saved now.
    sleep 0.3
    end_with_signal "$pid" "$signal"
    grep -qx "xpos=dword:$x" "$settings" && grep -qx "ypos=dword:$y" "$settings" ||
        fail "after SIG$signal the settings hold $(tr '\n' ' ' <"$settings"), not $x,$y"
done

echo "SIGTERM, SIGHUP and SIGINT end with status 0 and the position stored"
