#!/usr/bin/env bash
# The render benchmark in the real program's WebKitGTK view, on a virtual display. Uses the
# automation build that tests/e2e/run.sh makes (TAVREL_BINARY names another).
#   bash tests/page/bench/webkit_render_bench.sh [movies=500] [rounds=200]
set -euo pipefail
cd "$(dirname "$0")/../../.."
export TAVREL_BINARY=${TAVREL_BINARY:-$PWD/build-e2e/tavrel}
[ -x "$TAVREL_BINARY" ] || { echo "no automation build at $TAVREL_BINARY: run bash tests/e2e/run.sh first" >&2; exit 1; }
unset WAYLAND_DISPLAY
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" node tests/page/bench/webkit_render_bench.js "$@"
