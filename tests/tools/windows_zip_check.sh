#!/usr/bin/env bash
# The Windows download: the zip CPack makes holds kestavo.exe,
# kestavo-header.exe, kestavo-watch.exe, README.txt and LICENSE.txt at its top level, the two
# texts with Windows line ends and the readme naming this version. The
# readme tells how to run each program, and what it shows as an example is
# what the zipped kestavo-header.exe prints (run under Wine), whose --help
# points to the readme.
# Usage: windows_zip_check.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
zip=$(ls "$scratch"/kestavo-*-windows-x86_64.zip)
contents=$(python3 -m zipfile -l "$zip")
for file in kestavo.exe kestavo-header.exe kestavo-watch.exe README.txt LICENSE.txt; do
    grep -q "^$file " <<<"$contents" || fail "the zip lacks $file: $contents"
done
python3 -m zipfile -e "$zip" "$scratch/unpacked"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
head -n1 "$scratch/unpacked/README.txt" | grep -q "^Kestavo $version for Windows" ||
    fail "README.txt does not start with the version $version: $(head -n1 "$scratch/unpacked/README.txt")"
for text in README.txt LICENSE.txt; do
    lines=$(wc -l <"$scratch/unpacked/$text")
    [ "$lines" -gt 0 ] && [ "$(grep -c $'\r$' "$scratch/unpacked/$text")" -eq "$lines" ] ||
        fail "$text has lines without a Windows line end"
done
grep -q 'MIT License' "$scratch/unpacked/LICENSE.txt" || fail "LICENSE.txt is not the licence"

readme=$(tr -d '\r' <"$scratch/unpacked/README.txt")
for line in '  kestavo.exe ' '  kestavo-header.exe ' '  kestavo-watch.exe ' \
    '    kestavo-header Film.mpg' '    kestavo-watch Film.mpg' \
    '    kestavo-watch [--postfix TEXT] [--from N] [--finished] BASICFILE' \
    '    Header "Film#1.mpg" restored!'; do
    grep -qF -- "$line" <<<"$readme" || fail "README.txt lacks the line: $line"
done

# A pack header, an 18-byte system header (video and audio, as a DVD has)
# and a 100-byte video packet.
mkdir "$scratch/run"
{
    printf '\x00\x00\x01\xba\x44\x08\x8c\xb3\x44\x01\x37\xa9\xef\xf8'
    printf '\x00\x00\x01\xbb\x00\x0c\x80\x6e\xd5\x04\xe1\xff\xe0\xe0\xe6\xc0\xc0\x20'
    printf '\x00\x00\x01\xe0\x00\x64'
    head -c 100 /dev/zero
} >"$scratch/run/Film.mpg"
printed=$(cd "$scratch/run" && wine "$scratch/unpacked/kestavo-header.exe" Film.mpg | tr -d '\r') ||
    fail "kestavo-header.exe Film.mpg failed"
grep -qxF -- "    $printed" <<<"$readme" ||
    fail "README.txt does not show what kestavo-header.exe prints: $printed"
help=$(wine "$scratch/unpacked/kestavo-header.exe" --help | tr -d '\r') ||
    fail "kestavo-header.exe --help failed"
grep -q 'README\.txt' <<<"$help" || fail "kestavo-header.exe --help does not name README.txt: $help"
if grep -q '(1)' <<<"$help"; then fail "kestavo-header.exe --help names a manual page: $help"; fi
echo "the zip holds kestavo.exe, kestavo-header.exe, kestavo-watch.exe, README.txt and LICENSE.txt; README.txt is current"
