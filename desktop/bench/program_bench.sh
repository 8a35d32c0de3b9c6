#!/usr/bin/env bash
# Import and copy-mode batch through the real program on a virtual display (Xvfb), next to the
# same work done by the engine alone. Goals: an import of 500 small movies at 500 movies per
# second or more on 8 cores; a copy-mode batch of 200 at most 2x the engine's own write + probe
# per movie.
#   desktop/bench/program_bench.sh [PROGRAM]
# PROGRAM (or TAVREL_BINARY) is the automation program (default build/tavrel-automation); its engine is bin/tavrel-engine beside it
# unless TAVREL_ENGINE names one. RUNS (default 3) runs of each; the median and the best are shown.
# For 2-core figures: taskset -c 0,1 desktop/bench/program_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$(realpath "${1:-${TAVREL_BINARY:-$root/build/tavrel-automation}}")
engine=$(realpath "${TAVREL_ENGINE:-$(dirname "$program")/bin/tavrel-engine}")
runs=${RUNS:-3}
[ -x "$program" ] && [ -x "$engine" ] || { echo "no automation build at $program (cmake --build build --target tavrel-automation)" >&2; exit 1; }

work=$(mktemp -d "${TAVREL_BENCH_DIR:-/var/tmp}/tavrel-program-bench-XXXXXX")
display_file=$(mktemp)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work" "$display_file"
}
trap cleanup EXIT

ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=s=64x36:r=25:d=0.4 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p -timecode 10:00:00:00 "$work/one.mov"
mkdir -p "$work/import/a" "$work/import/b" "$work/batch" "$work/engine-out"
for i in $(seq -w 1 250); do
    cp "$work/one.mov" "$work/import/a/clip$i.mov"
    cp "$work/one.mov" "$work/import/b/clip$i.mov"
done
for i in $(seq -w 1 200); do cp "$work/one.mov" "$work/batch/clip$i.mov"; done
sync

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$display_file")
unset WAYLAND_DISPLAY

echo "cores: $(nproc) usable; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
node "$root/desktop/bench/program_bench.js" "$program" "$work/import" "$work/batch" "$runs"

# The engine alone: the same probes back to back, and a write + probe of each batch movie.
now() { date +%s%N; }
start=$(now)
for movie in "$work"/import/*/*.mov; do "$engine" probe "$movie" >/dev/null; done
end=$(now)
awk -v ns=$((end - start)) 'BEGIN { printf "engine alone, 500 probes back to back: %.2f s (%.0f movies/s, %.2f ms/movie)\n", ns / 1e9, 500e9 / ns, ns / 500 / 1e6 }'
start=$(now)
for movie in "$work"/batch/*.mov; do
    out=$work/engine-out/$(basename "$movie")
    "$engine" write "$movie" "$out" 01:00:00:00 2>/dev/null >/dev/null
    "$engine" probe "$out" >/dev/null
done
end=$(now)
awk -v ns=$((end - start)) 'BEGIN { printf "engine alone, 200 writes + probes: %.2f s (%.2f ms/movie)\n", ns / 1e9, ns / 200 / 1e6 }'
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
