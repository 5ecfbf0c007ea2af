#!/usr/bin/env bash
# What `cmake --install` and the Debian package put on a machine: the
# program and the kestavo-header command, the menu entry, the icon in every
# hicolor size, and package dependencies worked out from the binary.
# Usage: packaging_check.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for file in bin/kestavo bin/kestavo-header share/applications/kestavo.desktop \
    share/icons/hicolor/scalable/apps/kestavo.svg \
    share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/kestavo.png; do
    [ -f "$scratch/prefix/$file" ] || fail "not installed: $file"
done
[ -x "$scratch/prefix/bin/kestavo" ] || fail "the program is not executable"
"$scratch/prefix/bin/kestavo-header" --help | grep -q '^Usage: kestavo-header' ||
    fail "the installed kestavo-header does not run"
desktop="$scratch/prefix/share/applications/kestavo.desktop"
grep -qx 'Exec=kestavo' "$desktop" || fail "menu entry does not start kestavo"
grep -qx 'Icon=kestavo' "$desktop" || fail "menu entry does not name the icon"
# Clean, hints included: one main category, so menus list it once.
command -v desktop-file-validate >/dev/null || fail "needs desktop-file-validate (desktop-file-utils)"
verdict=$(desktop-file-validate "$desktop" 2>&1) || fail "menu entry invalid: $verdict"
[ -z "$verdict" ] || fail "menu entry: $verdict"
# Each PNG is the size its folder says.
for size in 16 32 48 64 128 256; do
    png="$scratch/prefix/share/icons/hicolor/${size}x${size}/apps/kestavo.png"
    [[ "$(file "$png")" == *"$size x $size"* ]] || fail "$png is not $size x $size: $(file "$png")"
done

cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/package/kestavo_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6 libqt6gui6 libqt6core6; do
    grep -q "$library" <<<"$depends" || fail "package does not depend on $library: $depends"
done
contents=$(dpkg-deb -c "$deb")
grep -q './usr/bin/kestavo$' <<<"$contents" || fail "package lacks /usr/bin/kestavo"
grep -q './usr/bin/kestavo-header$' <<<"$contents" || fail "package lacks /usr/bin/kestavo-header"
echo "installs and packages: $depends"
