#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers and runs each briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_FUZZ=ON \
    "-DTAVREL_SANITIZE=address;undefined" >/dev/null
targets=$(find engine/fuzz -name '*_fuzz.cpp' -printf '%f\n' 2>/dev/null | sed 's/\.cpp$//')
[ -n "$targets" ] || { echo "no fuzz targets"; exit 0; }
cmake --build "$dir" -j "$(nproc)" --target $targets
for target in $targets; do
    corpus=$dir/corpus/$target
    mkdir -p "$corpus"
    echo "fuzzing $target for ${seconds}s"
    "$dir/bin/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
        "$corpus" engine/fuzz/seeds 2>&1 | tail -n 30
done
