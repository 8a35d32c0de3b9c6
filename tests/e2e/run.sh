#!/usr/bin/env bash
# End-to-end tests of the desktop program: the automation program (build/tavrel-automation),
# driven by WebKitWebDriver on virtual displays (Xvfb) started here. Builds it in the main tree
# unless TAVREL_BINARY names a program.
#   bash tests/e2e/run.sh [test file...]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${TAVREL_E2E_BUILD:-build}
bash scripts/bootstrap.sh

if [ -z "${TAVREL_BINARY:-}" ]; then
    # The same configuration as scripts/test.sh and scripts/run.sh, so all three share the tree.
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=ON >/dev/null
    cmake --build "$build" -j "${TAVREL_JOBS:-$(nproc)}" --target tavrel-automation tavrel-engine tavrel_e2e_helpers
    export TAVREL_BINARY=$root/$build/tavrel-automation
fi
export TAVREL_E2E_HELPERS=${TAVREL_E2E_HELPERS:-$(dirname "$TAVREL_BINARY")/e2e}
export TAVREL_E2E_ARTIFACTS=${TAVREL_E2E_ARTIFACTS:-$root/build}

displays=()
trap 'for pid in "${displays[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

start_display() {  # starts a virtual display; sets display to its name (":N")
    local file
    file=$(mktemp)
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$file" >/dev/null 2>&1 &
    displays+=($!)
    for _ in $(seq 100); do
        [ -s "$file" ] && break
        sleep 0.1
    done
    [ -s "$file" ] || { echo "Xvfb did not start" >&2; exit 1; }
    display=:$(head -n 1 "$file")
    rm -f "$file"
}

# One program at a time on a display: the tests share it and find the window by its title.
run_files() {  # display, test file...
    DISPLAY=$1 node --test --test-concurrency=1 --test-reporter=tap "${@:2}"
}
unset WAYLAND_DISPLAY

# The late-answer tests spend most of their time waiting out WebKit's idle time; where there are
# cores to spare they run on a display of their own beside the others. Each group prints its
# results and its own "# pass N".
if [ $# -gt 0 ] || [ "$(nproc)" -lt 4 ]; then
    [ $# -gt 0 ] || set -- tests/e2e/*.test.js
    start_display
    run_files "$display" "$@"
    exit
fi
waiting=tests/e2e/late-answers.test.js
others=()
for file in tests/e2e/*.test.js; do [ "$file" = "$waiting" ] || others+=("$file"); done
waiting_log=$(mktemp)
start_display
run_files "$display" "$waiting" >"$waiting_log" 2>&1 &
waiting_pid=$!
start_display
status=0
run_files "$display" "${others[@]}" || status=$?
wait "$waiting_pid" || status=$?
cat "$waiting_log"
rm -f "$waiting_log"
exit "$status"
