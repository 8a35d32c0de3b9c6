#!/usr/bin/env bash
# Frame pacing of the desktop program on a virtual display (Xvfb): see frame_bench.js. Needs the
# automation program (build/tavrel-automation, or TAVREL_BINARY); run from anywhere.
#   bash desktop/bench/frame_bench.sh [frames=120]
set -euo pipefail
cd "$(dirname "$0")/../.."
automation=${TAVREL_BINARY:-$PWD/build/tavrel-automation}
[ -x "$automation" ] || { echo "no automation program at $automation: run bash scripts/run.sh first" >&2; exit 1; }
unset WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" node desktop/bench/frame_bench.js "$automation" "$@"
