#!/bin/bash
# fx from the command line, where it ends before playing: a table of
# command lines, each with its exit code, the stream it speaks on and what
# it says. --help prints the usage and the keys; an input with nothing to
# play and a quote left open are refused, naming the place; with arguments
# and no display, fx says why it cannot play, where the bare presentation
# ends quietly with 0.
set -u
BUILD=$1
TOOL=$BUILD/fxtool
FX=$BUILD/fx
[ -x "$FX" ] || { echo "ok (no fx in this build)"; exit 0; }
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$DIR" || exit 1

"$TOOL" dump > s.fxp || fail "dump"
: > empty.fxp
printf '# a comment\n\n   # and another, indented\n' > comments.fxp
printf 'unterminated\n' > bare.fxp
printf 'ProjectHeader\n    Channel name="kick volume=150\n      Pattern steps=1\n    Channel name="snare" volume=1\n' > open.fxp
printf 'BlockBegin name="precalc\n  Shader name="test" source=@shaders/test.hlsl\n' > open2.fxp
printf 'ProjectHeader\n  Shader name="a\n' > open3.fxp
: > empty.stream
printf '\0' > end.stream

# No display: DISPLAY unset and SDL held to its X11 driver, so that no
# other video driver (Wayland, KMS) can open a window here.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11)

# code | stdout or stderr | text said (fixed string; "-" for none) | command
cases=(
  "0|stdout|usage: fx [PROJECT.fxp|$FX --help"
  "0|stdout|  , .           one frame back and forth while paused|$FX -h"
  "0|stdout|  Left, Right   5 s back and forth|$FX --from 75 --help"
  "2|stderr|fx: unknown option --helpme|$FX --helpme"
  "1|stderr|empty.fxp: the project text holds no records|$FX empty.fxp"
  "1|stderr|comments.fxp: the project text holds no records|$FX --watch comments.fxp"
  "1|stderr|bare.fxp: the project text holds no records|$FX bare.fxp"
  "1|stderr|end.stream: the stream holds no records|$FX end.stream"
  "1|stderr|empty.stream: offset 0x000000: the stream is empty|$FX empty.stream"
  "1|stderr|open.fxp:2:18: unterminated quote|$FX open.fxp"
  "1|stderr|open2.fxp:1:17: unterminated quote|$FX open2.fxp"
  "1|stderr|open3.fxp:2:15: unterminated quote|$FX open3.fxp"
  "1|stderr|fx: no window could be made: SDL video: |${nodisplay[*]} $FX --window 320x180 s.fxp"
  "1|stderr|; without a display, make a video with fxtool video|${nodisplay[*]} $FX --from 3 s.fxp"
  "0|stderr|-|${nodisplay[*]} $FX"
)
for c in "${cases[@]}"; do
  IFS='|' read -r code stream said cmd <<< "$c"
  # shellcheck disable=SC2086  # the command is split into its words
  timeout 60 $cmd > out 2> err
  rc=$?
  [ $rc -eq 124 ] && fail "$cmd did not end"
  [ $rc -eq "$code" ] || fail "$cmd: exit code $rc, expected $code (said: $(cat out err))"
  if [ "$said" = "-" ]; then
    grep -q "^fx: " out err && fail "$cmd said: $(cat out err)"
  else
    if [ "$stream" = stdout ]; then got=out; other=err; else got=err; other=out; fi
    grep -qF -- "$said" $got || fail "$cmd: $stream says: $(cat $got) (wanted: $said)"
    # The help alone goes to standard output; an error leaves it empty.
    [ "$stream" = stdout ] && [ -s $other ] && fail "$cmd: also on standard error: $(cat $other)"
    [ "$stream" = stderr ] && [ -s $other ] && fail "$cmd: also on standard output: $(cat $other)"
  fi
done

# The help names every key the player takes.
"$FX" --help > help || fail "--help"
for key in Space Left Right Home Escape ", ." Tab F1; do
  grep -qF -- "$key" help || fail "the help does not name $key"
done
echo "ok"
