#!/usr/bin/env bash
# End-to-end tests of the desktop program: the automation program (build/tavrel-automation),
# driven by WebKitWebDriver on a virtual display (Xvfb) started here. Builds it in the main tree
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

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$display_file")
unset WAYLAND_DISPLAY

# One program at a time: the tests share the display and find the window by its title.
if [ $# -eq 0 ]; then set -- tests/e2e/*.test.js; fi
node --test --test-concurrency=1 "$@"
