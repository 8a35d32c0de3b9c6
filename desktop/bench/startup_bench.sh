#!/usr/bin/env bash
# Start-up benchmark of the desktop program on a virtual display (Xvfb): the time until the page
# has loaded and a command reached the core, and the memory (PSS) of the program with its web
# processes once idle. Goals: at most 1.5 s and 250 MB. Needs build/ with the delivered program and
# the automation program (build/tavrel-automation); run from anywhere.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${RUNS:-5}
program=${TAVREL_PROGRAM:-build/tavrel}
automation=${TAVREL_BINARY:-build/tavrel-automation}

display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb=$!
started=
cleanup() {
    [ -n "$started" ] && kill "$started" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -f "$display_file"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$display_file")

node desktop/bench/startup_bench.js "$PWD/$automation" "$runs"

# Memory: the delivered program started as a user starts it, measured after it has settled.
config=$(mktemp -d)
XDG_CONFIG_HOME=$config "$program" >/dev/null 2>&1 &
started=$!
sleep "${SETTLE_SECONDS:-6}"
descendants() {
    local pid=$1
    echo "$pid"
    for child in $(ps -o pid= --ppid "$pid"); do descendants "$child"; done
}
# PSS shares library pages among every process that maps them, so it falls while other WebKit
# programs run; the private pages (USS) are the program's own whatever else runs.
total=0
private=0
for pid in $(descendants "$started"); do
    read -r kb own < <(awk '/^Pss:/ { pss = $2 } /^Private_(Clean|Dirty):/ { own += $2 } END { print pss + 0, own + 0 }' \
        "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0 0)
    printf '  %-28s %8d kB PSS %8d kB private\n' "$(cat "/proc/$pid/comm" 2>/dev/null)" "$kb" "$own"
    total=$((total + kb))
    private=$((private + own))
done
echo "idle memory (PSS, program and web processes): $((total / 1024)) MB; private: $((private / 1024)) MB"
kill "$started"
wait "$started" 2>/dev/null || true
started=
rm -rf "$config"
