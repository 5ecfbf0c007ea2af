#!/usr/bin/env bash
# kestavo-watch on a Windows that cannot give it UTF-8 (before Windows 10
# version 1903, which ignores the manifest's code page): the same program
# built without the manifest runs in the system's ANSI code page (Wine's
# for the C.UTF-8 locale: 1252). A basic file with letters outside that
# code page is refused with a message and status 1, at once, instead of
# being waited for under a name of question marks; the series is untouched.
# Usage: code_page_check.sh KESTAVO_WATCH_WITHOUT_MANIFEST_EXE
set -euo pipefail
exe=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

head -c 1024 /dev/urandom >"$scratch/header.mpeg"
mkdir "$scratch/録画"
echo "the basic file" >"$scratch/録画/映画.mpg"
echo "one" >"$scratch/録画/映画#1.mpg"
cp "$scratch/録画/映画#1.mpg" "$scratch/original"

status=0
(cd "$scratch" && LC_ALL=C.UTF-8 timeout 60 wine "$exe" 'Z:'"${scratch//\//\\}"'\録画\映画.mpg' \
    >"$scratch/out" 2>"$scratch/err") || status=$?
[ "$status" -eq 1 ] || fail "exit status $status, not 1; standard error: $(cat "$scratch/err")"
grep -qF "kestavo-watch: File name outside the system's code page!" "$scratch/err" ||
    fail "standard error: $(cat "$scratch/err")"
[ ! -s "$scratch/out" ] || fail "standard output: $(cat "$scratch/out")"
cmp -s "$scratch/録画/映画#1.mpg" "$scratch/original" || fail "the follow-on file changed"
echo "a name outside the ANSI code page is refused at once"
