#!/usr/bin/env bash
# Builds the programs and starts the desktop program. Run as root on a fresh Debian 12 machine.
# Without a display it starts the program on a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
# The same configuration as scripts/test.sh, so the two commands share one build tree.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec build/tavrel
fi
echo "No display: starting Tavrel on a virtual display (Xvfb). Stop it with Ctrl+C."
exec xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24" build/tavrel
