#!/usr/bin/env bash
# Runs every page test: the timecode unit tests and the browser tests in Debian's Chromium.
# Installs the pinned npm packages when the lock file changed. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

for tool in node npm /usr/bin/chromium; do
    command -v "$tool" >/dev/null || { echo "page tests: $tool is missing (run scripts/bootstrap.sh)" >&2; exit 1; }
done

stamp=node_modules/.installed-lock.json
if ! cmp -s package-lock.json "$stamp"; then
    npm ci --no-audit --no-fund --loglevel=error
    cp package-lock.json "$stamp"
fi

mapfile -t files < <(find . -name node_modules -prune -o -name '*.test.js' -print | sort)
# Each browser test file starts its own Chromium; three at a time share the machine fairly.
node --test --test-concurrency=3 --test-reporter=spec "${files[@]}"
