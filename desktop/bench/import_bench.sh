#!/usr/bin/env bash
# Import and batch figures of the desktop core on this machine, in a small process of its own
# (program_bench.sh measures the same through the real program).
#   desktop/bench/import_bench.sh [BUILD_DIR]   (default: build)
# Imports a folder of 500 small movies (goal: at least 200 movies per second) and runs
# a copy-mode batch of one movie of more than 1 GiB, set against dd bs=4M conv=fsync of
# the same file (goal: at most 1.2x). The engine writes the movie once; publication renames it.
# The work folder is TAVREL_BENCH_DIR when set (e.g. a mounted XFS image with reflink), else /var/tmp.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
engine="$build/bin/tavrel-engine"
bench="$build/bin/bench/import_bench"
[ -x "$engine" ] && [ -x "$bench" ] || { echo "build the project in $build first (bash scripts/run.sh)" >&2; exit 1; }

work=$(mktemp -d "${TAVREL_BENCH_DIR:-/var/tmp}/tavrel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=s=64x36:r=25:d=0.4 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$work/one.mov"
mkdir -p "$work/movies/a" "$work/movies/b"
for i in $(seq -w 1 250); do
    cp "$work/one.mov" "$work/movies/a/clip$i.mov"
    cp "$work/one.mov" "$work/movies/b/clip$i.mov"
done

# A real movie padded with a 1 GiB "free" atom: the engine copies it byte for byte.
cp "$work/one.mov" "$work/large.mov"
python3 - "$work/large.mov" <<'PY'
import struct, sys
size = 1 << 30
with open(sys.argv[1], "ab") as f:
    f.write(struct.pack(">I4sQ", 1, b"free", size + 16))
    chunk = b"\0" * (1 << 22)
    for _ in range(size // len(chunk)):
        f.write(chunk)
PY
sync

"$bench" "$engine" "$work/movies" "$work/large.mov"
rm -rf "$work/Tavrel Output"
sync

start=$(date +%s.%N)
dd if="$work/large.mov" of="$work/dd-copy.mov" bs=4M conv=fsync status=none
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "dd bs=4M conv=fsync: %.3f s\n", e - s }'
