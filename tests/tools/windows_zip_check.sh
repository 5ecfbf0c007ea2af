#!/usr/bin/env bash
# The Windows download: the zip CPack makes holds kestavo.exe,
# kestavo-header.exe, kestavo-watch.exe, README.txt and LICENSE.txt at its top level, the two
# texts with Windows line ends and the readme naming this version.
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
echo "the zip holds kestavo.exe, kestavo-header.exe, kestavo-watch.exe, README.txt and LICENSE.txt"
