# The results table of bench/run, from the key=value files that the run
# left in its work folder. Sourced by bench/run after the measurements.
# shellcheck shell=bash
# The run's settings and folders are bench/run's variables.
# shellcheck disable=SC2154

# value FILE KEY: the value of KEY in FILE, or "?" when it is not there.
value() {
    local found
    found=$(awk -F= -v k="$2" '$1 == k {print $2; exit}' "$1" 2>/dev/null)
    printf '%s\n' "${found:-?}"
}

# ratio A B: A / B to two places, "—" when either is not a number or B is 0.
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        if (a !~ /^-?[0-9.]+$/ || b !~ /^-?[0-9.]+$/ || b + 0 == 0) { print "—"; exit }
        printf "%.2f\n", a / b
    }'
}

# at_most VALUE LIMIT: "met" or "not met".
at_most() {
    awk -v v="$1" -v l="$2" 'BEGIN {
        if (v !~ /^-?[0-9.]+$/) { print "?"; exit }
        print (v + 0 <= l + 0) ? "met" : "not met"
    }'
}

# row LABEL GOAL KESTAVO ANCHOR VERDICT [LIMIT]
row() {
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$1" "$2" "$3" "$4" "$(ratio "$3" "$4")" \
        "${6:-—}" "$5"
}

bench_machine() {
    local cpu
    cpu=$(awk -F': ' '/^model name/{print $2; exit}' /proc/cpuinfo)
    echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $(free -g | awk '/^Mem:/{print $2}') GiB," \
        "Linux $(uname -r), $(. /etc/os-release && echo "$PRETTY_NAME");" \
        "work folder on $(df -T "$bench_work" | awk 'NR == 2 {print $2}'); X server: Xvfb."
    echo
    echo "Recording: $files follow-on files of $size bytes at $pace files/s, each closed up to" \
        "$jitter ms early at random, written in 64 KiB" \
        "chunks from an MPEG program stream made by ffmpeg (testsrc2, sine; MPEG-2 video, MP2" \
        "audio), template the first 2048 bytes; every ${late_every}th file held by a late reader" \
        "for $late_hold ms right after the recorder closed it. Idle: ${idle_s} s waiting on a" \
        "missing file. Start: cold = the first start, $cold;" \
        "warm = median of $((starts + 1)) starts."
}

