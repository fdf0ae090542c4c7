#!/usr/bin/env bash
# Installs what building and testing fx needs on Debian 12 (as root or through sudo).
set -euo pipefail
PACKAGES=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  glslang-dev glslang-tools spirv-tools libspirv-cross-c-shared-dev
  libsdl2-dev libegl-dev libgl-dev libopengl-dev libgles-dev libpng-dev libimgui-dev
  libegl-mesa0 libgl1-mesa-dri libglx-mesa0
  xvfb xauth x11-utils xdotool imagemagick file
  python3 ffmpeg
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
  SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
