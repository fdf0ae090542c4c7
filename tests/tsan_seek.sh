#!/usr/bin/env bash
# ctest-run-serial
# A seek on worker threads under ThreadSanitizer: no race may be reported,
# and the result is that of the passes one after another. Builds the one
# small program, with -fsanitize=thread, in the build directory of its own
# that tests/tsan_audio.sh uses too.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
tsan="$build/tsan"

cmake -S "$source" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFX_SANITIZE_THREAD=ON >"$tsan.configure.log" 2>&1 ||
  { cat "$tsan.configure.log"; exit 1; }
cmake --build "$tsan" --target fx_seek_race -j4 >"$tsan.seek-build.log" 2>&1 || { cat "$tsan.seek-build.log"; exit 1; }

export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
set +e
setarch "$(uname -m)" -R "$tsan/fx_seek_race" >"$tsan/seek.log" 2>&1
status=$?
set -e
cat "$tsan/seek.log"
if [ $status -ne 0 ] || grep -q "ThreadSanitizer" "$tsan/seek.log"; then
  echo "tsan_seek: FAILED (exit $status)"
  exit 1
fi
echo "tsan_seek: no race in the threaded seek"
