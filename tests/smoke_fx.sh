#!/usr/bin/env bash
# ctest-run-serial
# The player in a virtual X display with Mesa's llvmpipe and SDL's dummy
# audio: the one-time pass ends with "Precalcing 100%" in the title, the
# screen then shows a picture, Escape ends the program with the code of the
# last message (the Escape key's own WM_KEYDOWN/WM_KEYUP, 0x1B); in a second
# run the music is heard, and a termination request (SDL_QUIT, taken as a
# window close) ends the program with 0.
set -euo pipefail
build=$(realpath "$1")
fx="$build/fx"
work=$(mktemp -d)
xvfb_pid=""
fx_pid=""
cleanup() {
  [ -n "$fx_pid" ] && kill "$fx_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "smoke_fx: $*"; [ -f "$work/fx.log" ] && cat "$work/fx.log"; exit 1; }

for tool in Xvfb xdotool xprop import convert; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# A display number of Xvfb's own choosing, written to fd 3 once it listens;
# a black root, so that only the player can light the screen up.
Xvfb -displayfd 3 -screen 0 1280x720x24 -br -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe

start_fx() {
  "$fx" >"$work/fx.log" 2>&1 &
  fx_pid=$!
}
# Waits for the window whose title is exactly "Precalcing 100%".
wait_for_title() {
  local deadline=$((SECONDS + 600))
  while [ $SECONDS -lt $deadline ]; do
    kill -0 "$fx_pid" 2>/dev/null || fail "fx ended before the one-time pass finished"
    window=$(xdotool search --name '^Precalcing 100%$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && return 0
    sleep 0.5
  done
  fail "no window titled \"Precalcing 100%\" (titles: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' ' '))"
}
# Waits up to $1 seconds for fx to end; sets `code`.
wait_for_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$fx_pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "fx did not end within $1 s"
    sleep 0.2
  done
  set +e
  wait "$fx_pid"
  code=$?
  set -e
  fx_pid=""
}

start_fx
wait_for_title
class=$(xprop -id "$window" WM_CLASS)
[[ "$class" == *'"fx", "fx"'* ]] || fail "window class is not fx: $class"

# The first picture follows the music start's four priming passes, which
# draw like any pass: on llvmpipe that takes a few seconds.
lit=""
for _ in $(seq 1 60); do
  sleep 2
  import -window root "$work/screen.png"
  brightest=$(convert "$work/screen.png" -colorspace gray -format '%[fx:maxima]' info:)
  if awk -v b="$brightest" 'BEGIN { exit !(b > 0.02) }'; then lit=1; break; fi
done
[ -n "$lit" ] || fail "the screen stayed black (brightest $brightest)"

xdotool windowfocus --sync "$window" key Escape
wait_for_exit 60
[ "$code" -eq 27 ] || fail "exit code after Escape is $code, expected 27"

# Second run, with SDL's disk driver writing what the device plays: the
# blocks that the passes write after the music start must be heard, not only
# the four primed ones (67 ms). Count the 100 ms stretches with sound in them.
heard_windows() {
  od -An -v -td2 -w4 "$work/audio.raw" 2>/dev/null |
    awk '$1 != 0 || $2 != 0 { w[int((NR - 1) / 4410)] = 1 } END { n = 0; for (k in w) n++; print n }'
}
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
start_fx
wait_for_title
heard=0
for _ in $(seq 1 45); do
  sleep 2
  heard=$(heard_windows)
  [ "$heard" -ge 8 ] && break
done
[ "$heard" -ge 8 ] || fail "the music is not heard: sound in only $heard stretches of 100 ms"
kill -TERM "$fx_pid"
wait_for_exit 60
[ "$code" -eq 0 ] || fail "exit code after a close request is $code, expected 0"

echo "smoke_fx: title, picture, Escape (27), music ($heard stretches) and close (0) as expected"
