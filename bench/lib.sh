# Shared by the bench commands: building, the recording source, the X
# server, driving Kestavo's window through a recording, reading a process's
# costs from /proc, and writing a results file. Sourced after scripts/lib.sh.
# shellcheck shell=bash
# kestavo_root and the package lists come from scripts/lib.sh; the values set
# here are read by the scripts that source this file.
# shellcheck disable=SC2154,SC2034

bench_dir="$kestavo_root/bench"
bench_build=${KESTAVO_BENCH_BUILD:-$kestavo_root/build-bench}
bench_tools="$bench_build/bench"
kestavo_binary="$bench_build/ui/qt/kestavo"

bench_packages=(ffmpeg inotify-tools libbenchmark-dev libxcb1-dev libxcb-damage0-dev xvfb xauth
    x11-utils xdotool procps strace)

# Pids this run started, stopped by bench_cleanup in reverse order.
bench_pids=()

bench_note() { printf '== %s\n' "$*" >&2; }
# bench_fail MESSAGE: ends the run with status 1. Called in a command
# substitution it ends only that subshell, so it also leaves a mark that
# bench_check_failed finds.
bench_fail() {
    printf 'bench: %s\n' "$*" >&2
    [ -z "${bench_work:-}" ] || printf '%s\n' "$*" >>"$bench_work/failed"
    KESTAVO_BENCH_KEEP=1 # the logs tell what went wrong
    exit 1
}
bench_check_failed() {
    if [ -n "${bench_work:-}" ] && [ -s "$bench_work/failed" ]; then
        bench_fail "$(head -n1 "$bench_work/failed")"
    fi
}

# bench_parse_options "$@": the options every bench script takes. -j N (or
# -jN) limits the jobs of the build; without it, KESTAVO_JOBS or one job per
# core (job_count in scripts/lib.sh).
bench_parse_options() {
    while [ $# -gt 0 ]; do
        case $1 in
            -j) [ $# -ge 2 ] || bench_usage; export KESTAVO_JOBS=$2; shift 2 ;;
            -j*) export KESTAVO_JOBS=${1#-j}; shift ;;
            *) bench_usage ;;
        esac
    done
    [[ $(job_count) =~ ^[1-9][0-9]*$ ]] || bench_usage
}
bench_usage() {
    echo "usage: $(basename "$0") [-j JOBS]   (settings: see the top of $0)" >&2
    exit 2
}

# What the looks' cost (bench_guard_cost) is measured with.
bench_guard_targets=(kestavo-watch kestavo-header kestavo-guardcost kestavo-guardloop)

# What bench/run measures with; bench/selftest builds the same, as it runs
# bench/run.
bench_run_targets=(kestavo kestavo-recorder kestavo-observer kestavo-seriescheck kestavo-mapwatch
    kestavo-engine-bench kestavo-qtpeer kestavo-statuslist-bench "${bench_guard_targets[@]}")

# bench_build TARGET...: installs what the benchmarks need and builds those
# targets in $bench_build (Release; the tests are configured too, as the
# bench uses their support library), unless KESTAVO_BENCH_NO_BUILD is set
# (bench/selftest, on a build it was given).
bench_build() {
    [ -z "${KESTAVO_BENCH_NO_BUILD:-}" ] || return 0
    ensure_packages "${linux_build_packages[@]}" "${bench_packages[@]}"
    cmake -S "$kestavo_root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKESTAVO_BUILD_BENCH=ON -DKESTAVO_BUILD_TESTS=ON >/dev/null
    cmake --build "$bench_build" -j "$(job_count)" --target "$@"
}

