#!/bin/bash
# fxtool audio --stems writes its files as one set: a stem that cannot be
# written leaves the old set whole, two runs into one folder at once leave
# the set of one of them, the stems of a channel the song no longer has go,
# and the user's own files in the folder stay as they were.
set -u
BUILD=$(cd "$1" && pwd)
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$DIR"

# Three channels, and the same song without its third one (and other notes,
# so that every file of the two sets differs).
cat > three.fxp <<'FXP'
ProjectHeader
  LoopStart
  SongNode
    Channel name="a" volume=255
      Pattern steps=4 repeats=100 tempo=120
        Steps 58 . 61 .
      Oscillator volume=255 waveform=0
    Channel name="b" volume=200
      Pattern steps=4 repeats=100 tempo=120
        Steps 46 . . 49
      Oscillator volume=255 waveform=1
    Channel name="c" volume=200
      Pattern steps=4 repeats=100 tempo=120
        Steps 70 . 70 .
      Oscillator volume=120 waveform=2
    Mixer
TimelineEnd
FXP
sed -e '/name="c"/,/waveform=2/d' -e 's/58 \. 61/63 . 65/; s/46 \. \. 49/41 . 44 ./' three.fxp > two.fxp
"$TOOL" asm three.fxp -o three.stream || fail "asm three"
"$TOOL" asm two.fxp -o two.stream || fail "asm two"
grep -q 'name="c"' two.fxp && fail "two.fxp still has channel c"

BLOCKS=300
stems() { "$TOOL" audio --stream "$1.stream" --blocks $BLOCKS --stems "$2" 2>"$DIR/err"; }
# The reference sets, each from a run of its own.
stems three ref3 || fail "stems of three: $(cat err)"
stems two ref2 || fail "stems of two: $(cat err)"
[ "$(ls ref3 | tr '\n' ' ')" = "0-a.wav 1-b.wav 2-c.wav mix.wav " ] || fail "ref3 holds $(ls ref3)"
[ "$(ls ref2 | tr '\n' ' ')" = "0-a.wav 1-b.wav mix.wav " ] || fail "ref2 holds $(ls ref2)"
for f in 0-a.wav 1-b.wav mix.wav; do cmp -s ref2/$f ref3/$f && fail "$f is the same in both sets"; done

# same_set FOLDER REF: the folder's WAV files (the user's 9-mine.wav aside)
# are exactly REF's, byte for byte.
wavs() { find "$1" -maxdepth 1 -type f -name '*.wav' ! -name '9-mine.wav' -printf '%f\n' | sort | tr '\n' ' '; }
same_set() {
  [ "$(wavs "$1")" = "$(wavs "$2")" ] || { echo "$1 holds $(wavs "$1"), $2 $(wavs "$2")"; return 1; }
  local f
  for f in "$2"/*.wav; do
    cmp -s "$f" "$1/$(basename "$f")" || { echo "$1/$(basename "$f") is not $f"; return 1; }
  done
}
# The user's own files, which every run leaves as they are.
mkdir out
echo "my notes" > out/notes.txt
echo "my take" > out/9-mine.wav
echo "old mix" > out/mix.wav.backup
mkdir out/takes && echo "take 1" > out/takes/0-a.wav
mine() {
  [ "$(cat out/notes.txt)" = "my notes" ] && [ "$(cat out/9-mine.wav)" = "my take" ] &&
    [ "$(cat out/mix.wav.backup)" = "old mix" ] && [ "$(cat out/takes/0-a.wav)" = "take 1" ] ||
    fail "$1: the user's files were touched"
}

# Three channels, then two: the stem of the dropped channel goes.
stems three out || fail "three into out: $(cat err)"
same_set out ref3 || fail "three into out"
stems two out || fail "two into out: $(cat err)"
same_set out ref2 || fail "two over three (the dropped channel's stem must go)"
mine "dropping a channel"
[ -e out/2-c.wav ] && fail "2-c.wav stayed"

# A folder where a stem must go: an error naming it, the old set whole and
# nothing left beside it.
mkdir -p out/2-c.wav/inside
stems three out && fail "a folder in place of 2-c.wav did not fail"
grep -q "out/2-c.wav: cannot write: is a folder" err || fail "message: $(cat err)"
same_set out ref2 || fail "the set after a failed run"
[ -d out/2-c.wav/inside ] || fail "the folder in the way was changed"
ls -A out | grep -q fxtmp && fail "a temporary was left: $(ls -A out)"
mine "a failed run"
rm -r out/2-c.wav

# A run waits while another holds the folder's lock (here flock(1) holds it
# until told), and touches nothing meanwhile.
stems two out || fail "two into out: $(cat err)"
flock out/.fx-stems.lock -c 'touch held; while [ -e held ]; do sleep 0.05; done' & holder=$!
for _ in $(seq 600); do [ -e held ] && break; sleep 0.05; done
[ -e held ] || fail "flock(1) did not take the lock"
"$TOOL" audio --stream three.stream --blocks $BLOCKS --stems out 2>err & run=$!
for _ in $(seq 600); do grep -q "waiting" err && break; sleep 0.05; done
grep -q "out: another run is writing stems into this folder; waiting for it" err ||
  { rm -f held; fail "no word of the wait: $(cat err)"; }
kill -0 $run 2>/dev/null || { rm -f held; fail "the run did not wait for the lock"; }
same_set out ref2 || { rm -f held; fail "the waiting run changed the folder"; }
rm held
wait $holder
wait $run || fail "the run that waited failed: $(cat err)"
same_set out ref3 || fail "the run that waited"

# Two runs into one folder at once: the set of one of them, never a mix.
trials=10
waited=0
for i in $(seq $trials); do
  "$TOOL" audio --stream three.stream --blocks $BLOCKS --stems out 2>err3 & p3=$!
  "$TOOL" audio --stream two.stream --blocks $BLOCKS --stems out 2>err2 & p2=$!
  wait $p3 || fail "trial $i: the run of three failed: $(cat err3)"
  wait $p2 || fail "trial $i: the run of two failed: $(cat err2)"
  grep -qh "waiting" err2 err3 && waited=$((waited + 1))
  same_set out ref3 >/dev/null || same_set out ref2 >/dev/null ||
    fail "trial $i: the folder mixes both runs: $(same_set out ref3); $(same_set out ref2)"
  ls -A out | grep -q fxtmp && fail "trial $i: a temporary was left: $(ls -A out)"
done
mine "concurrent runs"

# A --stems link to a folder not made yet: that folder is made, the link kept.
ln -s made/here linked
stems two linked || fail "stems into a dangling link: $(cat err)"
[ -L linked ] && [ -d made/here ] || fail "the link's folder was not made"
same_set made/here ref2 || fail "the set through the link"

echo "stems written as one set ($waited of $trials concurrent trials waited for the other run)"
exit 0
