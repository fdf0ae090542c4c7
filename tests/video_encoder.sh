#!/bin/bash
# fxtool video --crf and --preset: they reach the encoder of every part (x264
# writes its settings into the stream, read back here), the defaults stay
# x264's CRF 23 at veryfast, and bad values are refused before anything
# renders.
set -u
BUILD=$1
HERE=$(cd "$(dirname "$0")" && pwd)
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$DIR"

# The one small song these tests share.
cp "$HERE/fixtures/flat_song.fxp" song.fxp
"$TOOL" asm song.fxp -o s.stream || fail "asm"

# settings FILE: x264's option line of each part in the file, one a line.
settings() { grep -a -o 'x264 - core [^"]*options: [ -~]*' "$1" | sed 's/.*options: / /; s/$/ /'; }
# has FILE N OPTION...: N option lines, every one with each OPTION.
has() {
    local file=$1 n=$2; shift 2
    local lines
    lines=$(settings "$file")
    [ "$(echo "$lines" | grep -c .)" = "$n" ] || fail "$file: $n encoder settings expected: $lines"
    for opt in "$@"; do
        [ "$(echo "$lines" | grep -c -- " $opt ")" = "$n" ] || fail "$file lacks '$opt' in a part: $lines"
    done
}

# Two parts, both at CRF 40 with ultrafast's settings (no CABAC, diamond
# search, no subpixel refinement).
"$TOOL" video --stream s.stream --frames 0:6 --size 32x18 --jobs 2 --crf 40 --preset ultrafast --mp4 set.mp4 \
    2>set.err || fail "--crf 40 --preset ultrafast: $(cat set.err)"
has set.mp4 2 crf=40.0 cabac=0 me=dia subme=0
ffprobe -v error -show_streams set.mp4 | grep -q "^codec_name=h264" || fail "set.mp4 has no H.264 stream"

# The defaults: CRF 23 at veryfast (hexagon search, subme 2), as always.
"$TOOL" video --stream s.stream --frames 0:3 --size 32x18 --jobs 1 --mp4 plain.mp4 2>plain.err ||
    fail "default MP4: $(cat plain.err)"
has plain.mp4 1 crf=23.0 cabac=1 me=hex subme=2 bframes=0
# One setting alone leaves the other at its default (slow: 5 reference frames).
"$TOOL" video --stream s.stream --frames 0:3 --size 32x18 --jobs 1 --preset slow --mp4 slow.mp4 2>/dev/null ||
    fail "--preset slow"
has slow.mp4 1 crf=23.0 ref=5 subme=8

expect_refusal() {
    local pattern=$1; shift
    local out rc
    out=$("$TOOL" video --stream s.stream --frames 0:3 --size 32x18 "$@" 2>&1)
    rc=$?
    [ $rc = 2 ] || fail "'$*' ended with $rc, not 2: $out"
    echo "$out" | grep -q -- "$pattern" || fail "message for '$*' lacks '$pattern': $out"
    [ -e r.mp4 ] && fail "'$*' wrote r.mp4"
}
expect_refusal "crf needs a quality from 0 (lossless) to 51" --crf 52 --mp4 r.mp4
expect_refusal "crf needs a quality" --crf -1 --mp4 r.mp4
expect_refusal "crf needs a quality" --crf 20.5 --mp4 r.mp4
expect_refusal "preset needs one of x264's presets (ultrafast, .*placebo), not 'fastest'" --preset fastest --mp4 r.mp4
expect_refusal "preset needs one" --preset VeryFast --mp4 r.mp4
expect_refusal "they need --mp4" --crf 30 -o frames
expect_refusal "without encoding it again" --crf 30 --mp4 r.mp4 --join plain.mp4
expect_refusal "without encoding it again" --preset slow --mp4 r.mp4 --join plain.mp4
[ -e frames ] && fail "a refused run made its frame folder"
exit 0
