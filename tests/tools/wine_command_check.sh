#!/usr/bin/env bash
# The Windows kestavo-header.exe, run under Wine as a user runs it: makes a
# template from a small MPEG-2 recording, refuses an existing output and
# the recording as its own output, replaces with --force, and leaves no
# temporary file behind.
# Usage: wine_command_check.sh KESTAVO_HEADER_EXE
set -euo pipefail
exe=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }
run() { wine "$exe" "$@" 2>err | tr -d '\r'; }

# A pack header, an 18-byte system header and a 100-byte video packet.
{
    printf '\x00\x00\x01\xba\x44\x08\x8c\xb3\x44\x01\x37\xa9\xef\xf8'
    printf '\x00\x00\x01\xbb\x00\x0c\x80\x6e\xd5\x04\xe1\xff\xe0\xe0\xe6\xc0\xc0\x20'
    printf '\x00\x00\x01\xe0\x00\x64'
    head -c 100 /dev/zero
} >Film.mpg
cp Film.mpg original

printed=$(run --size 64 Film.mpg) || fail "exit status $?: $(cat err)"
[ "$printed" = "header.mpeg: 64 bytes - pack header 14, system header 18, padding 32" ] ||
    fail "printed: $printed"
[ "$(stat -c %s header.mpeg)" -eq 64 ] || fail "header.mpeg is $(stat -c %s header.mpeg) bytes"
[ "$(head -c 32 header.mpeg | tail -c 18 | od -An -tx1)" = "$(head -c 32 Film.mpg | tail -c 18 | od -An -tx1)" ] ||
    fail "the system header was not copied"

if run Film.mpg >/dev/null; then fail "an existing output was replaced"; fi
grep -q 'header.mpeg already exists' err || fail "refusal said: $(cat err)"
[ "$(stat -c %s header.mpeg)" -eq 64 ] || fail "the refused run changed header.mpeg"

run --force --size 2048 Film.mpg >/dev/null || fail "--force failed: $(cat err)"
[ "$(stat -c %s header.mpeg)" -eq 2048 ] || fail "--force did not replace header.mpeg"

if run --force Film.mpg ./Film.mpg >/dev/null; then fail "the recording was its own output"; fi
grep -q 'is the recording itself' err || fail "refusal said: $(cat err)"
cmp -s Film.mpg original || fail "the recording changed"

shopt -s dotglob
for entry in *; do
    case $entry in
        Film.mpg | original | header.mpeg | err) ;;
        *) fail "left behind: $entry" ;;
    esac
done
echo "kestavo-header.exe works under Wine"
