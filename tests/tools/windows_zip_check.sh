#!/usr/bin/env bash
# The Windows download: the zip CPack makes holds kestavo.exe,
# kestavo-header.exe and kestavo-watch.exe at its top level.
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
for file in kestavo.exe kestavo-header.exe kestavo-watch.exe; do
    grep -q "^$file " <<<"$contents" || fail "the zip lacks $file: $contents"
done
echo "the zip holds kestavo.exe, kestavo-header.exe and kestavo-watch.exe"
