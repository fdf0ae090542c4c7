#!/usr/bin/env bash
# Installs what is missing, builds, and plays the presentation.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: fx needs a window. Make a video instead:"
  echo "  build/fxtool video --frames 0:7800 --jobs \$(nproc) --mp4 fx.mp4"
  exit 0
fi
exec build/fx
