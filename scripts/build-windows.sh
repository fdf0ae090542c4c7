#!/usr/bin/env bash
# Cross-builds the Windows programs into build-windows/: fx.exe, fxtool.exe,
# fx_tests.exe and shadercheck.exe, statically linked (no DLLs beyond
# Windows' own). The embedded project stream is the one the Linux build's
# assembler made (build/project/fx.stream); it is made first if missing.
# Needs Debian's mingw-w64 (scripts/check-windows.sh installs it).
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
cmake -S . -B "$OUT" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DFX_HOST_STREAM="$STREAM" >/dev/null
cmake --build "$OUT" -j"$JOBS" --target fx fxtool fx_tests shadercheck
