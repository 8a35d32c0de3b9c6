#!/usr/bin/env bash
# Builds and runs every test: the warning-clean build with all tests, the same tests under
# AddressSanitizer + UndefinedBehaviorSanitizer, the desktop core under ThreadSanitizer,
# and a short fuzzing run. Run as root on a fresh Debian 12 machine; installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

bash scripts/bootstrap.sh

build_and_test() {  # dir, ctest label ("" for all), cmake options...
    local dir=$1 label=$2
    shift 2
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error ${label:+-L "$label"}
    # A failing run ends the script above (set -e), so every test counted here passed.
    passed=$((passed + $(ctest --test-dir "$dir" -N ${label:+-L "$label"} | grep -c 'Test *#')))
}
passed=0

echo "== tests"
build_and_test build ""

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
build_and_test build-asan "" "-DTAVREL_SANITIZE=address;undefined"

echo "== desktop core under ThreadSanitizer"
build_and_test build-tsan desktop "-DTAVREL_SANITIZE=thread"

echo "== fuzzing"
bash scripts/fuzz.sh

echo "tests: $passed passed, 0 failed"
