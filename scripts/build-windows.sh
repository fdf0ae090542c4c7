#!/usr/bin/env bash
# Cross-builds the Windows programs into build-windows/: fx.exe, fxtool.exe,
# fx_tests.exe and shadercheck.exe, statically linked (no DLLs beyond
# Windows' own). The embedded project stream is the one the Linux build's
# assembler made (build/project/fx.stream); it is made first if missing.
# Needs Debian's mingw-w64 (scripts/check-windows.sh installs it). Dear
# ImGui's sources come from Debian's source package (below), once.
set -euo pipefail
cd "$(dirname "$0")/.."
HOST_BUILD="${FX_HOST_BUILD:-build}"
OUT="${FX_WINDOWS_BUILD:-build-windows}"
JOBS="${FX_JOBS:-$(nproc)}"
if [ ! -f "$HOST_BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$HOST_BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$HOST_BUILD" --target fxstream -j"$JOBS" >/dev/null
STREAM="$(cd "$HOST_BUILD" && pwd)/project/fx.stream"

# Dear ImGui for the mingw build: the sources of the version the Linux build
# links (Debian 12's libimgui-dev, 1.86), from Debian's own source package,
# fetched once into the build folder through a sources list, package lists
# and cache of its own: the machine's apt set-up is left as it is. The
# package's hashes are checked by apt against the signed archive index.
IMGUI_SOURCE_VERSION=1.86+ds-1
IMGUI_CACHE="$(mkdir -p "$OUT" && cd "$OUT" && pwd)/imgui"
IMGUI_DIR="$IMGUI_CACHE/imgui-1.86"
fetch_imgui() {
  local apt=$IMGUI_CACHE/apt mirror=${FX_DEBIAN_MIRROR:-http://deb.debian.org/debian}
  rm -rf "$IMGUI_CACHE"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" >"$apt/sources.list"
  local opts=(-q -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" -o APT::Sandbox::User="$(id -un)")
  timeout 600 apt-get "${opts[@]}" update >"$IMGUI_CACHE/apt.log" 2>&1 &&
    (cd "$IMGUI_CACHE" && timeout 600 apt-get "${opts[@]}" source --download-only "imgui=$IMGUI_SOURCE_VERSION") \
      >>"$IMGUI_CACHE/apt.log" 2>&1 &&
    tar -C "$IMGUI_CACHE" -xf "$IMGUI_CACHE/imgui_${IMGUI_SOURCE_VERSION%-*}.orig.tar.xz" &&
    [ -f "$IMGUI_DIR/imgui.cpp" ] && grep -q '#define IMGUI_VERSION *"1.86"' "$IMGUI_DIR/imgui.h" &&
    touch "$IMGUI_CACHE/.complete"
}
if [ ! -f "$IMGUI_CACHE/.complete" ]; then
  fetch_imgui || fetch_imgui || {
    tail -20 "$IMGUI_CACHE/apt.log" >&2
    echo "build-windows: the sources of Dear ImGui $IMGUI_SOURCE_VERSION could not be fetched" >&2
    exit 1
  }
fi

cmake -S . -B "$OUT" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DFX_HOST_STREAM="$STREAM" -DFX_IMGUI_SOURCE="$IMGUI_DIR" >/dev/null
cmake --build "$OUT" -j"$JOBS" --target fx fxtool fx_tests shadercheck
