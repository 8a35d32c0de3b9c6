#!/usr/bin/env bash
# Resident memory of the real program over a long session on a virtual display (Xvfb): 50 small
# movies imported once and written again and again in copy-mode batches (WRITES, default 3000),
# the program's and its web processes' resident memory after each batch. Goal: over the second
# half of the session, the program grows by less than 0.5 kB per write.
#   desktop/bench/memory_bench.sh [PROGRAM]
# PROGRAM (or TAVREL_BINARY) is the automation program (default build/tavrel-automation).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-${TAVREL_BINARY:-$root/build/tavrel-automation}}")
[ -x "$program" ] || { echo "no automation build at $program (cmake --build build --target tavrel-automation)" >&2; exit 1; }

work=$(mktemp -d "${TAVREL_BENCH_DIR:-/var/tmp}/tavrel-memory-bench-XXXXXX")
display_file=$(mktemp)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work" "$display_file"
}
trap cleanup EXIT

ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=s=64x36:r=25:d=0.4 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$work/one.mov"
mkdir -p "$work/movies"
for i in $(seq -w 1 50); do cp "$work/one.mov" "$work/movies/clip$i.mov"; done

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$display_file")
unset WAYLAND_DISPLAY

node "$root/desktop/bench/memory_bench.js" "$program" "$work/movies" "${WRITES:-3000}"
