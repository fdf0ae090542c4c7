#!/bin/bash
# ctest-label: long
# The WebGL2 device (on headless OpenGL ES) draws the shipped presentation
# as the OpenGL device does: four frames, one per part of the show, from
# both devices (fxtool video --device), compared by the mean and the largest
# difference of their red, green and blue values and the share of pixels
# off by more than 8 steps.
#
# Measured on Mesa llvmpipe: the two devices give the same bytes (mean 0,
# largest 0). Deliberately broken variants of the device gave, over these
# frames, at least: target flipped (lower-left origin) mean 3.75, largest
# 65, share 0.225; blend factors swapped mean 20.0, largest 78, share 0.745;
# one mesh not drawn mean 2.77, largest 65, share 0.154. The limits below
# (mean 0.5, largest 32, share 0.01) leave room for a dither stipple or
# rounding of a step or two and fail every one of those.
set -u
BUILD=$1
SRC=$2
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$TOOL" video --device es --frames 0:1 --size 16x16 -o "$DIR/probe" >"$DIR/probe.log" 2>&1 ||
    fail "the WebGL2 device does not draw here: $(cat "$DIR/probe.log")"

for f in 300 2200 4500 6600; do
    for device in gl es; do
        "$TOOL" video --device "$device" --frames "$f:$((f + 1))" -o "$DIR/$device" >"$DIR/$device-$f.log" 2>&1 &
    done
    wait -n || fail "frame $f: a capture failed: $(cat "$DIR"/*-$f.log)"
    wait -n || fail "frame $f: a capture failed: $(cat "$DIR"/*-$f.log)"
    name=$(printf 'frame_%05d.png' "$f")
    stats=$(python3 "$SRC/scripts/png_diff.py" "$DIR/gl/$name" "$DIR/es/$name" --stats --threshold 8) ||
        fail "frame $f: compare"
    echo "frame $f: $stats"
    read -r _ mean _ largest _ share <<<"$stats"
    awk -v m="$mean" -v x="$largest" -v s="$share" 'BEGIN { exit !(m <= 0.5 && x <= 32 && s <= 0.01) }' ||
        fail "frame $f: the WebGL2 device's frame differs from the OpenGL device's ($stats)"
done
echo "PASS"
