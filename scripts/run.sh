#!/usr/bin/env bash
# Builds the program and starts it. Run as root on a fresh Debian 12 machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
# The same configuration as scripts/test.sh, so the two commands share one build tree.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)"

engine=build/bin/tavrel-engine
"$engine" --version
sample=build/sample/sample.mov
mkdir -p build/sample
[ -f "$sample" ] || ffmpeg -nostdin -y -v error -f lavfi -i testsrc2=s=64x36:r=30000/1001:d=1 \
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -timecode '01:00:00;00' "$sample"
"$engine" probe "$sample"
