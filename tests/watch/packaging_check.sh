#!/usr/bin/env bash
# What `cmake --install` and the Debian package bring of kestavo-watch: the
# program, its manual page and the systemd user service; the page renders
# without a warning, systemd accepts the service, and the service's command
# line, expanded as systemd expands it for an instance, repairs a series in
# a folder whose name needs escaping and ends with status 0 on SIGTERM.
# Usage: packaging_check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
scratch=$(mktemp -d)
watch_pid=""
cleanup() {
    [ -z "$watch_pid" ] || kill -KILL "$watch_pid" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
man_page=share/man/man1/kestavo-watch.1.gz
unit=lib/systemd/user/kestavo-watch@.service
for file in bin/kestavo-watch "$man_page" "$unit"; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
"$prefix/bin/kestavo-watch" --version | grep -qx 'kestavo-watch [0-9.]*' ||
    fail "the installed kestavo-watch does not run"

# The manual page: groff's warnings on, none given.
warnings=$(zcat "$prefix/$man_page" | groff -man -ww -z -Tutf8 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "the manual page: $warnings"
zcat "$prefix/$man_page" | groff -man -Tutf8 -P-cbou 2>/dev/null | grep -q 'kestavo-watch \[--postfix TEXT\] \[--from N\] \[--finished\] BASICFILE' ||
    fail "the manual page shows no synopsis"

# systemd's own check of an instance of the service (its manual page is not
# installed where man looks, so that look-up is left out).
series="$scratch/My Rec #2"
mkdir -p "$series" "$scratch/units"
instance=$(systemd-escape --path "$series/Film 1.mpg")
cp "$prefix/$unit" "$scratch/units/kestavo-watch@.service"
cp "$prefix/$unit" "$scratch/units/kestavo-watch@$instance.service"
verdict=$(systemd-analyze verify --man=no "$scratch/units/kestavo-watch@$instance.service" 2>&1) ||
    fail "systemd-analyze: $verdict"
grep -qx 'Restart=on-failure' "$prefix/$unit" || fail "the service is not restarted on failure"

# ExecStart as systemd runs it for the instance: %f is the instance's path
# unescaped, $$ a plain $; the words are split as the shell splits them.
path=$(systemd-escape --unescape --path "$instance")
[ "$path" = "$series/Film 1.mpg" ] || fail "the instance names $path"
line=$(sed -n 's/^ExecStart=//p' "$prefix/$unit")
line=${line//\$\$/\$}
line=${line//%f/$(printf '%q' "$path")}
head -c 1024 /dev/urandom >"$series/header.mpeg"
printf 'one' >"$series/Film 1#1.mpg"
(cd / && PATH="$prefix/bin:$PATH" eval "exec $line" >"$scratch/out" 2>"$scratch/err") &
watch_pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/out" ] && break
    sleep 0.1
done
[ "$(cat "$scratch/out")" = 'Header "Film 1#1.mpg" restored!' ] ||
    fail "the service printed: $(cat "$scratch/out") $(cat "$scratch/err")"
cmp -s <(head -c 1024 "$series/Film 1#1.mpg") "$series/header.mpeg" ||
    fail "the service did not repair the series in its folder"
kill -TERM "$watch_pid"
status=0
wait "$watch_pid" || status=$?
watch_pid=""
[ "$status" -eq 0 ] || fail "the service ended with status $status on SIGTERM"

# The Debian package.
cpack --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/package/kestavo_*.deb)
contents=$(dpkg-deb -c "$deb")
for file in bin/kestavo-watch "$man_page" "$unit"; do
    grep -q "\./usr/$file\$" <<<"$contents" || fail "the package lacks /usr/$file"
done
echo "kestavo-watch installs and packages with its manual page and user service"
