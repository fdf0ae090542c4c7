#!/usr/bin/env bash
# ctest-run-serial
# The authoring player in a virtual X display with llvmpipe and SDL's dummy
# audio: fx --window 480x270 --from 75 --loop 75:80 --verbose project/fx.fxp
# opens a 480x270 window whose title shows the status, plays frames 4500 to
# 4799 again and again (the once-a-second lines say which), pauses on Space
# (the title says so), and ends with the Escape key's code (27).
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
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
fail() { echo "smoke_player: $*"; [ -f "$work/fx.log" ] && tail -n 30 "$work/fx.log"; exit 1; }

for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
Xvfb -displayfd 3 -screen 0 1280x720x24 -br -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe

"$fx" --window 480x270 --from 75 --loop 75:80 --verbose "$source_dir/project/fx.fxp" >"$work/fx.log" 2>&1 &
fx_pid=$!

# The status title ("fx  75.00 s  f4500  music N%") once the seek is done.
window=""
deadline=$((SECONDS + 600))
while [ $SECONDS -lt $deadline ]; do
  kill -0 "$fx_pid" 2>/dev/null || fail "fx ended early"
  window=$(xdotool search --name '^fx  [0-9.]+ s  f[0-9]+' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || fail "no status title (titles: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' ' '))"
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')
[ "$geometry" = "480x270" ] || fail "the window is $geometry, expected 480x270"

# A restart: a status line's frame lower than the one before it, and every
# frame inside the loop.
restarted=""
deadline=$((SECONDS + 300))
while [ $SECONDS -lt $deadline ]; do
  kill -0 "$fx_pid" 2>/dev/null || fail "fx ended while playing"
  if awk '/^fx: f/ { f = substr($2, 2) + 0; if (f < 4500 || f > 4799) { bad = 1 } if (seen && f < last) back = 1; last = f; seen = 1 }
          END { exit !(back && !bad) }' "$work/fx.log"; then restarted=1; break; fi
  if awk '/^fx: f/ { f = substr($2, 2) + 0; if (f < 4500 || f > 4799) bad = 1 } END { exit !bad }' "$work/fx.log"; then
    fail "a frame outside the loop 4500..4799"
  fi
  sleep 1
done
[ -n "$restarted" ] || fail "the loop did not restart"

xdotool windowfocus --sync "$window" key space
paused=""
for _ in $(seq 1 60); do
  name=$(xdotool getwindowname "$window")
  [[ "$name" == *paused* ]] && { paused=1; break; }
  sleep 0.5
done
[ -n "$paused" ] || fail "Space did not pause (title: $name)"
xdotool windowfocus --sync "$window" key space

xdotool windowfocus --sync "$window" key Escape
deadline=$((SECONDS + 120))
while kill -0 "$fx_pid" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "fx did not end after Escape"
  sleep 0.2
done
set +e
wait "$fx_pid"
code=$?
set -e
fx_pid=""
[ "$code" -eq 27 ] || fail "exit code after Escape is $code, expected 27"
echo "smoke_player: 480x270 window, status title, loop restarted inside 4500..4799, Space paused, Escape (27)"
