#!/bin/bash
# ctest-label: long
# The WebGL2 device (on headless OpenGL ES) draws the shipped presentation
# as the OpenGL device does: four frames, one per part of the show, from
# the OpenGL device and from the WebGL2 device both with EXT_clip_control
# (es) and as on a context without it (es-flipped-clip), compared by the
# mean and the largest difference of their red, green and blue values and
# the share of pixels off by more than 8 steps.
#
# Measured on Mesa llvmpipe: es gives the OpenGL device's bytes (mean 0,
# largest 0). es-flipped-clip remaps depth in the vertex stage, and where
# two surfaces nearly meet a few pixels change sides: mean at most 0.0024,
# largest 209, but at most 29 of the 921,600 pixels (0.003%) off by more
# than 8. Deliberately broken variants of the device gave, over these
# frames, at least: target flipped (lower-left origin) mean 3.75, largest
# 65, share 0.225; blend factors swapped mean 20.0, largest 78, share
# 0.745; one mesh not drawn mean 2.77, largest 65, share 0.154. The limits
# below (es: mean 0.5, largest 32, share 0.01, room for a dither stipple or
# rounding of a step or two; es-flipped-clip: mean 0.5, share 0.001, any
# largest) fail every one of those.
set -u
BUILD=$1
SRC=$2
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$TOOL" video --device es --frames 0:1 --size 16x16 -o "$DIR/probe" >"$DIR/probe.log" 2>&1 ||
    fail "the WebGL2 device does not draw here: $(cat "$DIR/probe.log")"
# A device this build does not have is refused before anything is drawn.
"$TOOL" video --device vulkan --frames 0:1 -o "$DIR/none" >"$DIR/none.log" 2>&1
[ $? = 2 ] || fail "--device vulkan: expected exit status 2"
grep -q "^fxtool video: --device: no device 'vulkan' (gl, es or es-flipped-clip)$" "$DIR/none.log" ||
    fail "--device vulkan: $(cat "$DIR/none.log")"
[ ! -e "$DIR/none" ] || fail "--device vulkan: wrote $DIR/none"

# device, largest mean, largest difference, largest share
LIMITS="es:0.5:32:0.01 es-flipped-clip:0.5:255:0.001"
for f in 300 2200 4500 6600; do
    for device in gl es es-flipped-clip; do
        "$TOOL" video --device "$device" --frames "$f:$((f + 1))" -o "$DIR/$device" >"$DIR/$device-$f.log" 2>&1 &
    done
    for _ in 1 2 3; do wait -n || fail "frame $f: a capture failed: $(cat "$DIR"/*-$f.log)"; done
    name=$(printf 'frame_%05d.png' "$f")
    for limit in $LIMITS; do
        IFS=: read -r device maxMean maxLargest maxShare <<<"$limit"
        stats=$(python3 "$SRC/scripts/png_diff.py" "$DIR/gl/$name" "$DIR/$device/$name" --stats --threshold 8) ||
            fail "frame $f: compare"
        echo "frame $f, $device: $stats"
        read -r _ mean _ largest _ share <<<"$stats"
        awk -v m="$mean" -v x="$largest" -v s="$share" -v mm="$maxMean" -v mx="$maxLargest" -v ms="$maxShare" \
            'BEGIN { exit !(m <= mm && x <= mx && s <= ms) }' ||
            fail "frame $f: the WebGL2 device's frame ($device) differs from the OpenGL device's ($stats)"
    done
done
echo "PASS"
