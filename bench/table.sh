# The results tables of bench/run, from the key=value files that the run
# left in its work folder. Sourced by bench/run after the measurements;
# every figure comes through bench_value, which fails the run when a
# measurement left none.
# shellcheck shell=bash
# The run's settings and folders are bench/run's variables.
# shellcheck disable=SC2154

# ratio A B: A / B to two places, "—" when B is 0.
ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "—"; else printf "%.2f\n", a / b }'
}

# at_most VALUE LIMIT: "met" or "not met".
at_most() {
    awk -v v="$1" -v l="$2" 'BEGIN { print (v + 0 <= l + 0) ? "met" : "not met" }'
}

# spread NUMBERS: "median (min–max)" of the numbers (one argument, one a
# line, or several); the median of an even count is the mean of the middle two.
spread() {
    printf '%s\n' "$@" | sort -g | awk -v fmt="${spread_format:-%.2f}" '{v[NR] = $1} END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf fmt " (" fmt "–" fmt ")\n", m, v[1], v[NR]
    }'
}

# median NUMBER...
median() {
    printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {
        print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# idle_values PROGRAM KEY: KEY of every waiting sample of PROGRAM.
idle_values() {
    local r
    for ((r = 1; r <= idle_repeats; r++)); do
        bench_value "$idle/$1.$r" "$2"
    done
}

# idle_ratios A B: A's CPU over B's, sample by sample (the same seconds).
idle_ratios() {
    local r
    for ((r = 1; r <= idle_repeats; r++)); do
        ratio "$(bench_value "$idle/$1.$r" idle_cpu_s_per_hour)" \
            "$(bench_value "$idle/$2.$r" idle_cpu_s_per_hour)"
    done
}

# us_per_wakeup PROGRAM: CPU per wakeup of each sample, in microseconds.
us_per_wakeup() {
    local r
    for ((r = 1; r <= idle_repeats; r++)); do
        awk -v c="$(bench_value "$idle/$1.$r" idle_cpu_s_per_hour)" \
            -v w="$(bench_value "$idle/$1.$r" idle_wakeups_per_s)" \
            'BEGIN { if (w + 0 == 0) print 0; else printf "%.1f\n", c / 3600 / w * 1e6 }'
    done
}

# The run's settings, above its tables.
bench_settings() {
    echo "Recording: $files follow-on files of $size bytes at $pace files/s, each closed up to" \
        "$jitter ms early at random, written in 64 KiB chunks from an MPEG program stream" \
        "made by ffmpeg (testsrc2, sine; MPEG-2 video, MP2 audio), template the first 2048" \
        "bytes; every ${late_every}th file held by a late reader for $late_hold ms right after" \
        "the recorder closed it. Waiting: $idle_repeats samples of ${idle_s} s, both programs" \
        "waiting on missing files in the same seconds. Start: $starts cold starts ($cold) and" \
        "$starts warm starts of each program, alternating, to the first paint of the window." \
        "Soak: $soak_files follow-on files of $soak_size bytes at $soak_pace files/s (each closed" \
        "up to $soak_jitter ms early at random), every ${soak_late_every}th held by a late reader" \
        "for $soak_late_hold ms. X server: Xvfb. Other work shared the machine: figures are" \
        "medians with their spread (min–max)."
}

# mb KB: kilobytes as megabytes to one place.
mb() {
    awk -v kb="$1" 'BEGIN {printf "%.1f", kb / 1024}'
}

# reactions VERDICT PREFIX: "median / p99 / max" of the reactions PREFIX
# (reaction, queued, alone) in VERDICT.
reactions() {
    echo "$(bench_value "$1" "$2_median_ms") / $(bench_value "$1" "$2_p99_ms") / $(bench_value "$1" "$2_max_ms")"
}

bench_table() {
    local kv="$recording/verdict" kc="$recording/costs"
    local sv="$soak/verdict" sc="$soak/costs" rss="$soak/logs/rss.log"
    local ev="$bench_work/engine.values"
    local k kw pw idle_per_s net
    bench_settings
    echo
    echo "## A recording"
    echo
    echo "| measure | goal | Kestavo | limit of a 200 ms tick | goal |"
    echo "|---|---|---|---|---|"
    k=$(bench_value "$kv" reaction_p99_ms)
    echo "| reaction over every file, file free to header written: median / p99 / max (ms) |" \
        "p99 ≤ 205 | $(reactions "$kv" reaction) | 100 / 198 / 200 | $(at_most "$k" 205) |"
    echo "| files that became free while the previous one still waited (queued) | |" \
        "$(bench_value "$kv" queued) | | |"
    if [ "$(bench_value "$kv" queued)" -gt 0 ]; then
        echo "| reaction over the queued files alone: median / p99 / max (ms) | |" \
            "$(reactions "$kv" queued) | | |"
    fi
    if [ "$(bench_value "$kv" alone_count)" -gt 0 ]; then
        echo "| reaction over the files that did not queue: median / p99 / max (ms) | |" \
            "$(reactions "$kv" alone) | | |"
    fi
    echo "| files repaired / follow-on files | all |" \
        "$(bench_value "$kv" repaired) / $(bench_value "$kv" follow_ons) | | |"
    k=$(bench_value "$kv" missed)
    echo "| files missed | 0 | $k | | $(at_most "$k" 0) |"
    k=$(bench_value "$kv" written_while_open)
    echo "| files written while another process had them open (of $(bench_value "$kv" late_held) held late) |" \
        "0 | $k | | $(at_most "$k" 0) |"
    k=$(bench_value "$kv" bytes_changed_outside)
    echo "| bytes changed outside the template range | 0 | $k | | $(at_most "$k" 0) |"
    k=$(bench_value "$kv" basic_bytes_changed)
    echo "| bytes changed in the basic file | 0 | $k | | $(at_most "$k" 0) |"
    echo "| write calls per repair, at most | | $(bench_value "$kv" writes_per_repair_max) | | |"
    k=$(mb "$(bench_value "$kc" peak_rss_kb)")
    echo "| peak RSS, VmHWM (MB) | ≤ 40 | $k | | $(at_most "$k" 40) |"
    echo "| program file (KB) | |" \
        "$(stat -c %s "$kestavo_binary" | awk '{printf "%.0f", $1 / 1024}') | | |"
    echo "| shared libraries it loads (KB) | | $(bench_libraries_kb "$kestavo_binary") | | |"
    echo
    echo "## Waiting on a missing file, beside a Qt window"
    echo
    echo "Qt window: one window with one line of text and a 200 ms timer making one failing" \
        "open of a missing file per wakeup, as Kestavo's timer does."
    echo
    echo "| measure | Qt window | Kestavo | goal |"
    echo "|---|---|---|---|"
    k=$(median "$(idle_values kestavo idle_core_percent)")
    echo "| share of one core (%) | $(spread_format=%.4f spread "$(idle_values peer idle_core_percent)") |" \
        "$(spread_format=%.4f spread "$(idle_values kestavo idle_core_percent)") | ≤ 0.05: $(at_most "$k" 0.05) |"
    echo "| CPU seconds per hour of waiting | $(spread_format=%.3f spread "$(idle_values peer idle_cpu_s_per_hour)") |" \
        "$(spread_format=%.3f spread "$(idle_values kestavo idle_cpu_s_per_hour)") | |"
    echo "| wakeups per second | $(spread "$(idle_values peer idle_wakeups_per_s)") |" \
        "$(spread "$(idle_values kestavo idle_wakeups_per_s)") | |"
    echo "| CPU per wakeup (µs) | $(spread_format=%.1f spread "$(us_per_wakeup peer)") |" \
        "$(spread_format=%.1f spread "$(us_per_wakeup kestavo)") | |"
    echo "| Kestavo's CPU ÷ the Qt window's, sample by sample | | $(spread "$(idle_ratios kestavo peer)") | |"
    echo
    echo "## Start-up, launch to the window's first paint"
    echo
    echo "| measure | Kestavo | Qt window, one line of text | Kestavo ÷ Qt window | goal |"
    echo "|---|---|---|---|---|"
    local kind a r
    for kind in cold warm; do
        k=$(bench_value "$starts_dir/kestavo.$kind.values" median)
        a=$(bench_value "$starts_dir/peer.$kind.values" median)
        r=$(ratio "$k" "$a")
        echo "| $kind start (ms): median (min–max) of $starts |" \
            "$k ($(bench_value "$starts_dir/kestavo.$kind.values" min)–$(bench_value "$starts_dir/kestavo.$kind.values" max)) |" \
            "$a ($(bench_value "$starts_dir/peer.$kind.values" min)–$(bench_value "$starts_dir/peer.$kind.values" max)) |" \
            "$r | $([ "$kind" = warm ] && echo "≤ 1.3×: $(at_most "$r" 1.3)") |"
    done
    echo
    echo "## What a repair costs the whole program"
    echo
    echo "| measure | value | goal |"
    echo "|---|---|---|"
    # What Kestavo's waiting ticks cost per second, from the waiting samples.
    idle_per_s=$(median "$(idle_values kestavo idle_cpu_s_per_hour)" | awk '{print $1 / 3600}')
    net=$(awk -v ns="$(bench_value "$kc" cpu_ns)" -v s="$(bench_value "$kc" seconds)" \
        -v idle="$idle_per_s" -v n="$files" 'BEGIN {printf "%.3f", (ns / 1e9 - idle * s) * 1000 / n}')
    echo "| CPU per repaired file during the run, whole program (ms) |" \
        "$(awk -v ns="$(bench_value "$kc" cpu_ns)" -v n="$files" 'BEGIN {printf "%.3f", ns / 1e6 / n}') | |"
    echo "| the same, net of the waiting ticks (ms) | $net | |"
    local mode lines f m label
    for mode in line repair; do
        for lines in 10 "$list_lines"; do
            f="$bench_work/list.$mode.$lines"
            m=$(awk -v u="$(bench_value "$f" line_us_median)" 'BEGIN {printf "%.3f", u / 1000}')
            if [ "$mode" = line ]; then
                label="a status line through the real window (AddStatusLine), $lines lines in the list (ms)"
            else
                label="what a repair shows: the status line and the next current file, $lines lines in the list (ms)"
            fi
            echo "| $label: median (min–max) of 5 |" \
                "$m ($(bench_value "$f" line_us_min | awk '{printf "%.3f", $1 / 1000}')–$(bench_value "$f" line_us_max | awk '{printf "%.3f", $1 / 1000}')) |" \
                "$([ "$mode" = repair ] && echo "≤ 0.3: $(at_most "$m" 0.3)") |"
        done
    done
    echo "| the window repainting one empty pixel of the list, the least any change on screen costs (ms) |" \
        "$(bench_value "$bench_work/list.touch" line_us_median | awk '{printf "%.3f", $1 / 1000}') | |"
    kw=$(median "$(us_per_wakeup kestavo)")
    echo "| whole program per waiting tick (µs) | $kw | |"
    echo
    echo "Engine alone under Google Benchmark (CPU time, median of 5), for comparison with the" \
        "whole program's figures above:"
    echo
    echo "| engine measure | µs | whole program |"
    echo "|---|---|---|"
    echo "| Tick waiting, file missing | $(bench_value "$ev" "BM_TickWaits/0") | $kw µs per waiting tick |"
    echo "| Tick waiting, file held open elsewhere | $(bench_value "$ev" "BM_TickWaits/1") | |"
    echo "| Tick waiting, file held, another program busy in the folder | $(bench_value "$ev" "BM_TickWaits/2") | |"
    pw=$(awk -v m="$net" 'BEGIN {printf "%.0f", m * 1000}')
    echo "| Tick repairing, 2048-byte template | $(bench_value "$ev" "BM_TickRepairs/2048") | $pw µs per repair, net |"
    echo "| Tick repairing, 64-byte template | $(bench_value "$ev" "BM_TickRepairs/64") | |"
    echo "| SeriesName | $(bench_value "$ev" BM_SeriesName) | |"
    echo
    echo "## The looks' cost, however busy the folder"
    echo
    bench_guard_table "$bench_work/guard"
    echo
    echo "## The soak: a long recording at the fastest pace"
    echo
    local first_kb last_kb max_kb samples
    # The first sample after ten seconds, when start-up has settled, against the last.
    read -r first_kb last_kb max_kb samples < <(awk 'NR == 2 {f = $2} {l = $2; if ($2 > m) m = $2}
        END {print f, l, m, NR}' "$rss")
    k=$(bench_value "$sv" reaction_p99_ms)
    echo "| measure | goal | Kestavo |"
    echo "|---|---|---|"
    echo "| follow-on files repaired | $soak_files | $(bench_value "$sv" repaired) of $(bench_value "$sv" follow_ons) |"
    echo "| files missed | 0 | $(bench_value "$sv" missed) |"
    echo "| files written while another process had them open (of $(bench_value "$sv" late_held) held late) |" \
        "0 | $(bench_value "$sv" written_while_open) |"
    echo "| bytes changed outside the template range | 0 | $(bench_value "$sv" bytes_changed_outside) |"
    echo "| bytes changed in the basic file | 0 | $(bench_value "$sv" basic_bytes_changed) |"
    echo "| RSS after 10 s / at the end / highest of $samples samples (KB) | flat | $first_kb / $last_kb / $max_kb |"
    echo "| RSS growth over the run (KB) | flat | $((last_kb - first_kb)) |"
    k=$(bench_value "$sc" peak_rss_kb)
    echo "| peak RSS, VmHWM (MB) | ≤ 40: $(at_most "$(mb "$k")" 40) | $(mb "$k") |"
    k=$(bench_value "$sv" reaction_p99_ms)
    echo "| reaction over every file, median / p99 / max (ms) | p99 ≤ 205: $(at_most "$k" 205) |" \
        "$(reactions "$sv" reaction) |"
    echo "| files that became free while the previous one still waited (queued) | | $(bench_value "$sv" queued) |"
    if [ "$(bench_value "$sv" queued)" -gt 0 ]; then
        echo "| reaction over the queued files alone, median / p99 / max (ms) | | $(reactions "$sv" queued) |"
    fi
    if [ "$(bench_value "$sv" alone_count)" -gt 0 ]; then
        echo "| reaction over the files that did not queue, median / p99 / max (ms) | | $(reactions "$sv" alone) |"
    fi
    echo "| left to repair when the recorder finished: drained in (s) | | $(bench_value "$sc" drain_s) |"
    echo
    echo "Kestavo's exit statuses (Esc): ${kestavo_exits[*]}. Waiting run was running all along:" \
        "the missing file, once created, was repaired. Observer queue overflowed: recording" \
        "$(bench_value "$kv" observer_overflow), soak $(bench_value "$sv" observer_overflow);" \
        "repairs it did not see: recording $(bench_value "$kv" unobserved), soak" \
        "$(bench_value "$sv" unobserved)."
}

# bench_guard_table DIR: the looks' cost (bench_guard_cost DIR), side by
# side with the loop that makes the same calls and the bare loop.
bench_guard_table() {
    local c="$1/cost.values" t="$1/ticks.values" p k l b idle churn longest=0 sleeps phase
    gv() { bench_value "$c" "$1"; }
    echo "kestavo-watch beside kestavo-guardloop (bench/guard/), in one folder, over the same seconds,"
    echo "the three pinned to one CPU with their ticks a third of a tick apart:"
    echo "the loop opens the follow-on file for writing, takes a write lease, reads the"
    echo "$(gv fit_read_bytes) bytes after the template that Kestavo's fitting reads, writes the"
    echo "template and sleeps 200 ms; the bare loop reads nothing. Files of $(gv file_bytes) bytes"
    echo "cut from a real MPEG program stream; the template is kestavo-header's from it. CPU is"
    echo "schedstat time; a repair's is the CPU between a moment after one repair and a moment"
    echo "after the last, over $(gv repairs_counted) repairs, one a tick. Waiting: on a file this"
    echo "bench holds open; churn: the same while $(gv churners) processes (on the other CPUs) open and close other"
    echo "files of the folder as fast as they can ($(gv churn_opens_per_s) opens a second)."
    echo "A sleep is a voluntary context switch: one a tick means no tick slept inside."
    echo "Ticks are timed in a second pass under strace (stopped at the sleeping calls only,"
    echo "which adds its own ~0.2 ms to every tick), from a sleep's return to the next sleep."
    echo
    echo "| measure | goal | Kestavo | loop | bare loop |"
    echo "|---|---|---|---|---|"
    k=$(gv kestavo_repair_us) l=$(gv loop_repair_us) b=$(gv bare_repair_us)
    echo "| CPU per repair (µs) | ≤ 1.2× loop: $(at_most "$(ratio "$k" "$l")" 1.2) ($(ratio "$k" "$l")×; $(ratio "$k" "$b")× the bare loop) | $k | $l | $b |"
    net() { awk -v r="$(gv "$1_repair_us")" -v i="$(gv "$1_idle_ms_per_s")" 'BEGIN { printf "%.1f\n", r - i * 200 }'; }
    echo "| CPU per repair net of a waiting tick (µs) | | $(net kestavo) | $(net loop) | $(net bare) |"
    echo "| sleeps per repairing tick | 1.00 | $(gv kestavo_repair_sleeps) | $(gv loop_repair_sleeps) | $(gv bare_repair_sleeps) |"
    for phase in idle churn; do
        row() { echo "$(gv "$1_${phase}_ms_per_s") ($(gv "$1_${phase}_ms_per_s_min")–$(gv "$1_${phase}_ms_per_s_max"))"; }
        if [ "$phase" = idle ]; then
            echo "| CPU while waiting on a held file (ms/s) | | $(row kestavo) | $(row loop) | $(row bare) |"
        else
            idle=$(gv kestavo_idle_ms_per_s) churn=$(gv kestavo_churn_ms_per_s)
            echo "| CPU while waiting, the folder churned (ms/s) | ≤ 2× waiting: $(at_most "$(ratio "$churn" "$idle")" 2) ($(ratio "$churn" "$idle")×) | $(row kestavo) | $(row loop) | $(row bare) |"
        fi
        echo "| sleeps per second, $phase (5.00: one a tick) | 5.00 | $(gv "kestavo_${phase}_sleeps_per_s") | $(gv "loop_${phase}_sleeps_per_s") | $(gv "bare_${phase}_sleeps_per_s") |"
    done
    for phase in repair idle churn; do
        tick() { echo "$(bench_value "$t" "$1_tick_${phase}_median_ms") / $(bench_value "$t" "$1_tick_${phase}_p99_ms") / $(bench_value "$t" "$1_tick_${phase}_max_ms")"; }
        p=$(bench_value "$t" "kestavo_tick_${phase}_max_ms")
        longest=$(awk -v a="$longest" -v b="$p" 'BEGIN { print (b > a) ? b : a }')
        echo "| tick, $phase: median / p99 / max (ms, under strace) | | $(tick kestavo) | $(tick loop) | $(tick bare) |"
    done
    sleeps=$(awk -v r="$(gv kestavo_repair_sleeps)" -v i="$(gv kestavo_idle_sleeps_per_s)" \
        -v c="$(gv kestavo_churn_sleeps_per_s)" 'BEGIN { print (r <= 1.005 && i <= 5.05 && c <= 5.05) ? "met" : "not met" }')
    echo "| no tick blocks: one sleep a tick, and the longest tick (ms) | ≤ 10 ms, one sleep a tick: $([ "$(at_most "$longest" 10)" = met ] && [ "$sleeps" = met ] && echo met || echo "not met") | $longest | | |"
}
