#!/usr/bin/env bash
# What `cmake --install` and the Debian package put on a machine: the
# program and the kestavo-header command, the menu entry, the icon in every
# hicolor size, the AppStream metainfo, the man pages, the copyright file,
# and package dependencies worked out from the binary.
# The package passes lintian without an error or a warning.
# Usage: packaging_check.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
metainfo=share/metainfo/org.kestavo.kestavo.metainfo.xml
for file in bin/kestavo bin/kestavo-header share/applications/kestavo.desktop \
    "$metainfo" share/man/man1/kestavo.1.gz share/man/man1/kestavo-header.1.gz \
    share/doc/kestavo/copyright \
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
[ "$("$scratch/prefix/bin/kestavo-header" --version)" = "kestavo-header $(
    sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
    fail "kestavo-header --version does not give the project's version"

# The man pages: found by name, and rendered without a single warning.
command -v man >/dev/null && command -v groff >/dev/null || fail "needs man and groff (man-db, groff-base)"
for page in kestavo kestavo-header; do
    shown=$(MANWIDTH=80 man -M "$scratch/prefix/share/man" "$page" 2>"$scratch/man.err") ||
        fail "man $page: $(cat "$scratch/man.err")"
    grep -q "^ *$page  *- " <<<"$shown" || fail "man $page shows no NAME line for $page"
    MANWIDTH=80 man --warnings -l "$scratch/prefix/share/man/man1/$page.1.gz" >/dev/null 2>"$scratch/man.err"
    [ ! -s "$scratch/man.err" ] || fail "man $page warns: $(cat "$scratch/man.err")"
    zcat "$scratch/prefix/share/man/man1/$page.1.gz" | groff -ww -z -man 2>"$scratch/man.err"
    [ ! -s "$scratch/man.err" ] || fail "groff warns on $page.1: $(cat "$scratch/man.err")"
done
# Every option of the command is in its page.
for option in --size --force --help --version; do
    MANWIDTH=200 man -l "$scratch/prefix/share/man/man1/kestavo-header.1.gz" | grep -q -- "$option" ||
        fail "kestavo-header.1 does not mention $option"
done

# The metainfo: valid for software centres (warnings count), naming the
# menu entry that is installed; with a homepage given, its screenshot too.
command -v appstreamcli >/dev/null || fail "needs appstreamcli (appstream)"
verdict=$(appstreamcli validate --no-net "$scratch/prefix/$metainfo" 2>&1) || fail "metainfo: $verdict"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$scratch/prefix/$metainfo")
[ -f "$scratch/prefix/share/applications/$launchable" ] || fail "metainfo launches \"$launchable\", not installed"
cmake -DOUTPUT="$scratch/web.metainfo.xml" -DHOMEPAGE=https://kestavo.test/ -DVERSION=1.0.0 \
    -P "$(dirname "$0")/../../../packaging/Metainfo.cmake"
verdict=$(appstreamcli validate --no-net "$scratch/web.metainfo.xml" 2>&1) ||
    fail "metainfo with a homepage: $verdict"
grep -q '<image>https://kestavo.test/screenshot.png</image>' "$scratch/web.metainfo.xml" ||
    fail "metainfo with a homepage lacks the screenshot"

# The copyright file in Debian's machine-readable form, its licence text
# the same as LICENSE's.
copyright="$scratch/prefix/share/doc/kestavo/copyright"
head -n1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in the machine-readable format"
awk '/^License: / && body {exit} body {sub(/^ /, ""); if ($0 == ".") $0 = ""; print}
     /^License: MIT$/ && seen++ {body = 1}' "$copyright" >"$scratch/license"
cmp -s "$scratch/license" "$(dirname "$0")/../../../LICENSE" ||
    fail "the licence in copyright differs from LICENSE: $(diff "$scratch/license" "$(dirname "$0")/../../../LICENSE" | head)"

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
for file in usr/bin/kestavo-header usr/share/man/man1/kestavo.1.gz usr/share/man/man1/kestavo-header.1.gz \
    usr/share/doc/kestavo/copyright usr/share/doc/kestavo/changelog.gz usr/share/doc/kestavo/README.md \
    usr/share/metainfo/org.kestavo.kestavo.metainfo.xml; do
    grep -q "\./$file\$" <<<"$contents" || fail "package lacks /$file"
done
# The platform plugins the window is shown with, loaded at run time.
for plugins in qt6-qpa-plugins qt6-wayland; do
    grep -q "$plugins" <<<"$depends" || fail "package does not depend on $plugins: $depends"
done
# Debian's own check of the package: no error and no warning.
command -v lintian >/dev/null || fail "needs lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 ||
    fail "lintian: $(grep -v 'root privileges' "$scratch/lintian.log")"
# A homepage only when the project has one: no placeholder.
homepage=$(dpkg-deb -f "$deb" Homepage)
[[ "$homepage" != *example* ]] || fail "placeholder homepage in the package: $homepage"
echo "installs and packages: $depends"
