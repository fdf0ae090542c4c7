#!/usr/bin/env bash
# The page's checks (CI runs them after the Windows checks): builds the page
# with scripts/web.sh (the shader compiler's libraries once, into
# /var/cache/fx-web-deps as root, else build-web-deps/), then tests/web/check_web.py in headless Chromium against
# the Linux build's fxtool (build/, scripts/build.sh): the music byte for
# byte, the live path into the worklet, the presentation's end and replay,
# the authoring panel's Tab and timeline clicks, saves through opened file
# handles reloading, and authoring (?from, ?loop, a dropped project reloaded
# and broken), with threads (served cross-origin isolated) and without; the shader
# compiler's libraries in wasm against the native ones on the shipped texts;
# and four frames drawn in the page against the GL backend's.
# A missing tool is installed, and a tool still missing fails the check.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
# The shader compiler's libraries outlive the clone, as the Windows check's
# chroot does (built again when web-deps.sh's builds change).
if [ "$(id -u)" -eq 0 ]; then export FX_WEB_DEPS_DIR=${FX_WEB_DEPS_DIR:-/var/cache/fx-web-deps}; fi
PACKAGES=(chromium python3-websocket emscripten nodejs)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  timeout 600 $SUDO apt-get update -q || true
  timeout 1800 $SUDO apt-get install -y -q -o DPkg::Lock::Timeout=600 "${missing[@]}" || true
fi
for tool in chromium emcc node; do
  command -v $tool >/dev/null || { echo "check-web: $tool is missing"; echo "0 passed, 1 failed"; exit 1; }
done
/usr/bin/python3 -c "import websocket" 2>/dev/null \
  || { echo "check-web: python3-websocket is missing"; echo "0 passed, 1 failed"; exit 1; }
[ -x build/fxtool ] || { echo "check-web: build the Linux programs first (scripts/build.sh)"; exit 1; }

timeout 3600 scripts/web.sh --no-serve
cmake --build build --target fx_shader_libs -j"${FX_JOBS:-4}" >/dev/null
NODE_PATH=${NODE_PATH:-/usr/share/nodejs} cmake --build build-web-obj/st --target fx-shader-libs-st \
  -j"${FX_JOBS:-4}" >/dev/null
echo "check-web: page built [$((SECONDS - started)) s]"
mkdir -p build-web-obj/check
timeout 1200 /usr/bin/python3 tests/web/check_web.py --page build-web --fxtool build/fxtool \
  --fixtures tests/fixtures/audio --work build-web-obj/check \
  --shader-libs build/fx_shader_libs build-web-obj/st/fx-shader-libs-st.js
# The pictures: frames 300, 2200, 4500 and 6600 drawn by the page's WebGL2
# device in Chromium's ANGLE over Mesa's llvmpipe (the rasterizer of the
# reference frames) against fxtool video's. Measured: means 0.98 to 3.07 and
# largest differences 2 to 8 levels (the dither stipple and rounding); a
# flipped target, swapped blend factors or a missing mesh give largest
# differences of 65 and more (the device's own frame test), so the largest
# difference is what judges, with the mean as a second check.
timeout 1200 /usr/bin/python3 tests/web/pictures.py --page build-web --fxtool build/fxtool \
  --work build-web-obj/check/pictures --gl mesa --max-mean 4 --max-diff 16
echo "check-web: done [$((SECONDS - started)) s]"
