#!/usr/bin/env bash
# ctest-run-serial
# The authoring player's overlay in a virtual X display with llvmpipe:
# fx --window 640x360 --from 75 project/fx.fxp, paused, shows the overlay
# over the frame; Tab hides it (the window then shows the frame alone,
# every pixel the overlay did not cover as it was) and shows it again.
# scripts/check-windows.sh runs it on fx.exe under wine: FX_PLAYER is then
# the command that starts it, FX_PLAYER_INPUT the input it is given.
set -euo pipefail
build=$(realpath "$1")
source_dir=$(realpath "$2")
fx=${FX_PLAYER:-$build/fx}
input=${FX_PLAYER_INPUT:-$source_dir/project/fx.fxp}
work=$(mktemp -d)
xvfb_pid=""
fx_pid=""
cleanup() {
  [ -n "$fx_pid" ] && kill "$fx_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${FX_KEEP_WORK:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "overlay_window: $*"; [ -f "$work/fx.log" ] && tail -n 30 "$work/fx.log"; exit 1; }

for tool in Xvfb xdotool import convert; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
Xvfb -displayfd 3 -screen 0 1280x720x24 -br -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe

$fx --window 640x360 --from 75 "$input" >"$work/fx.log" 2>&1 &
fx_pid=$!

window=""
deadline=$((SECONDS + 600))
while [ $SECONDS -lt $deadline ]; do
  kill -0 "$fx_pid" 2>/dev/null || fail "fx ended early"
  window=$(xdotool search --name '^fx  [0-9.]+ s  f[0-9]+' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || fail "no status title"

# Paused, the picture stands still and only the overlay changes.
xdotool windowfocus --sync "$window" key space
for _ in $(seq 1 60); do
  [[ "$(xdotool getwindowname "$window")" == *paused* ]] && break
  sleep 0.5
done
[[ "$(xdotool getwindowname "$window")" == *paused* ]] || fail "Space did not pause"

shot() {  # shot NAME: the window's pixels, once two looks a second apart agree
  local name=$1 i
  import -window "$window" "$work/$name.a.png"
  for i in $(seq 1 20); do
    sleep 1
    import -window "$window" "$work/$name.png"
    cmp -s <(convert "$work/$name.a.png" rgb:-) <(convert "$work/$name.png" rgb:-) && return 0
    mv "$work/$name.png" "$work/$name.a.png"
  done
  fail "the window's picture did not settle for $name"
}
# The box around every pixel that differs between two shots ("WxH+X+Y"),
# empty when none does.
changed() {
  convert "$work/$1.png" "$work/$2.png" -compose difference -composite -threshold 0 -format '%@' info: 2>/dev/null |
    awk -F'[x+]' '$1 > 0 && $2 > 0 { print }' 2>/dev/null
}

shot shown
xdotool windowfocus --sync "$window" key Tab
shot hidden
xdotool windowfocus --sync "$window" key Tab
shot again

box=$(changed shown hidden)
[ -n "$box" ] || fail "Tab changed nothing: no overlay was shown, or Tab did not hide it"
read -r w h x y < <(echo "$box" | awk -F'[x+]' '{ print $1, $2, $3, $4 }')
# The overlay runs along the bottom of the window, over its whole width
# (its last rows may cover black, where its dark background changes nothing).
[ "$x" -lt 10 ] && [ $((x + w)) -gt 630 ] && [ "$y" -gt 120 ] && [ $((y + h)) -gt 270 ] ||
  fail "the overlay's pixels span $box, not a band along the bottom"
lit=$(convert "$work/shown.png" -crop "$box" -colorspace Gray -threshold 60% -format '%[fx:mean*w*h]' info:)
[ "${lit%.*}" -gt 20 ] || fail "no text in the overlay's box $box ($lit bright pixels)"
[ -z "$(changed shown again)" ] || fail "the overlay shown again differs from the first time: $(changed shown again)"

# A click on the timeline goes to the moment under it and stays paused:
# the strip starts right of the lanes' names (8 + 160 pixels in a window
# 640 wide) and spans 464 pixels from frame 0, so a click a quarter of the
# way along lands at a third of the frame of a click three quarters along.
frame_after_click() {  # frame_after_click X: the frame the title shows after a click at X
  local before title i
  before=$(xdotool getwindowname "$window")
  xdotool mousemove --window "$window" "$1" $((y + h / 2)) click 1
  for i in $(seq 1 120); do
    title=$(xdotool getwindowname "$window")
    [ "$title" != "$before" ] && [[ "$title" == *paused* ]] && [[ "$title" != *seeking* ]] && break
    sleep 0.5
  done
  [[ "$title" == *paused* ]] || fail "a click on the timeline did not leave the player paused: $title"
  [[ "$title" =~ \ f([0-9]+) ]] || fail "no frame in the title: $title"
  echo "${BASH_REMATCH[1]}"
}
quarter=$(frame_after_click $((168 + 116)))
three_quarters=$(frame_after_click $((168 + 348)))
[ "$quarter" -gt 0 ] && [ $((three_quarters - 3 * quarter)) -le 60 ] && [ $((3 * quarter - three_quarters)) -le 60 ] ||
  fail "clicks at a quarter and three quarters of the timeline went to frames $quarter and $three_quarters"

xdotool windowfocus --sync "$window" key Escape
deadline=$((SECONDS + 120))
while kill -0 "$fx_pid" 2>/dev/null; do
  [ $SECONDS -lt $deadline ] || fail "fx did not end after Escape"
  sleep 0.2
done
fx_pid=""
echo "overlay_window: the overlay in $box, hidden and shown again by Tab; clicks on the timeline to frames $quarter and $three_quarters"
