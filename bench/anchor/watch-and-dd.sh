#!/usr/bin/env bash
# The watcher a user would write instead of Kestavo: whenever a follow-on
# file of the series is closed after writing, copy header.mpeg over its
# first bytes. It writes once per file, but it cannot tell whether another
# program still has the file open.
#
# usage: watch-and-dd.sh FOLDER HEADER BASIC_NAME [POSTFIX]
#   e.g. watch-and-dd.sh /rec /rec/header.mpeg Film.mpg '#'
set -u
folder=$1
header=$2
basic=$3
postfix=${4-#}

if [[ $basic == *.* ]]; then
    head=${basic%.*}
    ext=.${basic##*.}
else
    head=$basic
    ext=
fi

declare -A repaired=()
inotifywait -m -e close_write --format '%f' "$folder" | while IFS= read -r name; do
    case $name in
        "$head$postfix"[0-9]*"$ext") ;;
        *) continue ;;
    esac
    # dd's own close is a close_write too.
    [[ -n ${repaired[$name]-} ]] && continue
    repaired[$name]=1
    dd if="$header" of="$folder/$name" conv=notrunc status=none
done
