#!/usr/bin/env bash
# fx.exe from start to Escape on the current (virtual) display: the window
# appears, the one-time pass reports its progress in the title, Escape ends
# the program with exit code 0. Run by scripts/check-windows.sh under
# xvfb-run and wine; prints what it saw.
set -u
EXE=$1
wine "$EXE" >/dev/null 2>&1 &
pid=$!
title=""
for _ in $(seq 1 120); do
  title=$(xdotool search --name '^Precalcing 100%$' getwindowname 2>/dev/null | head -1)
  [ -n "$title" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
if [ -z "$title" ]; then
  echo "no window titled 'Precalcing 100%' (windows: $(xdotool search --name . getwindowname %@ 2>/dev/null | tr '\n' ',' ))"
  kill "$pid" 2>/dev/null
  exit 1
fi
sleep 2
kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "fx.exe ended by itself (exit code $?)"; exit 1; }
xdotool key Escape
for _ in $(seq 1 40); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$pid" 2>/dev/null; then
  echo "fx.exe still runs 20 s after Escape"
  kill "$pid"
  exit 1
fi
wait "$pid"
code=$?
echo "title '$title', Escape, exit code $code"
[ "$code" -eq 0 ]
