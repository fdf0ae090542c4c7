#!/usr/bin/env bash
# ctest-run-serial
# The SDL audio device (dummy driver) plays the playback buffer while the
# engine side writes blocks into it: ThreadSanitizer must report no race.
# Builds only the one small program, with -fsanitize=thread, in a build
# directory of its own below the main one. As a check of the check, the same
# program with plain stores must be reported.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
tsan="$build/tsan"

cmake -S "$source" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_SANITIZE_THREAD=ON >"$tsan.configure.log" 2>&1 ||
  { cat "$tsan.configure.log"; exit 1; }
cmake --build "$tsan" --target fx_audio_race -j4 >"$tsan.build.log" 2>&1 || { cat "$tsan.build.log"; exit 1; }

export SDL_AUDIODRIVER=dummy
# Newer kernels randomise mappings beyond what ThreadSanitizer expects;
# without randomisation it always finds its shadow memory.
run() { setarch "$(uname -m)" -R "$tsan/fx_audio_race" "$@"; }

export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
set +e
run >"$tsan/race.log" 2>&1
status=$?
set -e
cat "$tsan/race.log"
if [ $status -ne 0 ] || grep -q "ThreadSanitizer" "$tsan/race.log"; then
  echo "tsan_audio: FAILED (exit $status)"
  exit 1
fi

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 report_bugs=1"
set +e
run --plain-stores >"$tsan/plain.log" 2>&1
status=$?
set -e
if [ $status -ne 66 ] || ! grep -q "WARNING: ThreadSanitizer: data race" "$tsan/plain.log"; then
  cat "$tsan/plain.log"
  echo "tsan_audio: plain stores were not reported as a race (exit $status)"
  exit 1
fi
echo "tsan_audio: no race with storeSample; plain stores reported as expected"
