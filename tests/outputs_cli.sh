#!/bin/bash
# Every file fxtool writes, written twice to the same names: the second run
# replaces the first, leaves no temporary beside it, and a target that cannot
# be replaced (a folder of that name) fails with its name and is left as it
# was. A leftover temporary of an ended writer goes with the next write; a
# FIFO (under wine: a COM port mapped to it) is written in place. FXTOOL may name another fxtool to run, e.g. "wine fxtool.exe";
# FX_NO_VIDEO=1 leaves out the video capture.
set -u
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
read -r -a TOOL <<<"${FXTOOL:-$BUILD/fxtool}"
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$DIR"

# The one small song these tests share.
cp "$HERE/fixtures/flat_song.fxp" song.fxp

only() {  # the folder holds exactly these names
  local dir=$1; shift
  local want got
  want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  got=$(ls -A "$dir" | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "$dir holds '$got', not '$want'"
}

# asm, twice onto one stream; the second from a changed text.
"${TOOL[@]}" asm song.fxp -o s.stream || fail "asm"
cp s.stream first.stream
sed 's/volume=255 waveform=0/volume=200 waveform=1/' song.fxp > song2.fxp
"${TOOL[@]}" asm song2.fxp -o s.stream || fail "asm onto an existing stream"
cmp -s s.stream first.stream && fail "the second asm did not replace the stream"

# extract, twice.
"${TOOL[@]}" extract -o e.stream || fail "extract"
"${TOOL[@]}" extract -o e.stream || fail "extract onto an existing file"
[ -s e.stream ] || fail "extract wrote nothing"

# audio, twice to one name: the second is the shorter render.
"${TOOL[@]}" audio --stream s.stream --blocks 30 -o out.wav || fail "audio"
"${TOOL[@]}" audio --stream s.stream --blocks 8 -o out.wav || fail "audio onto an existing WAV"
[ "$(stat -c %s out.wav)" = $((44 + 8 * 2940)) ] || fail "the second audio did not replace out.wav"

# audio --stems, twice into one folder: the second is the shorter render.
"${TOOL[@]}" audio --stream s.stream --blocks 30 --stems stems 2>/dev/null || fail "audio --stems"
"${TOOL[@]}" audio --stream s.stream --blocks 8 --stems stems 2>/dev/null || fail "audio --stems onto existing stems"
only stems mix.wav 0-a.wav .fx-stems .fx-stems.lock
[ "$(stat -c %s stems/0-a.wav)" = $((44 + 8 * 2940)) ] || fail "the second --stems did not replace 0-a.wav"
cmp -s stems/mix.wav out.wav || fail "stems/mix.wav is not the mix of -o"

# profile -o and --csv, twice.
"${TOOL[@]}" profile --stream s.stream --seconds 0.5 -o p.wav --csv p.csv >/dev/null || fail "profile"
"${TOOL[@]}" profile --stream s.stream --seconds 0.2 -o p.wav --csv p.csv >/dev/null || fail "profile onto existing files"
[ "$(stat -c %s p.wav)" = $((44 + 12 * 2940)) ] || fail "the second profile did not replace p.wav"
grep -q '^record,' p.csv || fail "p.csv has no records"

# dump -o and --shader-dir, twice.
"${TOOL[@]}" dump s.stream -o text/s.fxp --shader-dir sh || fail "dump"
"${TOOL[@]}" dump s.stream -o text/s.fxp --shader-dir sh || fail "dump onto existing files"
only text s.fxp sh
only text/sh flat.hlsl
"${TOOL[@]}" asm text/s.fxp -o back.stream || fail "asm of the dump"
cmp -s back.stream s.stream || fail "the dump does not assemble back"

# video frames and WAV, twice.
if [ -z "${FX_NO_VIDEO:-}" ]; then
  "${TOOL[@]}" video --stream s.stream --frames 0:2 --size 32x18 --wav v.wav -o frames 2>/dev/null ||
    fail "video"
  "${TOOL[@]}" video --stream s.stream --frames 0:2 --size 32x18 --wav v.wav -o frames 2>/dev/null ||
    fail "video onto existing frames"
  only frames frame_00000.png frame_00001.png
  [ "$(stat -c %s v.wav)" = $((44 + 2 * 2940)) ] || fail "size of v.wav"
fi

only . song.fxp song2.fxp s.stream first.stream e.stream out.wav stems p.wav p.csv text back.stream \
  $([ -z "${FX_NO_VIDEO:-}" ] && echo frames v.wav)

# A folder in the way: an error naming it, the folder kept, nothing left beside it.
mkdir -p busy.wav/inside
out=$("${TOOL[@]}" audio --stream s.stream --blocks 8 -o busy.wav 2>&1) && fail "audio onto a folder succeeded"
echo "$out" | grep -q "busy.wav: cannot write: is a folder" || fail "message lacks the name and reason: $out"
[ -d busy.wav/inside ] || fail "the folder in the way was changed"
out=$("${TOOL[@]}" asm song.fxp -o busy.wav 2>&1) && fail "asm onto a folder succeeded"
echo "$out" | grep -q "busy.wav: cannot write: " || fail "asm message lacks the name and reason: $out"
ls -A | grep -q '^busy\.wav\.' && fail "a temporary was left: $(ls -A)"
# A leftover temporary of an ended writer goes with the next write to its
# name; the user's files that look like one stay.
: > .out.wav.fxtmp-Ab12Cd
: > out.wav.backup
: > .out.wav.fxtmp-Ab12Cd.keep
"${TOOL[@]}" audio --stream s.stream --blocks 8 -o out.wav || fail "audio beside a leftover"
[ -e .out.wav.fxtmp-Ab12Cd ] && fail "the leftover temporary stayed"
[ -e out.wav.backup ] && [ -e .out.wav.fxtmp-Ab12Cd.keep ] || fail "a file of the user's went: $(ls -A)"
rm out.wav.backup .out.wav.fxtmp-Ab12Cd.keep

# A FIFO is written in place, never replaced: on Windows a COM port that the
# wine prefix maps to the FIFO (a device name, which no file replaces).
mkfifo pipe
target=pipe
if [ "${TOOL[0]##*/}" = wine ] && [ -n "${WINEPREFIX:-}" ]; then
  port=com$((100 + RANDOM % 100))
  ln -s "$DIR/pipe" "$WINEPREFIX/dosdevices/$port" || fail "cannot map $port"
  trap 'rm -f "$WINEPREFIX/dosdevices/$port"; rm -rf "$DIR"' EXIT
  target="\\\\.\\${port^^}"
fi
timeout 120 cat pipe > got.wav & reader=$!
"${TOOL[@]}" audio --stream s.stream --blocks 8 -o "$target" || fail "audio into $target"
wait $reader || fail "the FIFO's reader got nothing"
cmp -s got.wav out.wav || fail "$target did not get the WAV's bytes"
[ -p pipe ] || fail "the FIFO was replaced"
# A character device made here with the null device's numbers (as root):
# still that device afterwards.
if [ "$(id -u)" = 0 ] && [ "${TOOL[0]##*/}" != wine ] && mknod null c 1 3 2>/dev/null; then
  "${TOOL[@]}" audio --stream s.stream --blocks 8 -o null || fail "audio into a character device"
  [ -c null ] || fail "the character device was replaced"
  rm null
fi
ls -A | grep -q fxtmp && fail "a temporary was left: $(ls -A)"
rm pipe got.wav

# Text output that cannot be written is a failure with the reason. /dev/full
# is opened by the shell for writing, as any redirection opens it: nothing
# can replace it.
if [ -w /dev/full ]; then
  for cmd in "dump s.stream" "trace --stream s.stream --passes 6" "profile --stream s.stream --seconds 0.1"; do
    read -r -a args <<<"$cmd"
    out=$("${TOOL[@]}" "${args[@]}" 2>&1 >/dev/full) && fail "$cmd > /dev/full exited 0"
    echo "$out" | grep -q "standard output: " || fail "$cmd > /dev/full says: $out"
  done
fi
echo "outputs replaced: asm, extract, audio, stems, profile, dump$([ -z "${FX_NO_VIDEO:-}" ] && echo ", video")"
exit 0
