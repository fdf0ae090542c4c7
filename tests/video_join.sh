#!/bin/bash
# fxtool video --join: parts that cannot be joined without encoding them
# again (another frame size, codec, pixel format, frame rate or time base)
# and a part named twice are refused with the part and what differs, and
# nothing is written; parts that match join into the MP4 of the range.
set -u
BUILD=$(cd "$1" && pwd)
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$DIR"
command -v ffmpeg >programs.path && command -v ffprobe >>programs.path ||
    fail "ffmpeg is not installed (scripts/install-deps.sh installs it)"

cat > song.fxp <<'FXP'
ProjectHeader
  LoopStart
  SongNode
    Channel name="a" volume=255
      Pattern steps=4 repeats=10 tempo=120
        Steps 58 . 61 .
      Oscillator volume=255 waveform=0
    Mixer
TimelineEnd
FXP
"$TOOL" asm song.fxp -o s.stream || fail "asm"

# part NAME SOURCE ENCODING...: 4 frames of ffmpeg's test picture.
part() {
    local name=$1 source=$2
    shift 2
    ffmpeg -loglevel error -nostdin -y -f lavfi -i "testsrc=$source" -frames:v 4 "$@" "parts/$name" ||
        fail "ffmpeg making $name"
}
mkdir parts
H264=(-c:v libx264 -bf 0 -pix_fmt yuv420p)
part a.mp4 size=32x18:rate=60 "${H264[@]}"
part b.mp4 size=32x18:rate=60 "${H264[@]}"
part big.mp4 size=64x36:rate=60 "${H264[@]}"
part mpeg4.mp4 size=32x18:rate=60 -c:v mpeg4
part slow.mp4 size=32x18:rate=30 "${H264[@]}"
part yuv444.mp4 size=32x18:rate=60 -c:v libx264 -bf 0 -pix_fmt yuv444p
part timescale.mp4 size=32x18:rate=60 "${H264[@]}" -video_track_timescale 90000
ln parts/a.mp4 parts/again.mp4

# join SIZE PART...: "" for the default size.
join() {
    local size=$1
    shift
    "$TOOL" video --stream s.stream --frames 0:8 ${size:+--size $size} --mp4 out/joined.mp4 --join "$@"
}
mkdir out
# the second part; what the refusal names
while read -r second size pattern; do
    [ -z "$second" ] && continue
    msg=$(join "$size" parts/a.mp4 "parts/$second" 2>&1)
    rc=$?
    [ $rc = 1 ] || fail "a.mp4 + $second at $size exited $rc: $msg"
    echo "$msg" | grep -q -- "--join $pattern" ||
        fail "a.mp4 + $second at $size: '$pattern' not in: $msg"
done <<'CASES'
big.mp4        32x18  parts/big.mp4: frames of 64x36, not 32x18 (--size)
a.mp4          64x36  parts/a.mp4: frames of 32x18, not 64x36 (--size)
mpeg4.mp4      32x18  parts/mpeg4.mp4: codec mpeg4, not h264
slow.mp4       32x18  parts/slow.mp4: frame rate 30/1, not 60/1
yuv444.mp4     32x18  parts/yuv444.mp4: pixel format yuv444p, not yuv420p
timescale.mp4  32x18  parts/timescale.mp4: time base 1/90000, not 1/[0-9]* as parts/a.mp4 has
a.mp4          32x18  parts/a.mp4: named twice
again.mp4      32x18  parts/again.mp4: the same file as parts/a.mp4
CASES
# Without --size the parts must be 1280x720.
msg=$(join "" parts/a.mp4 parts/b.mp4 2>&1) && fail "32x18 parts joined as 1280x720"
echo "$msg" | grep -q "frames of 32x18, not 1280x720 (the default --size)" || fail "no default size named: $msg"
# The output is not one of the parts it would replace.
msg=$("$TOOL" video --stream s.stream --frames 0:8 --size 32x18 --mp4 parts/a.mp4 --join parts/a.mp4 parts/b.mp4 2>&1) &&
    fail "a join onto one of its parts succeeded"
echo "$msg" | grep -q "the same file as --mp4" || fail "the output as a part: $msg"
[ -z "$(ls -A out)" ] || fail "refused joins left $(ls -A out)"

join 32x18 parts/a.mp4 parts/b.mp4 || fail "the join of matching parts"
info=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=codec_name,width,height,nb_read_packets \
    -of csv=p=0 out/joined.mp4)
[ "$info" = "h264,32,18,8" ] || fail "the joined MP4's video is $info"
[ "$(ls -A out)" = joined.mp4 ] || fail "the join left $(ls -A out)"
echo "ok"
