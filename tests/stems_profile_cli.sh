#!/bin/bash
# fxtool audio --stems and fxtool profile from the command line: the files
# and their names, the same mix as -o, a profile that leaves the render's
# bytes alone and names every record it times; errors.
set -u
BUILD=$(cd "$1" && pwd)
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$DIR"

# Two channels of one name, one whose name would climb out of the folder,
# one without a name, and a unit on the master block.
cat > song.fxp <<'FXP'
ProjectHeader
  LoopStart
  SongNode
    Channel name="guit" volume=200 pan=-60
      Pattern start=0 steps=4 repeats=20 tempo=240
        Steps 58 . 61 .
      Oscillator volume=255 waveform=1
      Filter type=0 frequency=900 bandwidth=0 curve=0
    Channel name="guit" volume=200 pan=60
      Pattern start=0 steps=4 repeats=20 tempo=240
        Steps 65 . . 63
      Oscillator volume=255 waveform=2
    Channel name="../../up" volume=255
      Pattern start=0 steps=4 repeats=20 tempo=240
        Steps 46 . . .
      Oscillator volume=255 waveform=0
      Drive preGain=60 bias=20 exponent=300 outputLevel=200 blend=120
    Channel volume=255
      Pattern start=0 steps=4 repeats=20 tempo=240
        Steps 70 . 70 .
      Oscillator volume=120 waveform=3
    Mixer
      Shaper curve=1 gain=80 outputLevel=230
TimelineEnd
FXP
"$TOOL" asm song.fxp -o song.stream || fail "asm"
mkdir run && cd run

# --stems with -o: mix.wav is the bytes of -o and of a plain render.
"$TOOL" audio --stream ../song.stream --blocks 60 --stems out/stems -o mix.wav 2>/dev/null || fail "stems"
"$TOOL" audio --stream ../song.stream --blocks 60 -o plain.wav 2>/dev/null || fail "plain render"
cmp -s out/stems/mix.wav mix.wav || fail "mix.wav differs from -o"
cmp -s mix.wav plain.wav || fail "--stems changed the mix"
got=$(cd out/stems && ls -A | tr '\n' ' ')
[ "$got" = ".fx-stems .fx-stems.lock 0-guit.wav 1-guit.wav 2-______up.wav 3.wav mix.wav " ] || fail "stem names: $got"
# Nothing outside the folder.
[ "$(find .. -newer ../song.stream -type f | sort | tr '\n' ' ')" = \
  "../run/mix.wav ../run/out/stems/.fx-stems ../run/out/stems/.fx-stems.lock ../run/out/stems/0-guit.wav ../run/out/stems/1-guit.wav ../run/out/stems/2-______up.wav ../run/out/stems/3.wav ../run/out/stems/mix.wav ../run/plain.wav " ] ||
  fail "files outside the stems folder: $(find .. -newer ../song.stream -type f)"
for f in out/stems/*.wav; do
  [ "$(stat -c %s "$f")" = $((44 + 60 * 2940)) ] || fail "size of $f"
done
cmp -s out/stems/0-guit.wav out/stems/1-guit.wav && fail "the two guit stems are the same"
# --stems alone, into an existing folder: the same files again.
"$TOOL" audio --stream ../song.stream --blocks 60 --stems out/stems 2>/dev/null || fail "stems without -o"
cmp -s out/stems/mix.wav mix.wav || fail "mix.wav of the second run"

# The shipped project: seven channels, the two guit_r0 kept apart.
"$TOOL" audio --seconds 1 --stems shipped 2>/dev/null || fail "stems of the embedded project"
[ "$(ls shipped | wc -l)" = 8 ] || fail "shipped stems: $(ls shipped)"
[ -f shipped/5-guit_r0.wav ] && [ -f shipped/6-guit_r0.wav ] || fail "shipped stems: $(ls shipped)"

# profile: the render's bytes, and a row for every record it times.
"$TOOL" profile --stream ../song.stream --seconds 1 -o prof.wav --csv prof.csv > prof.txt || fail "profile"
cmp -s prof.wav mix.wav || fail "profile -o differs from audio"
# What the runner dispatches, from the trace; the timed kinds only.
"$TOOL" trace --stream ../song.stream --passes 8 |
  awk '$(NF-1) ~ /^(Channel|Pattern|Oscillator|Drive|Shaper|Filter|Chorus|Delay|Mixer)$/ { print $(NF-2), $(NF-1) }' |
  sort -u > traced.txt
[ "$(wc -l < traced.txt)" = 16 ] || fail "trace: $(cat traced.txt)"
awk -F, '$1 == "record" { print $2, $3 }' prof.csv | sort > profiled.txt
cmp -s traced.txt profiled.txt || fail "profiled records differ from the traced ones: $(diff traced.txt profiled.txt)"
while read -r offset opname; do
  grep -q "^$offset $opname " prof.txt || fail "the table lacks $offset $opname"
done < traced.txt
grep -q "^record,[^,]*,Shaper,master," prof.csv || fail "the Shaper after the Mixer is not master's"
grep -q "^record,[^,]*,Drive,2-______up," prof.csv || fail "the Drive is not channel 2's"
for ch in 0-guit 1-guit 2-______up 3 master; do
  grep -q "^channel,,,$ch,63," prof.csv || fail "no total for channel $ch"
done
grep -q "^all,,,,63," prof.csv || fail "no total of all records"
# The embedded project profiles too.
"$TOOL" profile --seconds 0.2 > shipped.txt || fail "profile of the embedded project"
grep -q "Oscillator.*6-guit_r0" shipped.txt || fail "embedded profile: $(head shipped.txt)"

# Errors: a message, a non-zero exit, nothing written.
expect_error() {
  local pattern=$1; shift
  local out
  out=$("$TOOL" "$@" 2>&1) && fail "no error for: $*"
  echo "$out" | grep -q -- "$pattern" || fail "message for '$*' lacks '$pattern': $out"
}
touch afile
expect_error "afile" audio --stream ../song.stream --blocks 8 --stems afile
expect_error "afile/x.wav: cannot write" audio --stream ../song.stream --blocks 8 --stems out -o afile/x.wav
expect_error "output" audio --stream ../song.stream --blocks 8
expect_error "seconds" profile --seconds 0
expect_error "seconds" profile --seconds 601
expect_error "unknown option --blocks" profile --blocks 4
expect_error "cannot open" profile --stream missing.stream
expect_error "cannot write" profile --stream ../song.stream --seconds 0.1 --csv no/such/dir/p.csv
echo PASS
