#!/usr/bin/env bash
# A soak of the delivered program: real X input (xdotool) at a user's pace for a long time, with
# idle pauses, reporting crashes with backtraces and the program's resident memory. Not part of
# the test command; a maintainer runs it by hand:
#   bash tests/soak/run.sh [minutes]        (default 60)
# Builds build/tavrel and build/tavrel-automation; the automation program only measures where
# the page's controls are, the soak itself drives the delivered program. Its report lands in build/soak/.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
minutes=${1:-60}
bash scripts/bootstrap.sh
apt_missing=()
for p in gdb xclip; do command -v "$p" >/dev/null || apt_missing+=("$p"); done
if [ ${#apt_missing[@]} -gt 0 ]; then DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${apt_missing[@]}"; fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target tavrel tavrel-automation tavrel-engine

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$display_file")
unset WAYLAND_DISPLAY

# Core files of a crash land in the soak's own folder, read by gdb there.
ulimit -c unlimited
export TAVREL_SOAK_PROGRAM=$root/build/tavrel
export TAVREL_BINARY=$root/build/tavrel-automation
export TAVREL_SOAK_REPORT=$root/build/soak
node tests/soak/soak.js "$minutes"