bench_table() {
    local ki="$kestavo_idle/idle" kc="$kestavo_run/costs" kv="$kestavo_run/verdict"
    local ai="$anchor_idle/idle" ac="$anchor_run/costs" av="$anchor_run/verdict"
    local ev="$bench_work/engine.values"
    local fl="$bench_work/floor.idle"
    local k a
    echo "| measure | goal | Kestavo | anchor (inotifywait + dd) | Kestavo / anchor | limit of a 200 ms tick | goal |"
    echo "|---|---|---|---|---|---|---|"
    k=$(value "$kv" alone_p99_ms)
    row "reaction, file free to header written: median (ms)" "" \
        "$(value "$kv" alone_median_ms)" "$(value "$av" alone_median_ms)" "" "100 (uniform 0–200)"
    row "reaction: p99 (ms)" "≤ 205" "$k" "$(value "$av" alone_p99_ms)" "$(at_most "$k" 205)" "198"
    row "reaction: max (ms)" "" "$(value "$kv" alone_max_ms)" "$(value "$av" alone_max_ms)" "" "200"
    row "files that became free while the previous one still waited (left out above)" "" \
        "$(value "$kv" queued)" "$(value "$av" queued)" ""
    row "reaction over every file, queued ones included: p99 / max (ms)" "" \
        "$(value "$kv" reaction_p99_ms) / $(value "$kv" reaction_max_ms)" \
        "$(value "$av" reaction_p99_ms) / $(value "$av" reaction_max_ms)" ""
    row "files repaired / follow-on files" "all" \
        "$(value "$kv" repaired) / $(value "$kv" follow_ons)" \
        "$(value "$av" repaired) / $(value "$av" follow_ons)" ""
    k=$(value "$kv" missed)
    row "files missed" "0" "$k" "$(value "$av" missed)" "$(at_most "$k" 0)"
    k=$(value "$kv" written_while_open)
    row "files written while another process had them open (of $(value "$kv" late_held) held late)" \
        "0" "$k" "$(value "$av" written_while_open)" "$(at_most "$k" 0)"
    k=$(value "$kv" bytes_changed_outside)
    row "bytes changed outside the template range" "0" "$k" "$(value "$av" bytes_changed_outside)" \
        "$(at_most "$k" 0)"
    k=$(value "$kv" basic_bytes_changed)
    row "bytes changed in the basic file" "0" "$k" "$(value "$av" basic_bytes_changed)" \
        "$(at_most "$k" 0)"
    row "write calls per repair, at most" "" "$(value "$kv" writes_per_repair_max)" \
        "$(value "$av" writes_per_repair_max)" ""
    row "CPU per repaired file during the run (ms)" "" "$(value "$kc" cpu_ms_per_file)" \
        "$(value "$ac" cpu_ms_per_file)" ""
    k=$(value "$ki" idle_core_percent)
    row "idle: share of one core (%)" "≤ 0.05" "$k" "$(value "$ai" idle_core_percent)" \
        "$(at_most "$k" 0.05)" \
        "$(value "$fl" idle_core_percent)"
    row "idle: CPU seconds per hour of waiting" "≤ 1.8" "$(value "$ki" idle_cpu_s_per_hour)" \
        "$(value "$ai" idle_cpu_s_per_hour)" "" "$(value "$fl" idle_cpu_s_per_hour)"
    row "idle: wakeups per second" "" "$(value "$ki" idle_wakeups_per_s)" \
        "$(value "$ai" idle_wakeups_per_s)" "" "$(value "$fl" idle_wakeups_per_s)"
    k=$(awk -v kb="$(value "$kc" peak_rss_kb)" 'BEGIN {printf "%.1f", kb / 1024}')
    a=$(awk -v kb="$(value "$ac" peak_rss_kb)" 'BEGIN {printf "%.1f", kb / 1024}')
    row "peak RSS, VmHWM (MB)" "≤ 40" "$k" "$a" "$(at_most "$k" 40)"
    k=$(awk -v b="$(stat -c %s "$kestavo_binary")" 'BEGIN {printf "%.0f", b / 1024}')
    a=$(stat -L -c %s "$anchor_script" "$(command -v inotifywait)" "$(command -v dd)" |
        awk '{s += $1} END {printf "%.0f", s / 1024}')
    row "program files: binary / script + inotifywait + dd (KB)" "" "$k" "$a" ""
    row "shared libraries they load (KB)" "" "$(bench_libraries_kb "$kestavo_binary")" \
        "$(bench_libraries_kb "$(command -v inotifywait)" "$(command -v dd)" "$(command -v bash)")" ""
    k=$(value "$kc" start_ms)
    row "start to window mapped / to watching, cold (ms)" "≤ 300" "$k" "—" "$(at_most "$k" 300)"
    k=$(value "$kc" warm_start_ms)
    row "start to window mapped / to watching, warm (ms)" "≤ 300" "$k" "$(value "$ac" start_ms)" \
        "$(at_most "$k" 300)"
    k=$(value "$ev" "BM_TickWaits/0")
    row "engine: Tick waiting, file missing (µs)" "≤ 1000" "$k" "—" "$(at_most "$k" 1000)"
    k=$(value "$ev" "BM_TickWaits/1")
    row "engine: Tick waiting, file held open elsewhere (µs)" "≤ 1000" "$k" "—" "$(at_most "$k" 1000)"
    k=$(value "$ev" "BM_TickRepairs/2048")
    row "engine: Tick repairing, 2048-byte template (µs)" "≤ 1000" "$k" "—" "$(at_most "$k" 1000)"
    k=$(value "$ev" "BM_TickRepairs/64")
    row "engine: Tick repairing, 64-byte template (µs)" "≤ 1000" "$k" "—" "$(at_most "$k" 1000)"
    row "engine: SeriesName (µs)" "" "$(value "$ev" BM_SeriesName)" "—" ""
    echo
    echo "Kestavo's exit statuses (Esc): ${kestavo_exits[*]}. Idle run was running all along:" \
        "$(value "$ki" idle_was_running) (1 = the missing file, once created, was repaired)." \
        "Observer queue overflowed: Kestavo $(value "$kv" observer_overflow)," \
        "anchor $(value "$av" observer_overflow); repairs it did not see: Kestavo" \
        "$(value "$kv" unobserved), anchor $(value "$av" unobserved)."
}
