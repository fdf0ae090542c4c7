#!/usr/bin/env bash
# fx.exe from start to Escape on the current (virtual) display: the window
# appears, the one-time pass reports its progress in the title, Escape ends
# the program with the wParam of the last message retrieved. Run by
# scripts/check-windows.sh under xvfb-run and wine; prints what it saw.
#
# fx.exe writes the code it ends with to the file that FX_EXIT_REPORT names,
# just before it ends the process. The verdict rests on that report: wine's
# own teardown of the process comes after it and is only described. No
# report means fx.exe never reached its exit, whatever the process status.
set -u
EXE=$1
REPORT=$(mktemp)
trap 'rm -f "$REPORT"' EXIT
rm -f "$REPORT"
# Wine's drive Z: is the Unix root.
FX_EXIT_REPORT="Z:${REPORT//\//\\}" wine "$EXE" >/dev/null 2>&1 &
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
status=$?
reported=$(sed -n 's/^exit \(-\?[0-9]\+\)$/\1/p' "$REPORT" 2>/dev/null | head -1)
if [ -z "$reported" ]; then
  echo "title '$title', Escape, then the process ended with $status before fx.exe reached its exit"
  exit 1
fi
verdict="title '$title', Escape, exit code $reported"
[ "$status" -ne "$reported" ] && verdict+=" (wine's teardown then ended the process with $status)"
echo "$verdict"
# The exit code is the wParam of the last message retrieved: 0, or 27 (the
# Escape key's own) when its key-down message was pumped before the loop saw
# the key held down, as happens on a loaded machine.
[ "$reported" -eq 0 ] || [ "$reported" -eq 27 ]
