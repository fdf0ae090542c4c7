#!/usr/bin/env bash
# The page's figures, in one run: the synthesizer in wasm (node, one
# thread) against the same program built natively, with the WAVs compared;
# the page's weight as served (gzip -9, per flavour, the shader compiler
# included when the page links it); then in headless Chromium the time to
# the first frame and a start at 130 s with threads (three of them).
#
# scripts/web-speed.sh [SECONDS]   (default 120 s of music)
set -euo pipefail
cd "$(dirname "$0")/.."
S=${1:-120}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
scripts/web.sh --no-serve >/dev/null
[ -f build/CMakeCache.txt ] || { echo "web-speed: build the Linux programs first (scripts/build.sh)" >&2; exit 1; }
cmake --build build --target fx_speed -j"${FX_JOBS:-4}" >/dev/null
cmake --build build-web-obj/st --target fx-speed-st -j"${FX_JOBS:-4}" >/dev/null
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# Three runs each, alternating; the best of each (the machine may be shared).
native=999999 wasm=999999
for run in 1 2 3; do
  n=$(build/fx_speed "$S" -o "$T/native.wav")
  w=$(cd build-web-obj/st && node --no-experimental-fetch fx-speed-st.js "$S" -o "$T/wasm.wav")
  native=$(awk -v a="$native" -v b="$n" 'BEGIN { print (b < a ? b : a) }')
  wasm=$(awk -v a="$wasm" -v b="$w" 'BEGIN { print (b < a ? b : a) }')
done
same=different; cmp -s "$T/native.wav" "$T/wasm.wav" && same=identical
awk -v s="$S" -v n="$native" -v w="$wasm" -v same="$same" 'BEGIN {
  printf "synthesizer, %d s of music on one thread (best of 3): native %.3f s, wasm %.3f s: %.2fx native (WAVs %s)\n", s, n, w, w / n, same }'
for flavour in mt st; do
  files="index.html fx-page.js fx-worklet.js fx-$flavour.js fx-$flavour.wasm"
  [ $flavour = mt ] && files="$files fx-mt.worker.js"
  raw=0 gz=0
  for f in $files; do
    raw=$((raw + $(stat -c %s build-web/$f)))
    gz=$((gz + $(gzip -9 -c build-web/$f | wc -c)))
  done
  wasm_gz=$(gzip -9 -c build-web/fx-$flavour.wasm | wc -c)
  awk -v f=$flavour -v r=$raw -v g=$gz -v w=$wasm_gz 'BEGIN {
    printf "page weight (%s): %.2f MB, %.2f MB gzipped (the wasm %.2f MB of it)\n", f, r / 1e6, g / 1e6, w / 1e6 }'
done
/usr/bin/python3 web/speed_page.py build-web 30
