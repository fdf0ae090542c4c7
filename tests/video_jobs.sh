#!/bin/bash
# fxtool video --jobs and the MP4: parts render the frames one process
# renders, across a scene change and part boundaries; one progress bar; a
# failing part stops the run and is named; MP4s checked with ffprobe
# (ffmpeg is part of the set-up, so its absence is a failure here).
set -u
BUILD=$1
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
SIZE=64x36

# Frames 1920:1930: the first scene's window ends at 1926 and the next one's
# starts at 1923, so three parts (1920:1923, 1923:1926, 1926:1930) split the
# range at both ends of the change. The music comes from the run itself
# with --jobs 1 and from the process that starts the parts with --jobs 3.
"$TOOL" video --jobs 1 --frames 1920:1930 --size $SIZE --wav "$DIR/one.wav" -o "$DIR/one" 2>/dev/null ||
    fail "one-process capture"
"$TOOL" video --jobs 3 --frames 1920:1930 --size $SIZE --wav "$DIR/three.wav" -o "$DIR/three" 2>"$DIR/three.err" ||
    fail "capture in three parts: $(cat "$DIR/three.err")"
[ "$(ls "$DIR/three" | wc -l)" = 10 ] || fail "three parts wrote $(ls "$DIR/three" | wc -l) frames, not 10"
for f in "$DIR"/one/*.png; do
    cmp -s "$f" "$DIR/three/$(basename "$f")" || fail "$(basename "$f") differs between one process and three parts"
done
cmp -s "$DIR/one.wav" "$DIR/three.wav" || fail "the music of three parts differs from one process's"
# One bar over all parts: its counts go up to 10 of 10 and never back.
counts=$(tr '\r' '\n' < "$DIR/three.err" | sed -n 's/^\(\[[#.]*\] \)\?\([0-9]*\)\/\([0-9]*\) frames\b.*/\2 \3/p')
echo "$counts" | awk 'BEGIN { last = -1 } $2 != 10 || $1 < last { bad = 1 } { last = $1 } END { exit bad || last != 10 }' ||
    fail "progress is not one bar over the 10 frames: $(echo $counts)"
# Into a file (no terminal) the progress is plain lines: no carriage
# returns, and the last one tells the total time.
grep -q $'\r' "$DIR/three.err" && fail "carriage returns in a log: $(od -c "$DIR/three.err" | head -3)"
grep -qx '10/10 frames in [0-9:]* s\? \?([0-9.]* frames/s)' "$DIR/three.err" ||
    fail "no final line with the total time: $(cat "$DIR/three.err")"

