#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers and runs each briefly. The targets run
# side by side, each for the whole time; each one's output is shown when it ends.
# Their tree is a small one of its own (the engine and the targets, under a minute of compiling):
# libFuzzer needs clang, and the sanitizer tree stays on gcc, the compiler of the delivered program,
# with which Asio 1.22 builds the desktop's coroutines (with clang and libstdc++ it leaves them out).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_FUZZ=ON \
    "-DTAVREL_SANITIZE=address;undefined" >/dev/null
targets=$(find engine/fuzz -name '*_fuzz.cpp' -printf '%f\n' 2>/dev/null | sed 's/\.cpp$//')
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build "$dir" -j "${TAVREL_JOBS:-$(nproc)}" --target $targets

declare -A runs
for target in $targets; do
    corpus=$dir/corpus/$target
    mkdir -p "$corpus"
    "$dir/bin/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        "$corpus" engine/fuzz/seeds >"$dir/$target.log" 2>&1 &
    runs[$target]=$!
done
failed=0
for target in $targets; do
    status=0
    wait "${runs[$target]}" || status=$?
    echo "fuzzed $target for ${seconds}s"
    tail -n 30 "$dir/$target.log"
    [ "$status" -eq 0 ] || { echo "$target failed (exit status $status)"; failed=1; }
done
exit "$failed"
