#!/usr/bin/env bash
# kestavo-watch.exe is a console program (PE subsystem 3, Windows CUI): a
# console opens for it, it writes to that console, and Ctrl+C and closing
# the console reach it. As a GUI program (subsystem 2) a console window
# would never show its lines.
# Usage: console_check.sh KESTAVO_WATCH_EXE
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
headers=$(x86_64-w64-mingw32-objdump -p "$1") || fail "objdump failed on $1"
subsystem=$(awk '$1 == "Subsystem" {print $2}' <<<"$headers")
[ "$subsystem" = "00000003" ] || fail "kestavo-watch.exe has subsystem $subsystem, not 3 (console)"
echo "kestavo-watch.exe is a console program"
