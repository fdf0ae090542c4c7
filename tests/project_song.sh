#!/bin/bash
# ctest-label: long
# The whole song as the player makes it: rendered for 130 s, then checked
# for silent stretches where channels play, runs of clipped samples and the
# level of each section.
set -u
BUILD=$1
SRC=$2
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$BUILD/fxtool" audio --stream "$BUILD/project/fx.stream" --seconds 130 -o "$DIR/song.wav" 2>/dev/null \
    || fail "audio render"
[ "$(stat -c %s "$DIR/song.wav")" = $((44 + 7800 * 2940)) ] || fail "size of song.wav"
python3 "$SRC/scripts/analyse_audio.py" "$DIR/song.wav" --check || fail "the mix"