# --exact draws from frame 0 in every part: the same pictures again.
"$TOOL" video --jobs 1 --exact --frames 3:7 --size $SIZE -o "$DIR/exact1" 2>/dev/null || fail "exact capture"
"$TOOL" video --jobs 2 --exact --frames 3:7 --size $SIZE -o "$DIR/exact2" 2>/dev/null || fail "exact capture in parts"
for f in "$DIR"/exact1/*.png; do
    cmp -s "$f" "$DIR/exact2/$(basename "$f")" || fail "$(basename "$f") differs between exact runs"
done

# A part that fails (its first frame cannot be written: a folder has the
# name) stops the other part long before that one could finish, and is
# named; its reason and the run's each start a line, not the bar's.
mkdir -p "$DIR/broken/frame_00000.png/inside"
out=$("$TOOL" video --jobs 2 --frames 0:40 --size $SIZE -o "$DIR/broken" 2>&1) && fail "a failing part went unnoticed"
lines=$(echo "$out" | tr '\r' '\n')
echo "$lines" | grep -q "^fxtool video: .*frame_00000.png: cannot write" || fail "no reason from the failing part: $out"
echo "$lines" | grep -q "^fxtool video: the process rendering frames 0:20 failed" || fail "the failing part is not named: $out"
[ -e "$DIR/broken/frame_00039.png" ] && fail "the other part was not stopped"

expect_error() {
    local pattern=$1; shift
    local out
    out=$("$TOOL" video "$@" 2>&1) && fail "no error for: $*"
    echo "$out" | grep -q -- "$pattern" || fail "message for '$*' lacks '$pattern': $out"
}
expect_error "jobs" --jobs 0 -o "$DIR/x"
expect_error "jobs" --jobs two -o "$DIR/x"
expect_error "jobs" --jobs 257 -o "$DIR/x"
expect_error "join needs --mp4" --join "$DIR/a.mp4"
expect_error "join needs --mp4" --mp4 "$DIR/j.mp4" --join
expect_error "takes no -o" --mp4 "$DIR/j.mp4" -o "$DIR/x" --join "$DIR/a.mp4"
expect_error "part-fd" --part-fd 99 --frames 0:1 -o "$DIR/x"
# Without ffmpeg on PATH, --mp4 is refused before the first frame.
mkdir -p "$DIR/nobin"
out=$(PATH=$DIR/nobin "$TOOL" video --frames 0:2 --size 16x16 --mp4 "$DIR/no.mp4" -o "$DIR/noffmpeg" 2>&1) &&
    fail "--mp4 without ffmpeg succeeded"
echo "$out" | grep -q "needs ffmpeg" || fail "no word of ffmpeg: $out"
[ -n "$(ls -A "$DIR/noffmpeg" 2>/dev/null)" ] && fail "frames rendered without ffmpeg: $(ls "$DIR/noffmpeg")"

# --- MP4s -----------------------------------------------------------------
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null ||
    fail "ffmpeg is not installed (scripts/install-deps.sh installs it)"
# check_mp4 FILE FRAMES: FRAMES frames at 60 a second, one H.264 and one AAC
# stream, lasting FRAMES/60 s within a frame.
check_mp4() {
    local file=$1 frames=$2 info
    [ -f "$file" ] || fail "no $file"
    info=$(ffprobe -v error -count_packets -show_entries stream=codec_type,codec_name,r_frame_rate,nb_read_packets \
        -show_entries format=duration -of compact=p=0 "$file") || fail "ffprobe cannot read $file"
    [ "$(echo "$info" | grep -c 'codec_type=video')" = 1 ] || fail "$file: not one video stream: $info"
    [ "$(echo "$info" | grep -c 'codec_type=audio')" = 1 ] || fail "$file: not one audio stream: $info"
    echo "$info" | grep 'codec_type=video' | grep -q 'codec_name=h264' || fail "$file: video is not H.264: $info"
    echo "$info" | grep 'codec_type=audio' | grep -q 'codec_name=aac' || fail "$file: audio is not AAC: $info"
    echo "$info" | grep 'codec_type=video' | grep -q 'r_frame_rate=60/1' || fail "$file: not 60 frames a second: $info"
    echo "$info" | grep 'codec_type=video' | grep -q "nb_read_packets=$frames\$" || fail "$file: not $frames frames: $info"
    local duration
    duration=$(echo "$info" | sed -n 's/^duration=//p')
    awk -v d="$duration" -v n="$frames" 'BEGIN { e = d - n / 60; exit !(e < 1 / 60 && e > -1 / 60) }' ||
        fail "$file lasts $duration s, not $frames/60 s"
}
# In one process with PNG frames too; in three parts with none.
"$TOOL" video --jobs 1 --frames 1915:1945 --size $SIZE --mp4 "$DIR/m1/one.mp4" -o "$DIR/m1/frames" 2>/dev/null ||
    fail "MP4 in one process"
check_mp4 "$DIR/m1/one.mp4" 30
[ "$(ls "$DIR/m1/frames" | grep -c '^frame_.*\.png$')" = 30 ] || fail "-o with --mp4 wrote no 30 frames"
mkdir -p "$DIR/m3"
"$TOOL" video --jobs 3 --frames 1915:1945 --size $SIZE --mp4 "$DIR/m3/three.mp4" 2>"$DIR/m3.err" ||
    fail "MP4 in three parts: $(cat "$DIR/m3.err")"
check_mp4 "$DIR/m3/three.mp4" 30
[ "$(ls -A "$DIR/m3")" = three.mp4 ] || fail "an MP4 without -o left more than itself: $(ls -A "$DIR/m3")"

# Parts made as separate commands, joined: the MP4 of the whole range.
"$TOOL" video --frames 1915:1925 --size $SIZE --mp4 "$DIR/p/a.mp4" 2>/dev/null || fail "part a"
"$TOOL" video --frames 1925:1945 --size $SIZE --mp4 "$DIR/p/b.mp4" 2>/dev/null || fail "part b"
"$TOOL" video --frames 1915:1945 --size $SIZE --mp4 "$DIR/p/joined.mp4" --join "$DIR/p/a.mp4" "$DIR/p/b.mp4" ||
    fail "join of two parts"
check_mp4 "$DIR/p/joined.mp4" 30
expect_error "the parts hold 20 frames" --frames 1915:1945 --size $SIZE --mp4 "$DIR/p/bad.mp4" --join "$DIR/p/b.mp4"
expect_error "no video stream" --frames 1915:1945 --mp4 "$DIR/p/bad.mp4" --join "$DIR/one.wav"
[ -e "$DIR/p/bad.mp4" ] && fail "a failed join wrote its MP4"
[ "$(ls -A "$DIR/p" | tr '\n' ' ')" = "a.mp4 b.mp4 joined.mp4 " ] || fail "the joins left $(ls -A "$DIR/p")"
echo "ok"
