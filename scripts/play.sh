#!/usr/bin/env bash
# Installs what is missing, builds, and plays the presentation.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here: fx needs a window. Make a video instead (--mp4 needs ffmpeg):"
  echo "  build/fxtool video --frames 0:7800 --mp4 fx.mp4 -o frames/"
  exit 0
fi
exec build/fx