bench_cleanup() {
    local i pid
    for ((i = ${#bench_pids[@]} - 1; i >= 0; i--)); do
        pid=${bench_pids[i]}
        # Only a process that is still this shell's child: the number of one
        # that ended may belong to someone else by now. Negative: the process
        # group of a setsid-started helper.
        [ "$(ps -o ppid= -p "${pid#-}" 2>/dev/null | tr -d ' ')" = "$$" ] || continue
        kill -- "$pid" 2>/dev/null || true
    done
    stop_xvfb
    wait 2>/dev/null || true
    if [ -n "${bench_work:-}" ] && [ -z "${KESTAVO_BENCH_KEEP:-}" ] && [ ! -e "$bench_work/failed" ]; then
        rm -rf "$bench_work"
    fi
}

# bench_make_work: a fresh work folder in $bench_work, removed at exit.
bench_make_work() {
    bench_work=$(mktemp -d "${TMPDIR:-/tmp}/kestavo-bench.XXXXXX")
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
}

# bench_make_source SECONDS: a real MPEG program stream from ffmpeg's test
# sources (picture and tone) in $bench_work/source.mpg, and its first 2048
# bytes, the first pack with the system header, as header.mpeg.
bench_make_source() {
    ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=720x576:rate=25" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000" -t "$1" \
        -c:v mpeg2video -b:v 6M -maxrate 8M -bufsize 1835k -c:a mp2 -b:a 192k \
        -f vob "$bench_work/source.mpg"
    head -c 2048 "$bench_work/source.mpg" >"$bench_work/header.mpeg"
}

# bench_start_xvfb: a private X server (start_xvfb in scripts/lib.sh, stopped
# by bench_cleanup); sets DISPLAY.
bench_start_xvfb() {
    start_xvfb 1280x1024x24 || bench_fail "Xvfb did not start"
    # Kestavo's settings and Qt's runtime files stay inside the work folder.
    export XDG_CONFIG_HOME="$bench_work/config" XDG_RUNTIME_DIR="$bench_work/runtime"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# bench_series_folder NAME: a series folder and its marker folder.
bench_series_folder() {
    mkdir -p "$bench_work/$1/series" "$bench_work/$1/markers" "$bench_work/$1/logs"
    printf '%s\n' "$bench_work/$1"
}

# bench_record RUN_DIR ARGS...: the recorder simulator on that run's folders.
bench_record() {
    local run=$1
    shift
    "$bench_tools/kestavo-recorder" --folder "$run/series" --markers "$run/markers" \
        --source "$bench_work/source.mpg" --header "$bench_work/header.mpeg" \
        --log "$run/logs/recorder.log" --late-log "$run/logs/late.log" "$@"
}

# bench_observe RUN_DIR: starts the observer on that run's folders and waits
# until it watches. Its pid is in $observer_pid.
bench_observe() {
    local run=$1 i
    "$bench_tools/kestavo-observer" --folder "$run/series" --markers "$run/markers" \
        --log "$run/logs/observer.log" >"$run/logs/observer.out" &
    observer_pid=$!
    bench_pids+=("$observer_pid")
    for ((i = 0; i < 200; i++)); do
        grep -q '^ready' "$run/logs/observer.out" 2>/dev/null && return 0
        sleep 0.01
    done
    bench_fail "the observer did not start"
}

# bench_wait_written RUN_DIR COUNT SECONDS: waits until the observer has seen
# COUNT first writes, or the time is up.
bench_wait_written() {
    local run=$1 count=$2 limit=$3 start=$SECONDS
    while [ $((SECONDS - start)) -lt "$limit" ]; do
        [ "$(grep -c '^written' "$run/logs/observer.out")" -ge "$count" ] && return 0
        sleep 0.1
    done
    return 1
}

# bench_judge RUN_DIR: stops the observer and prints the run's verdict as
# key=value lines.
bench_judge() {
    local run=$1
    kill -TERM "$observer_pid"
    wait "$observer_pid" || true
    bench_check "$run"
}

# bench_check RUN_DIR: the verdict on the files as they are now, with the
# timings that the observer wrote.
bench_check() {
    local run=$1
    "$bench_tools/kestavo-seriescheck" --folder "$run/series" --header "$bench_work/header.mpeg" \
        --source "$bench_work/source.mpg" --recorder-log "$run/logs/recorder.log" \
        --late-log "$run/logs/late.log" --observer-log "$run/logs/observer.log"
}

# bench_guard_cost DIR [ARGS...]: kestavo-watch beside kestavo-guardloop
# (bench/guard/), per repair, waiting and while churners open and close
# other files of the folder; the CPU figures in DIR/cost, the ticks' lengths
# (a second pass, under strace) in DIR/ticks. The template is made by
# kestavo-header from $bench_work/source.mpg, so that every repair reads
# what follows the template to fit it, as it does for a real recording.
# ARGS go to both passes (--files, --size, --sample-s, --repeats, --churners).
bench_guard_cost() {
    local dir=$1
    shift
    mkdir -p "$dir/cost" "$dir/ticks"
    "$bench_build/tools/header/kestavo-header" --size 2048 "$bench_work/source.mpg" \
        "$dir/header.mpeg" >/dev/null || bench_fail "kestavo-header made no template"
    local pass args
    for pass in cost ticks; do
        args=(--folder "$dir/$pass" --source "$bench_work/source.mpg" --header "$dir/header.mpeg"
            --watch "$bench_build/tools/watch/kestavo-watch" --loop "$bench_tools/kestavo-guardloop" "$@")
        [ "$pass" = cost ] || args+=(--strace "$(command -v strace)" --repeats 1)
        bench_note "the looks' cost: $pass"
        "$bench_tools/kestavo-guardcost" "${args[@]}" >"$dir/$pass.values" ||
            bench_fail "the looks' cost ($pass) measured nothing"
    done
}

# bench_guard_settings: bench_guard_cost's ARGS from the KESTAVO_GUARD_*
# settings (see bench/guard-cost).
bench_guard_settings() {
    printf '%s\n' --files "${KESTAVO_GUARD_FILES:-40}" --sample-s "${KESTAVO_GUARD_SAMPLE_S:-5}" \
        --repeats "${KESTAVO_GUARD_REPEATS:-3}" --churners "${KESTAVO_GUARD_CHURNERS:-4}"
    [ -z "${KESTAVO_GUARD_SIZE:-}" ] || printf '%s\n' --size "$KESTAVO_GUARD_SIZE"
}

# bench_value FILE KEY: the value of KEY in FILE; the run fails when a
# measurement left none, so that no table shows a figure it does not have.
bench_value() {
    local found
    found=$(awk -F= -v k="$2" '$1 == k {print $2; exit}' "$1" 2>/dev/null)
    [ -n "$found" ] || bench_fail "no $2 in $1"
    printf '%s\n' "$found"
}

# bench_machine: one line on the machine and the work folder's file system.
bench_machine() {
    local cpu
    cpu=$(awk -F': ' '/^model name/{print $2; exit}' /proc/cpuinfo)
    echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores, $(free -g | awk '/^Mem:/{print $2}') GiB," \
        "Linux $(uname -r), $(. /etc/os-release && echo "$PRETTY_NAME");" \
        "work folder on $(df -T "$bench_work" | awk 'NR == 2 {print $2}')."
}

# bench_write_results RESULTS TITLE BODY: prints the file BODY and writes it
# to RESULTS under the heading TITLE, with the command, the date and the
# machine. Only after bench_check_failed: a figure that a measurement did
# not leave never reaches a results file.
bench_write_results() {
    local results=$1 title=$2 body=$3
    bench_check_failed
    cat "$body"
    {
        echo "# $title"
        echo
        echo "Measured by \`bench/$(basename "$0")\` on $(date -u '+%Y-%m-%d %H:%M UTC')."
        echo
        bench_machine
        echo
        cat "$body"
    } >"$results"
    bench_note "written to $results"
}

# --- what a process costs, read from /proc ------------------------------

# bench_alive PID: the process runs (a zombie that was not waited for does not).
bench_alive() {
    local state
    state=$(sed "s/.*) //" "/proc/$1/stat" 2>/dev/null | cut -d" " -f1) || return 1
    [ -n "$state" ] && [ "$state" != Z ]
}

# bench_tree PID: the pid and all its descendants.
bench_tree() {
    local pid child
    printf '%s\n' "$1"
    for child in $(pgrep -P "$1" 2>/dev/null); do
        bench_tree "$child"
    done
}

# bench_idle_sample PID: one line "TID CPU_NS SWITCHES" for every thread of
# the process tree: its time on a CPU (schedstat, in nanoseconds) and its
# context switches, each of which is a wakeup.
bench_idle_sample() {
    local pid task run v nv
    for pid in $(bench_tree "$1"); do
        for task in /proc/"$pid"/task/*; do
            read -r run _ <"$task/schedstat" 2>/dev/null || continue
            v=$(awk '/^voluntary_ctxt_switches/{print $2}' "$task/status" 2>/dev/null)
            nv=$(awk '/^nonvoluntary_ctxt_switches/{print $2}' "$task/status" 2>/dev/null)
            printf '%s %s %s\n' "${task##*/}" "$run" $((${v:-0} + ${nv:-0}))
        done
    done
}

# bench_idle_cost BEFORE AFTER SECONDS: key=value lines of what the threads
# cost between two samples. A thread that ended meanwhile takes its counts
# with it, so only threads seen at the end count, from zero if they are new.
bench_idle_cost() {
    awk -v s="$3" 'FNR == NR {cpu[$1] = $2; sw[$1] = $3; next}
        {ns += $2 - cpu[$1]; switches += $3 - sw[$1]}
        END {
            printf "idle_cpu_s_per_hour=%.4f\nidle_core_percent=%.4f\nidle_wakeups_per_s=%.2f\n",
                ns / 1e9 * 3600 / s, ns / (s * 1e9) * 100, switches / s
        }' "$1" "$2"
}

# bench_cpu_ns PID: time on a CPU of the whole process tree, in nanoseconds.
bench_cpu_ns() {
    bench_idle_sample "$1" | awk '{s += $2} END {printf "%d\n", s}'
}

# bench_rss_kb PID: VmRSS of the process now.
bench_rss_kb() {
    awk '/^VmRSS/{print $2}' "/proc/$1/status"
}

# bench_peak_rss_kb PID: VmHWM summed over the tree.
bench_peak_rss_kb() {
    local total=0 pid kb
    for pid in $(bench_tree "$1"); do
        kb=$(awk '/^VmHWM/{print $2}' "/proc/$pid/status" 2>/dev/null)
        total=$((total + ${kb:-0}))
    done
    printf '%s\n' "$total"
}

# bench_libraries_kb FILE...: sizes of the shared libraries the programs load,
# each counted once.
bench_libraries_kb() {
    ldd "$@" 2>/dev/null | awk '/=> \//{print $3}' | sort -u | xargs -r stat -L -c %s |
        awk '{s += $1} END {printf "%d\n", s / 1024}'
}

# --- Kestavo's window, driven as a user would -----------------------------

# Centres of the controls in dialog units, over the client area of
# 187 x 243 units; the window has no frame under Xvfb.
kestavo_dlu_width=187
kestavo_dlu_height=243

# window_launch TITLE DIR COMMAND...: starts COMMAND in DIR and waits until
# a window with TITLE is mapped and painted on the X server. Sets
# launched_pid, launched_window, launched_map_ms and launched_paint_ms (from
# the launch to the window's map and to its first paint).
window_launch() {
    local title=$1 dir=$2 watch="$bench_work/mapwatch.out" t0 i
    shift 2
    bench_alive "$xvfb_pid" || bench_fail "the X server has ended"
    "$bench_tools/kestavo-mapwatch" --name "$title" --timeout-ms 20000 >"$watch" &
    local watcher=$!
    for ((i = 0; i < 200; i++)); do
        grep -q '^ready' "$watch" 2>/dev/null && break
        sleep 0.01
    done
    t0=$EPOCHREALTIME
    (cd "$dir" && exec "$@" >>"$bench_work/windows.out" 2>&1) &
    launched_pid=$!
    bench_pids+=("$launched_pid")
    wait "$watcher" || bench_fail "the window $title did not appear (see $bench_work/windows.out)"
    launched_window=$(awk -F= '/^window=/{print $2}' "$watch")
    launched_map_ms=$(awk -F= -v t0="$t0" '/^mapped_at=/{printf "%.1f", ($2 - t0) * 1000}' "$watch")
    launched_paint_ms=$(awk -F= -v t0="$t0" '/^painted_at=/{printf "%.1f", ($2 - t0) * 1000}' "$watch")
    [ -n "$launched_paint_ms" ] || bench_fail "no first paint of $title was seen"
}

# kestavo_launch HOME_DIR: starts Kestavo in HOME_DIR (where header.mpeg
# is); sets kestavo_pid, kestavo_window and kestavo_start_ms (to its first
# paint).
kestavo_launch() {
    window_launch Kestavo "$1" "$kestavo_binary"
    kestavo_pid=$launched_pid
    kestavo_window=$launched_window
    kestavo_start_ms=$launched_paint_ms
}

# kestavo_click DLU_X DLU_Y: a real pointer click at that point of the window.
kestavo_click() {
    local geometry width height
    geometry=$(xdotool getwindowgeometry "$kestavo_window" | awk '/Geometry:/{print $2}')
    width=${geometry%x*}
    height=${geometry#*x}
    xdotool mousemove --window "$kestavo_window" \
        $(($1 * width / kestavo_dlu_width)) $(($2 * height / kestavo_dlu_height)) click 1
}

# kestavo_chooser_shown SECONDS: waits until the file chooser is on screen.
kestavo_chooser_shown() {
    local i
    for ((i = 0; i < $1 * 20; i++)); do
        xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}

# kestavo_choose PATH: Basic File, type the path into the chooser, Enter.
# A window that has just been mapped may not take the first click yet, so
# the click is repeated until the chooser shows.
kestavo_choose() {
    local attempt i
    for ((attempt = 0; attempt < 5; attempt++)); do
        kestavo_click 71 30 # Basic File: 20,24 103x13
        kestavo_chooser_shown 2 && break
    done
    kestavo_chooser_shown 1 || bench_fail "the file chooser did not open"
    sleep 0.2
    # The previous choice may be filled in: replace it.
    xdotool key ctrl+a
    xdotool type --delay 1 "$1"
    xdotool key Return
    for ((i = 0; i < 100; i++)); do
        xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 || return 0
        sleep 0.05
    done
    bench_fail "the file chooser did not close"
}

# kestavo_start_stop: presses Start/Stop. KESTAVO_BENCH_SKIP_CLICK=start
# leaves the Start press out, which bench/selftest uses to show that a run
# that never started fails.
kestavo_start_stop() {
    [ "${KESTAVO_BENCH_SKIP_CLICK:-}" = start ] && return 0
    kestavo_click 36 93 # Start/Stop: 19,87 35x13
}

# repaired FILE [TEMPLATE]: its first bytes are the template (by default the
# run's header.mpeg).
repaired() {
    local template=${2:-$bench_work/header.mpeg}
    cmp -s -n "$(stat -c %s "$template")" "$template" "$1"
}

# kestavo_start PROBE [TEMPLATE]: presses Start and proves the cycle runs on
# the chosen series: PROBE, its follow-on file number 1, must be repaired
# within a few ticks. A press that got lost is repeated; one that did arrive
# is not, so the cycle is never stopped again by a second press.
kestavo_start() {
    local attempt i
    for ((attempt = 0; attempt < 5; attempt++)); do
        kestavo_start_stop
        for ((i = 0; i < 30; i++)); do
            repaired "$@" && return 0
            sleep 0.05
        done
        bench_note "Start did not take effect; pressing it again"
    done
    bench_fail "Kestavo did not start repairing $1 (a series chosen and running?)"
}

# kestavo_probe FOLDER NAME: an unrepaired follow-on file that kestavo_start
# waits for.
kestavo_probe() {
    head -c 65536 /dev/zero >"$1/$2"
    printf '%s\n' "$1/$2"
}

# kestavo_close: Esc, as a user ends Kestavo; appends its exit status, or
# "killed" when it had not ended within 5 s, to kestavo_exits. Not to be run
# in a subshell, which cannot wait for the program.
kestavo_exits=()
kestavo_close() {
    local status=0 i
    xdotool windowfocus "$kestavo_window" key Escape 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
        bench_alive "$kestavo_pid" || break
        sleep 0.05
    done
    if bench_alive "$kestavo_pid"; then
        kill -KILL "$kestavo_pid"
        wait "$kestavo_pid" 2>/dev/null || true
        kestavo_exits+=(killed)
        return
    fi
    wait "$kestavo_pid" || status=$?
    kestavo_exits+=("$status")
}

# kestavo_series_run NAME FILES SIZE RECORDER_ARGS...: Kestavo, started in
# $kestavo_home, repairs a recording in the new run folder NAME: the basic
# file Film.mpg of SIZE bytes is chosen, Start is pressed and proven on the
# probe Film#1.mpg, then the recorder writes FILES follow-on files of SIZE
# bytes from number 2 on (RECORDER_ARGS: pace, jitter, late reader) while
# Kestavo's resident set is sampled every 10 s. Fails unless every file was
# written, seen and judged. Sets series_run, the run folder, which holds
# verdict, costs (peak_rss_kb, cpu_ns and seconds over the recording,
# drain_s: how long the repairs went on after the recorder finished) and
# logs/rss.log ("SECONDS KB" lines).
kestavo_series_run() {
    local name=$1 files=$2 size=$3
    shift 3
    series_run=$(bench_series_folder "$name")
    local run=$series_run rss_log=$series_run/logs/rss.log
    kestavo_launch "$kestavo_home"
    bench_record "$run" --part basic --size "$size"
    kestavo_choose "$run/series/Film.mpg"
    kestavo_start "$(kestavo_probe "$run/series" 'Film#1.mpg')"
    # Watching starts after the probe, so that every write it counts is the run's.
    bench_observe "$run"
    echo "$SECONDS $(bench_rss_kb "$kestavo_pid")" >"$rss_log"
    local t0=$EPOCHREALTIME cpu0 sampled=$SECONDS recorder
    cpu0=$(bench_cpu_ns "$kestavo_pid")
    bench_note "$name: $files follow-on files"
    bench_record "$run" --part follow-ons --first 2 --count "$files" --size "$size" "$@" &
    recorder=$!
    bench_pids+=("$recorder")
    while bench_alive "$recorder"; do
        if [ $((SECONDS - sampled)) -ge 10 ]; then
            sampled=$SECONDS
            echo "$SECONDS $(bench_rss_kb "$kestavo_pid")" >>"$rss_log"
        fi
        sleep 0.2
    done
    wait "$recorder" || bench_fail "the recorder failed in $run"
    local recorded_at=$SECONDS
    # Kestavo repairs at most five files a second.
    bench_wait_written "$run" "$files" $((files / 5 + 20)) ||
        bench_fail "only $(grep -c '^written' "$run/logs/observer.out") of $files files were written"
    local drain_s=$((SECONDS - recorded_at))
    sleep 0.5 # a late second write would still be counted
    echo "$SECONDS $(bench_rss_kb "$kestavo_pid")" >>"$rss_log"
    {
        echo "peak_rss_kb=$(bench_peak_rss_kb "$kestavo_pid")"
        echo "cpu_ns=$(($(bench_cpu_ns "$kestavo_pid") - cpu0))"
        awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN {printf "seconds=%.3f\n", b - a}'
        echo "drain_s=$drain_s"
    } >"$run/costs"
    kestavo_close
    bench_judge "$run" >"$run/verdict"
    [ "$(bench_value "$run/verdict" follow_ons)" -eq "$files" ] ||
        bench_fail "the recorder wrote $(bench_value "$run/verdict" follow_ons) of $files files"
    [ "$(bench_value "$run/verdict" reaction_count)" -eq "$files" ] ||
        bench_fail "reactions for $(bench_value "$run/verdict" reaction_count) of $files files in $run"
}
