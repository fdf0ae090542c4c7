#!/bin/bash
# Every file fxtool writes, written twice to the same names: the second run
# replaces the first, leaves no temporary beside it, and a target that cannot
# be replaced (a folder of that name) fails with its name and is left as it
# was. FXTOOL may name another fxtool to run, e.g. "wine fxtool.exe";
# FX_NO_VIDEO=1 leaves out the video capture.
set -u
BUILD=$(cd "$1" && pwd)
read -r -a TOOL <<<"${FXTOOL:-$BUILD/fxtool}"
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$DIR"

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
BlockBegin name="precalc"
  Shader name="flat" source="float4 PS() : SV_Target { return float4(1, 0, 0, 1); }"
FXP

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
echo "$out" | grep -q "busy.wav: cannot write: " || fail "message lacks the name and reason: $out"
[ -d busy.wav/inside ] || fail "the folder in the way was changed"
out=$("${TOOL[@]}" asm song.fxp -o busy.wav 2>&1) && fail "asm onto a folder succeeded"
echo "$out" | grep -q "busy.wav: cannot write: " || fail "asm message lacks the name and reason: $out"
ls -A | grep -q '^busy\.wav\.' && fail "a temporary was left: $(ls -A)"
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
