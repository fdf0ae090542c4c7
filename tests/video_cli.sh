#!/bin/bash
# fxtool video from the command line: frames, names, seeking, music, errors.
set -u
BUILD=$1
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Frames 2 and 3 of the embedded project, seeking past 0 and 1.
"$TOOL" video --frames 2:4 --size 64x36 --wav "$DIR/v.wav" -o "$DIR/seek" 2>/dev/null || fail "seeking capture"
[ "$(ls "$DIR/seek" | tr '\n' ' ')" = "frame_00002.png frame_00003.png " ] || fail "frame names: $(ls "$DIR/seek")"
file "$DIR/seek/frame_00002.png" | grep -q "64 x 36" || fail "frame size: $(file "$DIR/seek/frame_00002.png")"
# Drawing every pass gives the same pictures for a stream that does not read its old frames.
"$TOOL" video --frames 2:4 --size 64x36 --exact -o "$DIR/exact" 2>/dev/null || fail "exact capture"
cmp -s "$DIR/seek/frame_00003.png" "$DIR/exact/frame_00003.png" || fail "seeking and exact frames differ"

# The music of frames 2 and 3 is blocks 2 and 3, as the audio capture has them.
[ "$(stat -c %s "$DIR/v.wav")" = $((44 + 2 * 2940)) ] || fail "size of v.wav"
"$TOOL" audio --blocks 4 -o "$DIR/a.wav" || fail "audio capture"
cmp -s <(tail -c +$((44 + 2 * 2940 + 1)) "$DIR/a.wav") <(tail -c +45 "$DIR/v.wav") || fail "music differs from the audio capture"
cmp -s <(head -c 36 "$DIR/a.wav" | tail -c +9) <(head -c 36 "$DIR/v.wav" | tail -c +9) || fail "WAV format differs"

# A shader that does not compile is named with the compiler's message; the capture goes on.
cat > "$DIR/broken.hlsl" <<'HLSL'
float4 PS() : SV_Target { return undefinedThing; }
HLSL
cat > "$DIR/broken.fxp" <<'FXP'
ProjectHeader
  Shader name="broken" source=@broken.hlsl
  LoopStart
  DrawQuad shader=0
TimelineEnd
FXP
"$TOOL" asm "$DIR/broken.fxp" -o "$DIR/broken.stream" || fail "asm of broken.fxp"
out=$("$TOOL" video --stream "$DIR/broken.stream" --frames 0:1 --size 16x16 -o "$DIR/broken" 2>&1) ||
    fail "capture with a broken shader: $out"
echo "$out" | grep -q 'shader 0 "broken": vs compile: .*undefinedThing' || fail "no shader failure line: $out"
[ -f "$DIR/broken/frame_00000.png" ] || fail "no frame with a broken shader"

expect_error() {
    local pattern=$1; shift
    local out
    out=$("$TOOL" video "$@" 2>&1) && fail "no error for: $*"
    echo "$out" | grep -q -- "$pattern" || fail "message for '$*' lacks '$pattern': $out"
}
printf '\x09\x01' > "$DIR/bad.stream"
expect_error "bad.stream" --stream "$DIR/bad.stream" --frames 0:1 -o "$DIR/x"
expect_error "cannot open" --stream "$DIR/missing.stream" -o "$DIR/x"
expect_error "frames" --frames 4:4 -o "$DIR/x"
expect_error "frames" --frames 0:40000 -o "$DIR/x"
expect_error "frames" --frames 1 -o "$DIR/x"
expect_error "size" --size 64 -o "$DIR/x"
expect_error "size" --size 0x10 -o "$DIR/x"
# Sizes that cannot be drawn, refused with the limit before the first frame
# (the device's own, ffmpeg's picture, and memory for 256 such processes).
expect_error "draws frames up to [0-9]*x[0-9]* (GL_MAX_" --size 65536x16 -o "$DIR/x"
limit=$("$TOOL" video --size 65536x16 -o "$DIR/x" 2>&1 | sed -n 's/.*draws frames up to \([0-9]*\)x.*/\1/p')
[ -n "$limit" ] || fail "no device limit told for 65536x16"
expect_error "draws frames up to" --size 16x$((limit + 1)) --frames 0:1 -o "$DIR/x"
expect_error "ffmpeg encodes no picture this large" --size 16300x16300 --frames 0:1 --mp4 "$DIR/x.mp4"
expect_error "needs an even width and height" --size 33x18 --frames 0:1 --mp4 "$DIR/x.mp4"
expect_error "processes would need about .* GB of memory is available" --size 16000x16000 --jobs 256 \
    --frames 0:256 -o "$DIR/x"
[ -e "$DIR/x" ] || [ -e "$DIR/x.mp4" ] && fail "a refused size wrote something"
expect_error "usage" --frames 0:1
expect_error "unknown option --bogus" --bogus -o "$DIR/x"
echo "ok"
