#!/usr/bin/env bash
# The render benchmark in the real program's WebKitGTK view, on a virtual display. Uses the
# automation program of the main tree, build/tavrel-automation (TAVREL_BINARY names another).
#   bash tests/page/bench/webkit_render_bench.sh [movies=500] [rounds=200]
set -euo pipefail
cd "$(dirname "$0")/../../.."
export TAVREL_BINARY=${TAVREL_BINARY:-$PWD/build/tavrel-automation}
[ -x "$TAVREL_BINARY" ] || { echo "no automation program at $TAVREL_BINARY: run bash scripts/run.sh first" >&2; exit 1; }
unset WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" node tests/page/bench/webkit_render_bench.js "$@"
