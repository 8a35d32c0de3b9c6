#!/usr/bin/env bash
# Starts Chromium (TAVREL_CHROMIUM, else Debian's) with its feature switches merged: Chromium keeps
# only the last --enable-features and the last --disable-features, so the tests' own list would
# otherwise drop the one Playwright passes.
set -euo pipefail
args=() enabled=() disabled=()
for arg in "$@"; do
    case $arg in
        --enable-features=*) enabled+=("${arg#*=}") ;;
        --disable-features=*) disabled+=("${arg#*=}") ;;
        *) args+=("$arg") ;;
    esac
done
joined() { local IFS=,; echo "$*"; }
if [ ${#enabled[@]} -gt 0 ]; then args+=("--enable-features=$(joined "${enabled[@]}")"); fi
if [ ${#disabled[@]} -gt 0 ]; then args+=("--disable-features=$(joined "${disabled[@]}")"); fi
exec "${TAVREL_CHROMIUM:-/usr/bin/chromium}" "${args[@]}"
