#!/usr/bin/env bash
# Builds and runs every test: the warning-clean build with all tests, the page in Chromium, the
# desktop program end to end on a virtual display, the same unit tests under AddressSanitizer +
# UndefinedBehaviorSanitizer, the desktop core under ThreadSanitizer, and a short fuzzing run.
# Run as root on a fresh Debian 12 machine; installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/bootstrap.sh

build_and_test() {  # dir, ctest label ("" for all), targets ("" for all), cmake options...
    local dir=$1 label=$2 targets=$3
    shift 3
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" ${targets:+--target $targets}
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error ${label:+-L "$label"}
    # A failing run ends the script above (set -e), so every test counted here passed.
    passed=$((passed + $(ctest --test-dir "$dir" -N ${label:+-L "$label"} | grep -c 'Test *#')))
}
passed=0

run_node_suite() {  # script: a suite on Node's test runner; its pass count is added
    local log
    log=$(mktemp)
    bash "$1" 2>&1 | tee "$log"
    # The runner closes with "ℹ pass N" (spec reporter) or "# pass N" (TAP).
    passed=$((passed + $(sed -n 's/^\(ℹ\|#\) pass \([0-9]*\)$/\2/p' "$log" | tail -n 1)))
    rm -f "$log"
}

echo "== tests"
build_and_test build "" ""

echo "== page tests in Chromium"
run_node_suite tests/page/run.sh

echo "== desktop program end to end"
run_node_suite tests/e2e/run.sh

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build_and_test build-asan "" "" "-DTAVREL_SANITIZE=address;undefined"

echo "== desktop core under ThreadSanitizer"
# Only what the desktop's tests run: the program's shell adds nothing that runs under these tests.
build_and_test build-tsan desktop "desktop_tests config_tests tavrel-engine" "-DTAVREL_SANITIZE=thread"

echo "== fuzzing"
bash scripts/fuzz.sh

echo "tests: $passed passed, 0 failed"
