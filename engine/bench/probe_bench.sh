#!/usr/bin/env bash
# Probe time of a large movie against a small one. The large movie is the small one with
# a 2 GiB sparse hole appended inside its mdat (the mdat size grows, the chunk offsets stay
# valid, the moov still follows), so the reader accepts it and any cost that grows with the
# file size shows. The large probe must stay within twice the small one.
# Then a hostile but valid movie: about 97,000 empty mdat atoms before the one that holds
# 20,000 chunks; its probe must stay within 3x of the same movie without the extra atoms
# (a check of every chunk against every mdat took seconds, a read of every header 115 ms).
# Usage: engine/bench/probe_bench.sh [ENGINE] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
engine=${1:-build/bin/tavrel-engine}
runs=${2:-200}
[ -x "$engine" ] || { echo "engine not found: $engine" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
small=$work/small.mov
large=$work/large.mov
ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=s=64x36:r=30000/1001:d=0.4 \
    -f lavfi -i sine=f=1000:r=48000:d=0.4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
    -c:a pcm_s16le -ac 1 -timecode '01:00:00;00' "$small"

# Big-endian 32-bit value at an offset of the small movie.
be32() { od -An -tu1 -N4 -j "$1" "$small" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }'; }

# Find the top-level mdat (ffmpeg writes 32-bit sizes here).
size=$(stat -c %s "$small")
offset=0
mdat_offset=-1
while [ "$offset" -lt "$size" ]; do
    atom_size=$(be32 "$offset")
    type=$(dd if="$small" bs=1 skip=$((offset + 4)) count=4 status=none)
    if [ "$type" = mdat ]; then mdat_offset=$offset; mdat_size=$atom_size; fi
    offset=$((offset + atom_size))
done
[ "$mdat_offset" -ge 0 ] || { echo "no mdat in the small movie" >&2; exit 1; }
mdat_end=$((mdat_offset + mdat_size))

hole=$((2 * 1024 * 1024 * 1024))
new_size=$((mdat_size + hole))
head -c "$mdat_end" "$small" > "$large"
truncate -s "+$hole" "$large"
tail -c "+$((mdat_end + 1))" "$small" >> "$large"
octal() { printf '\\%03o' $((($1 >> 24) & 255)) $((($1 >> 16) & 255)) $((($1 >> 8) & 255)) $(($1 & 255)); }
printf "$(octal "$new_size")" | dd of="$large" bs=1 seek="$mdat_offset" conv=notrunc status=none

for file in "$small" "$large"; do
    "$engine" probe "$file" > /dev/null || { echo "probe refused $file" >&2; exit 1; }
done

elapsed_ns() {
    local start end
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$engine" probe "$1" > /dev/null; done
    end=$(date +%s%N)
    echo $((end - start))
}
"$engine" probe "$small" > /dev/null  # warm the page cache
small_ns=$(elapsed_ns "$small")
large_ns=$(elapsed_ns "$large")
report() { awk -v n="$1" -v bytes="$2" -v ns="$3" -v runs="$runs" \
    'BEGIN { printf "%s movie: %s bytes, %d probes, %.3f ms per probe\n", n, bytes, runs, ns / runs / 1e6 }'; }
report small "$(stat -c %s "$small")" "$small_ns"
report large "$(stat -c %s "$large")" "$large_ns"
if [ "$large_ns" -gt $((2 * small_ns)) ]; then
    echo "FAIL: the large movie took more than twice as long" >&2
    exit 1
fi
echo "ok: large within 2x of small"

# The hostile movie: ffmpeg reserves room for the moov at the front (-moov_size) and fills
# the rest of it with one free atom; that atom becomes a short free atom and empty mdat
# atoms of the same total length, so no chunk offset moves.
hostile=$work/hostile.mov
hostile_runs=$(( runs < 20 ? runs : 20 ))
ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=s=64x36:r=25:d=400 \
    -f lavfi -i sine=f=1000:r=8000:samples_per_frame=320:d=400 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
    -c:a pcm_s16le -ac 1 -moov_size 900000 "$work/reserved.mov"
reserved_size=$(stat -c %s "$work/reserved.mov")
offset=0
free_offset=-1
while [ "$offset" -lt "$reserved_size" ]; do
    atom_size=$(od -An -tu1 -N4 -j "$offset" "$work/reserved.mov" | awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4 }')
    type=$(dd if="$work/reserved.mov" bs=1 skip=$((offset + 4)) count=4 status=none)
    if [ "$type" = free ] && [ "$free_offset" -lt 0 ]; then free_offset=$offset; free_size=$atom_size; fi
    offset=$((offset + atom_size))
done
[ "$free_offset" -ge 0 ] || { echo "no reserved free atom in the hostile movie" >&2; exit 1; }
lead=$((8 + free_size % 8))
empty_mdats=$(((free_size - lead) / 8))
{
    head -c "$free_offset" "$work/reserved.mov"
    printf "$(octal "$lead")free"
    head -c $((lead - 8)) /dev/zero
    printf '\0\0\0\010mdat%.0s' $(seq "$empty_mdats")
    tail -c "+$((free_offset + free_size + 1))" "$work/reserved.mov"
} > "$hostile"
[ "$(stat -c %s "$hostile")" -eq "$reserved_size" ] || { echo "hostile movie has the wrong size" >&2; exit 1; }
"$engine" probe "$hostile" > /dev/null || { echo "probe refused $hostile" >&2; exit 1; }
runs=$hostile_runs
plain_ns=$(elapsed_ns "$work/reserved.mov")
hostile_ns=$(elapsed_ns "$hostile")
report "plain (the hostile one without its extra atoms)" "$reserved_size" "$plain_ns"
report "hostile ($empty_mdats empty mdat atoms)" "$(stat -c %s "$hostile")" "$hostile_ns"
if [ "$hostile_ns" -gt $((3 * plain_ns)) ]; then
    echo "FAIL: the hostile movie took more than 3x as long as the same movie without its extra atoms" >&2
    exit 1
fi
echo "ok: hostile movie within 3x of the same movie without its extra atoms"
