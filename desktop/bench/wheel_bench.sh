#!/usr/bin/env bash
# Pictures shown while the queue is wheel-scrolled, with the program held to two cores, on a
# virtual display (Xvfb): see wheel_bench.js. Needs the automation program
# (build/tavrel-automation, or TAVREL_BINARY) and at least 4 cores; run from anywhere.
#   bash desktop/bench/wheel_bench.sh [runs=3]
set -euo pipefail
cd "$(dirname "$0")/../.."
automation=${TAVREL_BINARY:-$PWD/build/tavrel-automation}
[ -x "$automation" ] || { echo "no automation program at $automation: run bash scripts/run.sh first" >&2; exit 1; }
unset WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" node desktop/bench/wheel_bench.js "$automation" "$@"
