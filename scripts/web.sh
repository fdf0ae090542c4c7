#!/usr/bin/env bash
# The page: installs what is missing, builds build-web/ (static files only)
# and serves it on 127.0.0.1 with the headers threads need.
#
# scripts/web.sh [--no-serve] [--port N] [--no-isolation]
#
#   build-web/           the page: index.html, fx-page.js, fx-worklet.js,
#                        fx-mt.{js,wasm,worker.js} (threads) and
#                        fx-st.{js,wasm} (without); put it on any static host
#   build-web-deps/      the host's assembler and stream (host/), and the
#                        shader compiler's libraries (install-mt, install-st),
#                        built once and reused; FX_WEB_DEPS_DIR puts the
#                        libraries elsewhere (CI keeps them in
#                        /var/cache/fx-web-deps, across clones)
#   build-web-obj/       the two emcc builds (mt, st)
#
# FX_JOBS (default 4) builds in parallel; FX_WEB_DEVICE picks the drawing
# device (cmake/web.cmake): webgl when platform/webgl/ holds it, else null.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SERVE=1 PORT=${FX_WEB_PORT:-8080} ISOLATION=()
while [ $# -gt 0 ]; do
  case $1 in
    --no-serve) SERVE=0 ;;
    --port) PORT=$2; shift ;;
    --no-isolation) ISOLATION=(--no-isolation) ;;
    *) echo "usage: scripts/web.sh [--no-serve] [--port N] [--no-isolation]" >&2; exit 2 ;;
  esac
  shift
done
JOBS=${FX_JOBS:-4}
# The WebGL2 device where the tree has it, else the null device.
if ls platform/webgl/*.cpp >/dev/null 2>&1; then DEVICE=${FX_WEB_DEVICE:-webgl}; else DEVICE=${FX_WEB_DEVICE:-null}; fi

# --- what the build needs ----------------------------------------------------
need=()
for pair in emcc:emscripten cmake:cmake ninja:ninja-build python3:python3 dpkg-source:dpkg-dev \
            g++:g++ node:nodejs; do
  command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
for pair in /usr/include/gtest/gtest.h:libgtest-dev /usr/include/benchmark/benchmark.h:libbenchmark-dev; do
  [ -e "${pair%%:*}" ] || need+=("${pair#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "web: installing ${need[*]}"
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${need[@]}" >/dev/null
fi
# Debian's emcc runs its tools under node and finds its modules there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

# --- the host's assembler and the project stream ------------------------------
HOST=build-web-deps/host
mkdir -p build-web-deps
if [ ! -f "$HOST/build.ninja" ]; then
  cmake -S . -B "$HOST" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_WITH_GL=OFF >"$HOST.log" 2>&1 \
    || { tail -20 "$HOST.log"; exit 1; }
fi
cmake --build "$HOST" --target fxstream -j"$JOBS" >"$HOST.log" 2>&1 || { tail -20 "$HOST.log"; exit 1; }

# --- the shader compiler's libraries, once --------------------------------------
DEPS=$(realpath -m "${FX_WEB_DEPS_DIR:-build-web-deps}")
scripts/web-deps.sh "$DEPS" mt st

# --- the two flavours ------------------------------------------------------------
for flavour in mt st; do
  OBJ=build-web-obj/$flavour
  threads=ON; [ $flavour = st ] && threads=OFF
  mkdir -p "$OBJ"
  emcmake cmake -S . -B "$OBJ" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFX_WEB_THREADS=$threads \
    -DFX_HOST_STREAM="$ROOT/$HOST/project/fx.stream" -DFX_WEB_DEPS="$DEPS/install-$flavour" \
    -DFX_WEB_DEVICE="$DEVICE" -DFX_IMGUI_SOURCE="$(ls -d "$DEPS"/src/imgui-*/ | head -1)" \
    >"$OBJ.log" 2>&1 || { tail -20 "$OBJ.log"; exit 1; }
  echo "web: building fx-$flavour"
  cmake --build "$OBJ" --target fx-$flavour -j"$JOBS" >"$OBJ.log" 2>&1 || { grep -E "error" "$OBJ.log" | head -20; tail -5 "$OBJ.log"; exit 1; }
done

# --- the static files -----------------------------------------------------------------
OUT=build-web
rm -rf "$OUT.tmp"
mkdir -p "$OUT.tmp"
cp web/index.html web/fx-page.js web/fx-worklet.js "$OUT.tmp/"
cp build-web-obj/mt/fx-mt.js build-web-obj/mt/fx-mt.wasm build-web-obj/mt/fx-mt.worker.js "$OUT.tmp/"
cp build-web-obj/st/fx-st.js build-web-obj/st/fx-st.wasm "$OUT.tmp/"
rm -rf "$OUT"
mv "$OUT.tmp" "$OUT"
echo "web: $OUT/ is the page ($(du -sh "$OUT" | cut -f1))"

if [ $SERVE -eq 1 ]; then
  exec python3 web/serve.py "$OUT" --port "$PORT" "${ISOLATION[@]}"
fi
