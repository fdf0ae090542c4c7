#!/bin/bash
# fxtool audio from the command line: sizes, determinism, errors.
set -u
BUILD=$1
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cat > "$DIR/song.fxp" <<'FXP'
ProjectHeader
  LoopStart
  SongNode
    Channel name="a" volume=255
      Pattern start=735 steps=16 repeats=10 tempo=120
        Steps 58 . . . 255 . . . 61 . . . 255 . . .
      Oscillator volume=255 waveform=0
    Mixer
TimelineEnd
FXP
"$TOOL" asm "$DIR/song.fxp" -o "$DIR/song.stream" || fail "asm"

# --seconds 0.5: 30 blocks of 2,940 bytes after the 44-byte header.
"$TOOL" audio --stream "$DIR/song.stream" --seconds 0.5 -o "$DIR/a.wav" || fail "render"
[ "$(stat -c %s "$DIR/a.wav")" = $((44 + 30 * 2940)) ] || fail "size of a.wav"
"$TOOL" audio --stream "$DIR/song.stream" --blocks 30 -o "$DIR/b.wav" || fail "second render"
cmp -s "$DIR/a.wav" "$DIR/b.wav" || fail "two renders differ"
# ceil: 0.51 s is 30.6 blocks, so 31.
"$TOOL" audio --stream "$DIR/song.stream" --seconds 0.51 -o "$DIR/c.wav" || fail "render 0.51"
[ "$(stat -c %s "$DIR/c.wav")" = $((44 + 31 * 2940)) ] || fail "size of c.wav"
# The embedded project renders too.
"$TOOL" audio --blocks 8 -o "$DIR/e.wav" || fail "embedded"

# Errors: a message, a non-zero exit, no output file.
expect_error() {
    local pattern=$1; shift
    local out
    out=$("$TOOL" audio "$@" 2>&1) && fail "no error for: $*"
    echo "$out" | grep -q -- "$pattern" || fail "message for '$*' lacks '$pattern': $out"
}
printf '\x09\x01' > "$DIR/bad.stream"
expect_error "bad.stream" --stream "$DIR/bad.stream" --blocks 4 -o "$DIR/x.wav"
expect_error "cannot open" --stream "$DIR/missing.stream" --blocks 4 -o "$DIR/x.wav"
expect_error "blocks" --blocks 0 -o "$DIR/x.wav"
expect_error "blocks" --blocks 36001 -o "$DIR/x.wav"
expect_error "blocks" --blocks 3x -o "$DIR/x.wav"
expect_error "seconds" --seconds -1 -o "$DIR/x.wav"
expect_error "exactly one" --blocks 4 --seconds 1 -o "$DIR/x.wav"
expect_error "exactly one" -o "$DIR/x.wav"
expect_error "output" --blocks 4
expect_error "unknown option --frobnicate" --blocks 4 --frobnicate -o "$DIR/x.wav"
expect_error "cannot write" --stream "$DIR/song.stream" --blocks 4 -o "$DIR/no/such/dir/x.wav"
ls "$DIR"/x.wav* >/dev/null 2>&1 && fail "an output was left behind"

# Too little memory for the stems of 600 s is a failure (1), not a bad
# command line (2), said on a line of its own.
out=$(ulimit -v 300000; "$TOOL" audio --stream "$DIR/song.stream" --seconds 600 --stems "$DIR/stems" 2>&1)
rc=$?
[ $rc = 1 ] || fail "out of memory exited $rc: $out"
echo "$out" | tr '\r' '\n' | grep -qx "fxtool audio: not enough memory for 36000 blocks of stems" ||
    fail "no line of its own for the memory: $out"
[ -e "$DIR/stems" ] && fail "stems written without the memory for them"
echo PASS
