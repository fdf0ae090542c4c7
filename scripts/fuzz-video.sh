#!/usr/bin/env bash
# Replays fuzz corpus inputs through `fxtool video` on the OpenGL device:
#   scripts/fuzz-video.sh COUNT [SEED]
# COUNT inputs are picked (by SEED) from build-fuzz/corpus/{engine,stream}
# and the saved regressions, expanded into stream files by the fuzz targets,
# and captured at 64x36 at the frames the engine target runs (up to the
# music's end, frame 8,100). A run passes when fxtool ends on its own with
# status 0, or 1 for a stream it refuses (its message names why); any other
# status, a sanitizer report or a run over 300 s (in the release build too)
# is a finding, kept in build-fuzz/findings/video.
# FXTOOL names the binary (default build/fxtool; a sanitizer build of it
# shows memory faults in the graphics layer).
set -uo pipefail
cd "$(dirname "$0")/.."
count=${1:?usage: scripts/fuzz-video.sh COUNT [SEED]}
seed=${2:-1}
fxtool=${FXTOOL:-build/fxtool}
[ -x "$fxtool" ] || { echo "fuzz-video: no $fxtool (run scripts/build.sh)" >&2; exit 2; }
scripts/fuzz-build.sh >/dev/null || exit 2
findings=build-fuzz/findings/video
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"

list=$work/list
for t in engine stream; do
  for d in "build-fuzz/corpus/$t" "fuzz/regressions/$t"; do
    [ -d "$d" ] && find -L "$d" -type f -printf "$t %p\n"
  done
done | sort -R --random-source=<(yes "$seed") | head -n "$count" >"$list"

# One capture of the expanded stream $work/s by fxtool binary $1, in its
# one process (what the sanitizers report is then that process's own).
run() {
  rm -rf "$work/out"
  timeout 300 "$1" video --jobs 1 --stream "$work/s" --frames "$first:$((first + steady))" --size 64x36 \
    -o "$work/out" >"$work/log" 2>&1
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
n=0 bad=0 refused=0 compiled=0 slow=0
while read -r target input; do
  n=$((n + 1))
  rm -f "$work/s" "$work/s.frames"
  FX_FUZZ_EXPAND="$work/s" "build-fuzz/fuzz_$target" "$input" >/dev/null 2>&1
  [ -s "$work/s" ] || continue
  read -r first steady <"$work/s.frames"
  # Frames past the music's end cost only a long seek (36,000 passes under a
  # sanitizer take longer than the time allowed): those inputs end there.
  [ "$first" -gt $((8100 - steady)) ] && first=$((8100 - steady))
  run "$fxtool"
  rc=$?
  reported=0
  grep -q "Sanitizer\|runtime error" "$work/log" && reported=1
  # Over the time limit under the sanitizers: a stream that keeps a Chorus
  # of thousands of taps sounding costs tens of milliseconds a pass in the
  # release build. It is slow, not stuck, when the release fxtool ends in
  # time.
  if [ $rc -eq 124 ] && [ $reported -eq 0 ] && [ "$fxtool" != build/fxtool ] && [ -x build/fxtool ]; then
    run build/fxtool
    rc=$?
    [ $rc -le 1 ] && slow=$((slow + 1))
  fi
  if [ $rc -eq 1 ]; then refused=$((refused + 1)); fi
  grep -q '^shader ' "$work/log" && compiled=$((compiled + 1))
  if [ $rc -gt 1 ] || [ $reported -eq 1 ]; then
    bad=$((bad + 1))
    name=$findings/$(basename "$input")
    cp "$work/s" "$name.stream"
    cp "$work/log" "$name.log"
    echo "fuzz-video: $target/$(basename "$input"): status $rc (kept in $name.*)" >&2
  fi
done <"$list"
echo "fuzz-video: $n inputs, $refused refused, $compiled with a shader text the compiler refused," \
  "$slow over the time limit under the sanitizers only, $bad findings"
[ $bad -eq 0 ]
