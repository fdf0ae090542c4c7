#!/usr/bin/env bash
# The GL probes (tests/gl_probe_test.cpp) on the WebGL2 device in Chromium:
# a native run records the probes' GLSL ES translations, emscripten builds
# the probes with the device and those translations (the browser build has
# no glslang here), and headless Chromium runs them on WebGL2 through
# ANGLE, on SwiftShader and on Mesa's llvmpipe, with EXT_clip_control and as
# without it.
#
#     scripts/webgl-browser-probes.sh [BUILD]     (default: build)
#
# Needs a native build with the WebGL2 device, em++ (emscripten), chromium,
# xvfb-run and gtest's sources (/usr/src/googletest, Debian's libgtest-dev).
set -euo pipefail
SRC=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-build}" && pwd)
GTEST=/usr/src/googletest/googletest
for tool in em++ chromium xvfb-run; do
    command -v "$tool" >/dev/null || { echo "webgl-browser-probes: $tool is needed" >&2; exit 2; }
done
[ -f "$GTEST/src/gtest-all.cc" ] || { echo "webgl-browser-probes: gtest's sources ($GTEST) are needed" >&2; exit 2; }
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT

cmake --build "$BUILD" --target fx_es_probe_recorder -j4 >"$DIR/build.log" 2>&1 ||
    { cat "$DIR/build.log"; exit 1; }
FX_RECORD="$DIR/recorded_translations.inc" "$BUILD/fx_es_probe_recorder" --gtest_filter='*/es:*/es_flipped_clip' >"$DIR/native.log" 2>&1 ||
    { cat "$DIR/native.log"; echo "webgl-browser-probes: the native run failed" >&2; exit 1; }
echo "native: $(grep -c '^{' "$DIR/recorded_translations.inc") translations recorded"

em++ -std=c++20 -O1 -I"$SRC" -I"$DIR" -I"$GTEST/include" -I"$GTEST" -DFX_WITH_WEBGL_DEVICE=1 \
    "$SRC/tests/gl_probe_test.cpp" "$SRC/tests/webgl_browser/recorded_compile.cpp" \
    "$SRC/platform/gl/compile_ahead.cpp" \
    "$SRC/platform/webgl/webgl_device.cpp" "$GTEST/src/gtest-all.cc" "$GTEST/src/gtest_main.cc" \
    -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sALLOW_MEMORY_GROWTH=1 -sSINGLE_FILE=1 \
    -o "$DIR/probes.js" >"$DIR/em.log" 2>&1 || { cat "$DIR/em.log"; exit 1; }
cp "$SRC/tests/webgl_browser/probes.html" "$DIR/"

status=0
for angle in swiftshader gl; do
    timeout 600 xvfb-run -a -s "-screen 0 1280x720x24" chromium --headless --no-sandbox --use-gl=angle \
        --use-angle="$angle" --enable-unsafe-swiftshader --ignore-gpu-blocklist --user-data-dir="$DIR/profile-$angle" \
        --virtual-time-budget=300000 --dump-dom "file://$DIR/probes.html" >"$DIR/$angle.html" 2>"$DIR/$angle.log" || true
    renderer=$(grep -o 'RENDERER [^<]*' "$DIR/$angle.html" | head -1)
    if grep -q '\[  PASSED  \]' "$DIR/$angle.html" && ! grep -q '\[  FAILED  \]' "$DIR/$angle.html"; then
        echo "$angle: $(grep -o '\[  PASSED  \].*' "$DIR/$angle.html") ($renderer)"
    else
        echo "$angle: FAILED ($renderer)"
        sed -n '/<pre id="out">/,/<\/pre>/p' "$DIR/$angle.html" | grep -v '^\[ *\(RUN\|OK\) ' | head -80
        status=1
    fi
done
exit $status
