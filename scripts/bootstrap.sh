#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Idempotent; runs as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev            # fuzzing and sanitizers
  googletest libgtest-dev libgmock-dev
  nlohmann-json3-dev libasio-dev
  ffmpeg mediainfo                    # test oracles only: fixtures and independent readers
  gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad  # second writer of test movies (qtmux, timecodestamper)
  procps                              # pgrep in process-leak checks
  time                                # /usr/bin/time -v: peak memory in the write benchmark
  locales                             # charmaps for the decimal-comma locale a desktop test builds
  nodejs chromium                     # page tests: node --test and the browser (npm: below)
  libwebkit2gtk-4.1-dev               # the desktop program's shell: WebKitGTK 4.1 on GTK 3
  libbrotli-dev gperf                 # the page files packed into the program: brotli, perfect-hash lookup
  imagemagick icnsutils               # the bundle icons (convert, png2icns)
  webkit2gtk-driver xvfb xauth xdotool x11-utils libx11-dev  # virtual display (run.sh), end-to-end tests
  openbox                             # the end-to-end run under a window manager
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Some machines carry a Node.js build that brings its own npm and conflicts with Debian's npm
# package; Debian's is needed only where no npm command exists.
command -v npm >/dev/null || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
