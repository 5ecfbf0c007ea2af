#!/usr/bin/env bash
# kestavo-watch runs where there is no display: it links no Qt, no X11,
# xcb or GL library, nothing a desktop brings. What it does link is the C
# and C++ runtime alone.
# Usage: links_check.sh KESTAVO_WATCH
set -euo pipefail
program=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

libraries=$(ldd "$program") || fail "ldd failed on $program"
if grep -Ei 'libQt|libX|libxcb|libGL|libEGL|libwayland|libxkb' <<<"$libraries"; then
    fail "kestavo-watch links a display library"
fi
# Every library it links is one of the runtime's.
while read -r library _; do
    case $library in
        linux-vdso.so.* | /lib64/ld-linux-*.so.* | libc.so.* | libm.so.* | libstdc++.so.* | libgcc_s.so.*) ;;
        *) fail "kestavo-watch links $library" ;;
    esac
done <<<"$libraries"
echo "kestavo-watch links only the runtime: $(awk '{print $1}' <<<"$libraries" | tr '\n' ' ')"
