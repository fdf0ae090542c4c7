#!/usr/bin/env bash
# How fast `fxtool video` makes the presentation's MP4 (1280x720, music
# included), for the numbers of processes given:
#   scripts/video-speed.sh [--frames A:B] [--full] [--scenes K] [N ...]
#  --scenes K  the one-process cost of a frame in each scene, from runs of 1
#              and of K frames at the scene's start (default K = 60; 0 leaves
#              it out), and the one-process time of 0:7800 they add up to;
#  N ...       `fxtool video --jobs N --mp4` of frames A:B (default
#              4400:5600, where the second-longest scene gives way to the
#              longest), its time and frames a second; --full: of 0:7800.
# The machine's load (uptime) is printed with every figure: other work on it
# slows the runs down. Needs the build in build/ (scripts/build.sh) and ffmpeg.
set -euo pipefail
cd "$(dirname "$0")/.."
TOOL=$PWD/build/fxtool
RANGE=4400:5600
SCENE_FRAMES=60
JOBS=()
while [ $# -gt 0 ]; do
  case $1 in
    --frames) RANGE=$2; shift 2 ;;
    --full) RANGE=0:7800; shift ;;
    --scenes) SCENE_FRAMES=$2; shift 2 ;;
    *) JOBS+=("$1"); shift ;;
  esac
done
[ -x "$TOOL" ] || { echo "video-speed: build first (scripts/build.sh)" >&2; exit 1; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
load() { uptime | sed 's/.*load average: /load /'; }
seconds() {  # seconds ARGS...: wall time of one fxtool video run
  local t0 t1
  t0=$(date +%s.%N)
  "$TOOL" video "$@" 2>"$WORK/err" >/dev/null || { cat "$WORK/err" >&2; exit 1; }
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
echo "cores: $(nproc); $(load)"

if [ "$SCENE_FRAMES" -gt 0 ]; then
  # The scenes as the project text windows them: start and length in frames.
  total=0
  while read -r start length name; do
    end=$((start + length))
    one=$(seconds --jobs 1 --frames "$start:$((start + 1))" -o "$WORK/one")
    many=$(seconds --jobs 1 --frames "$start:$((start + SCENE_FRAMES))" -o "$WORK/many")
    per=$(echo "scale=4; ($many - $one) / ($SCENE_FRAMES - 1)" | bc)
    # Frames of 0:7800 in this scene (the scenes' windows overlap by a few).
    [ "$end" -gt 7800 ] && end=7800
    total=$(echo "$total + $per * ($end - $start)" | bc)
    printf 'scene %-6s frames %5d:%-5d %.3f s a frame in one process (%d frames: %.1f s, 1 frame: %.1f s); %s\n' \
      "$name" "$start" "$end" "$per" "$SCENE_FRAMES" "$many" "$one" "$(load)"
    rm -rf "$WORK/one" "$WORK/many"
  done < <(sed -n 's/.*CallBlock .*windowStart=\([0-9]*\) windowLength=\([0-9]*\).*# *\([a-z]*\).*/\1 \2 \3/p' project/fx.fxp)
  printf 'one process, 0:7800 added up from the scenes: %.0f s (%.1f min)\n' "$total" "$(echo "$total / 60" | bc -l)"
fi

for n in "${JOBS[@]}"; do
  a=${RANGE%:*} b=${RANGE#*:}
  before=$(load)
  t=$(seconds --jobs "$n" --frames "$RANGE" --mp4 "$WORK/v.mp4")
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$WORK/v.mp4")
  printf -- '--jobs %-3s frames %s to MP4: %.1f s (%.1f min), %.2f frames a second, %s frames in the file; before: %s, after: %s\n' \
    "$n" "$RANGE" "$t" "$(echo "$t / 60" | bc -l)" "$(echo "($b - $a) / $t" | bc -l)" "$frames" "$before" "$(load)"
done
