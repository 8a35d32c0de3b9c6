#!/usr/bin/env bash
# Builds and runs every test: the warning-clean build with all tests, the page in Chromium, the
# desktop program end to end on a virtual display, the same unit tests under AddressSanitizer +
# UndefinedBehaviorSanitizer, the desktop core under ThreadSanitizer, and a short fuzzing run.
# Run as root on a fresh Debian 12 machine; installs what it needs.
#
# Each stage writes its own log (build/test-logs/<stage>.log). The logs are shown one at a time:
# a stage running alone as it runs, one that ran beside others when the run waits for it; each
# closes with the stage's wall and CPU time. A failing stage ends the run. With at least 4 cores the stages that
# need nothing of one another run side by side: the page tests from the start and the fuzzing while
# the sanitizer tree builds. The end-to-end tests run last, alone: they import hundreds of movies
# through the real program against deadlines that a busy machine misses.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
logs=$root/build/test-logs

bash scripts/bootstrap.sh
rm -rf "$logs"
mkdir -p "$logs"

# Only what the sanitizer trees' tests run: the test programs and the engine they start.
sanitizer_targets="common_tests engine_tests desktop_tests config_tests tavrel-engine"
thread_sanitizer_targets="desktop_tests config_tests tavrel-engine"

build_tree() {  # dir, targets ("" for all), cmake options...
    local dir=$1 targets=$2
    shift 2
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" ${targets:+--target $targets}
}

unit_tests() {  # dir, ctest label ("" for all)
    local dir=$1 label=$2
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error ${label:+-L "$label"}
    # A failing run ends the stage above (set -e), so every test counted here passed.
    ctest --test-dir "$dir" -N ${label:+-L "$label"} | grep -c 'Test *#' >"$logs/$stage.passed"
}

node_suite() {  # script: a suite on Node's test runner
    bash "$1"
    # Each run of the runner closes with "ℹ pass N" (spec reporter) or "# pass N" (TAP).
    sed -n 's/^\(ℹ\|#\) pass \([0-9]*\)$/\2/p' "$logs/$stage.log" | awk '{ n += $1 } END { print n + 0 }' >"$logs/$stage.passed"
}

# Stages run in the background, each in a process group of its own so that a failure or an
# interrupt can stop the ones still running.
set -m
declare -A stage_pid stage_start
running=()
passed=0
timings=()

start() {  # stage, command...
    local stage=$1
    shift
    stage_start[$stage]=$EPOCHREALTIME
    : >"$logs/$stage.log"
    (
        trap 'echo "$EPOCHREALTIME" >"$logs/$stage.end"' EXIT
        "$@"
        times >"$logs/$stage.times"
    ) >>"$logs/$stage.log" 2>&1 &
    stage_pid[$stage]=$!
    running+=("$stage")
}

finish() {  # stage: shows its log until it ends, then its times; a failed stage ends the run
    local stage=$1 status=0
    echo "== $stage"
    tail -n +1 -s 0.2 -f --pid="${stage_pid[$stage]}" "$logs/$stage.log"
    wait "${stage_pid[$stage]}" || status=$?
    local others=()
    for other in "${running[@]}"; do [ "$other" = "$stage" ] || others+=("$other"); done
    running=("${others[@]}")
    local wall
    wall=$(minutes "$(bc <<<"$(cat "$logs/$stage.end") - ${stage_start[$stage]}")")
    if [ "$status" -ne 0 ]; then
        echo "== $stage FAILED (exit status $status) after $wall; its log: $logs/$stage.log"
        exit "$status"
    fi
    passed=$((passed + $(cat "$logs/$stage.passed" 2>/dev/null || echo 0)))
    timings+=("$(printf '%-11s %7s wall %8s CPU' "$stage" "$wall" "$(cpu_time "$stage")")")
    echo "== ${timings[-1]}"
}

run() {  # stage, command...: a stage that runs alone
    start "$@"
    finish "$1"
}

beside() {  # stage, command...: a stage that runs beside the next ones where there are cores to spare
    if ((jobs >= 4)); then start "$@"; else run "$@"; fi
}

stop_running() {
    for stage in "${running[@]}"; do kill -- "-${stage_pid[$stage]}" 2>/dev/null || true; done
}
trap stop_running EXIT

minutes() {  # seconds -> "1m02s"
    awk -v s="$1" 'BEGIN { printf "%dm%02ds", s / 60, s % 60 }'
}

# A stage's CPU time counts the processes it waited for: not the browsers' page processes, which
# their own helper process starts and reaps (the page tests take about twice what is shown).
cpu_time() {  # stage -> user + system time of its processes, from the second line of `times` ("1m2.5s 0m3.1s")
    local line
    line=$(sed -n 2p "$logs/$1.times" 2>/dev/null || true)
    line=${line//s/}
    minutes "$(awk '{ split($1, u, "m"); split($2, s, "m"); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }' <<<"$line")"
}

beside page node_suite tests/page/run.sh
run build build_tree build ""
run unit-tests unit_tests build ""
beside fuzz bash scripts/fuzz.sh
run asan-build build_tree build-asan "$sanitizer_targets" "-DTAVREL_SANITIZE=address;undefined"
run asan-tests unit_tests build-asan ""
run tsan-build build_tree build-tsan "$thread_sanitizer_targets" "-DTAVREL_SANITIZE=thread"
run tsan-tests unit_tests build-tsan desktop
for stage in "${running[@]}"; do finish "$stage"; done
export TAVREL_BINARY=$root/build/tavrel-automation
run e2e node_suite tests/e2e/run.sh

echo "== stage times on $jobs cores"
printf '%s\n' "${timings[@]}"
echo "tests: $passed passed, 0 failed"
