#!/bin/bash
# The committed project text is the one the song script writes.
set -u
SRC=$2
python3 "$SRC/project/make_song.py" --check || { echo "FAIL: project/fx.fxp is stale"; exit 1; }
