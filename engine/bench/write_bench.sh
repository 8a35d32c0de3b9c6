#!/usr/bin/env bash
# Write time and peak memory of the engine on a movie of more than 1 GiB of real media
# (ffmpeg's raw 4:2:2 video), against a plain copy of the same file (dd with 4 MiB blocks
# and a flush) and against ffmpeg's own timecode remux (followed by a flush), all on the
# same file in the same run. Goals: the engine within 1.1x of dd, faster than ffmpeg, and
# below 16 MiB of peak memory.
# Usage: engine/bench/write_bench.sh [ENGINE] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
engine=${1:-build/bin/tavrel-engine}
rounds=${2:-3}
[ -x "$engine" ] || { echo "engine not found: $engine" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (scripts/bootstrap.sh installs it)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrel-write-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
src=$work/source.mov
out=$work/out.mov
# 1280x720 uyvy422 is 1,843,200 bytes a frame; 24 s at 25 fps make 1,105,920,000 bytes.
ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=s=1280x720:r=25:d=24 -c:v rawvideo -pix_fmt uyvy422 "$src"
size=$(stat -c %s "$src")
[ "$size" -ge $((1024 * 1024 * 1024)) ] || { echo "source below 1 GiB: $size bytes" >&2; exit 1; }
"$engine" probe "$src" > /dev/null

# Runs a command under GNU time; prints "seconds peak_kib".
measure() {
    rm -f "$out"
    sync
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" > /dev/null 2> "$work/stderr" ||
        { echo "failed: $*" >&2; cat "$work/stderr" >&2; exit 1; }
    cat "$work/time"
}

engine_run() { measure "$engine" write "$src" "$out" "01:00:00:00"; }
dd_run() { measure dd if="$src" of="$out" bs=4M conv=fsync status=none; }
ffmpeg_run() {
    measure sh -c 'ffmpeg -nostdin -v error -i "$1" -map 0 -c copy -timecode 01:00:00:00 "$2" && sync "$2"' \
        sh "$src" "$out"
}

# Rounds interleave the three so that cache and disk state treat them alike; the median counts.
declare -a engine_s dd_s ffmpeg_s engine_kib
cat "$src" > /dev/null  # the source starts in the page cache for everyone
for ((r = 0; r < rounds; r++)); do
    t=$(engine_run); read -r seconds kib <<< "$t"; engine_s+=("$seconds"); engine_kib+=("$kib")
    t=$(dd_run); read -r seconds _ <<< "$t"; dd_s+=("$seconds")
    t=$(ffmpeg_run); read -r seconds _ <<< "$t"; ffmpeg_s+=("$seconds")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
e=$(median "${engine_s[@]}")
d=$(median "${dd_s[@]}")
f=$(median "${ffmpeg_s[@]}")
peak=$(printf '%s\n' "${engine_kib[@]}" | sort -g | tail -n 1)

# The written copy is verified by the engine itself; check it once more from outside.
engine_run > /dev/null
"$engine" probe "$out" | grep -q '"timecode":"01:00:00:00"' || { echo "written copy does not read back" >&2; exit 1; }

awk -v size="$size" -v e="$e" -v d="$d" -v f="$f" -v peak="$peak" -v rounds="$rounds" 'BEGIN {
    printf "source: %d bytes; median of %d rounds\n", size, rounds
    printf "engine write: %.2f s (%.0f MiB/s), peak memory %.1f MiB\n", e, size / 1048576 / e, peak / 1024
    printf "dd bs=4M conv=fsync: %.2f s\n", d
    printf "ffmpeg -c copy -timecode + sync: %.2f s\n", f
    printf "engine/dd: %.3f (goal <= 1.1)\n", e / d
    printf "engine/ffmpeg: %.3f (goal < 1)\n", e / f
}'
status=0
awk -v e="$e" -v d="$d" 'BEGIN { exit !(e <= 1.1 * d) }' || { echo "FAIL: engine slower than 1.1x dd" >&2; status=1; }
awk -v e="$e" -v f="$f" 'BEGIN { exit !(e < f) }' || { echo "FAIL: engine not faster than ffmpeg" >&2; status=1; }
[ "$peak" -lt $((16 * 1024)) ] || { echo "FAIL: peak memory of 16 MiB or more" >&2; status=1; }
[ "$status" -eq 0 ] && echo "ok: all goals met"
exit "$status"
