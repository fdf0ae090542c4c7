#!/bin/bash
# Stopped and killed runs. SIGINT and SIGTERM of fxtool audio and of fxtool
# video --mp4 (one process and four) remove the run's temporary files and
# work folder, say one line of their own and end with 128 + the signal;
# what a SIGKILL leaves is never under the output's name, and the next run
# removes it once the killed run's processes have ended, but never the work
# folder of a run still going.
set -u
BUILD=$(cd "$1" && pwd)
HERE=$(cd "$(dirname "$0")" && pwd)
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
holder=
trap '[ -n "$holder" ] && kill $holder; rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$DIR"
command -v ffmpeg >ffmpeg.path || fail "ffmpeg is not installed (scripts/install-deps.sh installs it)"

# The one small song these tests share.
cp "$HERE/fixtures/flat_song.fxp" song.fxp
"$TOOL" asm song.fxp -o s.stream || fail "asm"

# stop SIGNAL GLOB SECONDS COMMAND...: runs COMMAND (SIGINT and SIGTERM at
# their defaults, as from a terminal, not ignored as for a background job),
# sends SIGNAL once a file matches GLOB or SECONDS have passed, and prints
# its exit status and whether GLOB matched; its stderr goes to stop.err.
stop() {
    python3 - "$@" <<'PY'
import glob, os, signal, subprocess, sys, time
sig, pattern, seconds, cmd = getattr(signal, sys.argv[1]), sys.argv[2], float(sys.argv[3]), sys.argv[4:]
def defaults():
    for s in (signal.SIGINT, signal.SIGTERM):
        signal.signal(s, signal.SIG_DFL)
with open("stop.err", "wb") as err:
    p = subprocess.Popen(cmd, stderr=err, preexec_fn=defaults)
    start = time.monotonic()
    seen = False
    while p.poll() is None and time.monotonic() - start < seconds:
        seen = bool(pattern) and bool(glob.glob(pattern))
        if seen:
            break
        time.sleep(0.001)
    if p.poll() is None:
        os.kill(p.pid, sig)
    try:
        rc = p.wait(timeout=60)
    except subprocess.TimeoutExpired:
        p.kill()
        rc = "hung"
print(rc if isinstance(rc, str) or rc >= 0 else 128 - rc, "seen" if seen else "unseen")
PY
}

# expect_stop SIGNAL NUMBER PROGRAM FOLDER GLOB SECONDS COMMAND...: the stop
# ends the run with 128 + NUMBER and the one line last, on a line of its
# own, and FOLDER holds nothing. Sets seen to whether GLOB matched.
seen=
expect_stop() {
    local sig=$1 num=$2 program=$3 folder=$4 pattern=$5 seconds=$6
    shift 6
    local result
    result=$(stop "$sig" "$pattern" "$seconds" "$@")
    seen=${result#* }
    [ "${result% *}" = $((128 + num)) ] || fail "$sig of '$*' ended with '$result': $(tail -c 300 stop.err)"
    tail -n 1 stop.err | grep -qx "$program: stopped by $sig\(; its temporary files were removed\)\?" ||
        fail "$sig of '$*': the last line is not the stop's own: $(tail -c 200 stop.err | od -c | tail -6)"
    [ "$(tr '\r' '\n' < stop.err | grep -cv '^\[[#.]*\] \|^[0-9]*/[0-9]* \(frames\|blocks\)\|^$')" = 1 ] ||
        fail "$sig of '$*' said more than one line: $(tr '\r' '\n' < stop.err | grep -v '^\[[#.]*\] \|^[0-9]*/[0-9]* \(frames\|blocks\)\|^$')"
    [ -z "$(ls -A "$folder")" ] || fail "$sig of '$*' left $(ls -A "$folder")"
}

# audio: signalled once the WAV's temporary exists (the render of the
# embedded project's 600 s takes seconds; the write, the last of it, a few
# milliseconds), and in the render.
mkdir a
expect_stop SIGINT 2 "fxtool audio" a 'a/.big.wav.fxtmp-??????' 60 "$TOOL" audio --seconds 600 -o a/big.wav
[ "$seen" = seen ] || echo "note: the WAV's temporary was not seen before the stop"
expect_stop SIGTERM 15 "fxtool audio" a '' 0.5 "$TOOL" audio --seconds 600 -o a/big.wav

# video --mp4 in one process and in four, stopped while the frames render
# into the work folder, and in four once they are joined (ffmpeg then runs
# the join: the stop still reaches fxtool, which kills it).
mkdir v
VIDEO=("$TOOL" video --stream s.stream --size 32x18)
for sig in SIGINT:2 SIGTERM:15; do
    expect_stop "${sig%:*}" "${sig#*:}" "fxtool video" v 'v/.out.mp4.parts-*/part.mp4' 30 \
        "${VIDEO[@]}" --frames 0:30000 --jobs 1 --mp4 v/out.mp4
    [ "$seen" = seen ] || fail "no part.mp4 before the stop"
    expect_stop "${sig%:*}" "${sig#*:}" "fxtool video" v 'v/.out.mp4.parts-*/part_*.mp4' 30 \
        "${VIDEO[@]}" --frames 0:30000 --jobs 4 --mp4 v/out.mp4
    [ "$seen" = seen ] || fail "no part_*.mp4 before the stop"
done
expect_stop SIGINT 2 "fxtool video" v 'v/.out.mp4.parts-*/joined.mp4' 60 \
    "${VIDEO[@]}" --frames 0:20000 --jobs 4 --mp4 v/out.mp4
[ "$seen" = seen ] || echo "note: the join was not seen before the stop"

# SIGKILL of four processes: the work folder, nothing under out.mp4; once
# the parts have followed the run, the next run removes it.
r=$(stop SIGKILL 'v/.out.mp4.parts-*/part_*.mp4' 30 "${VIDEO[@]}" --frames 0:30000 --jobs 4 --mp4 v/out.mp4)
[ "${r% *}" = 137 ] || fail "SIGKILL: $r"
[ -e v/out.mp4 ] && fail "a killed run left v/out.mp4"
left=$(ls -d v/.out.mp4.parts-*) || fail "SIGKILL left no work folder to sweep"
for _ in $(seq 100); do flock -n "$left" true && break; sleep 0.1; done
flock -n "$left" true || fail "the parts outlived the killed run"
"${VIDEO[@]}" --frames 0:3 --jobs 2 --mp4 v/out.mp4 2>>runs.err || fail "the run after SIGKILL"
[ "$(ls -A v)" = out.mp4 ] || fail "the run after SIGKILL left $(ls -A v)"
rm v/out.mp4

# The parts and their encoders hold the lock too (a killed run's folder
# stays in use until they have ended): each has the work folder open.
"${VIDEO[@]}" --frames 0:30000 --jobs 2 --mp4 v/out.mp4 2>>runs.err &
run=$!
for _ in $(seq 500); do [ "$(ls v/.out.mp4.parts-*/part_*.mp4 2>&1 | grep -c "part_.*mp4$")" = 2 ] && break; sleep 0.01; done
folder=$(cd v/.out.mp4.parts-* && pwd) || fail "no work folder of the run"
parts=$(pgrep -P $run)
[ "$(echo $parts | wc -w)" = 2 ] || fail "the run has not two parts: $parts"
for pid in $parts $(for p in $parts; do pgrep -P $p; done); do
    for fd in /proc/$pid/fd/*; do [ "$(readlink "$fd")" = "$folder" ] && continue 2; done
    fail "process $pid ($(tr '\0' ' ' < /proc/$pid/cmdline | cut -c1-60)) does not hold the work folder"
done
kill -TERM $run
wait $run
[ $? = 143 ] || fail "SIGTERM of the run in the background"
[ -z "$(ls -A v)" ] || fail "the run in the background left $(ls -A v)"

# A work folder locked by a process (its run still going) stays with its
# files; a leftover beside it (unlocked) is removed, and folders of other
# names are not touched. Once the lock is let go, the next run removes it.
mkdir -p v/.out.mp4.parts-Held01 v/.out.mp4.parts-Left01 v/.out.mp4.parts-Short v/.other.mp4.parts-Left02
touch v/.out.mp4.parts-Held01/part.mp4 v/.out.mp4.parts-Left01/part.mp4
python3 -c '
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY)
fcntl.flock(fd, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
time.sleep(120)' v/.out.mp4.parts-Held01 held &
holder=$!
for _ in $(seq 100); do [ -e held ] && break; sleep 0.05; done
[ -e held ] || fail "the helper did not take the lock"
"${VIDEO[@]}" --frames 0:3 --jobs 1 --mp4 v/out.mp4 2>>runs.err || fail "a run beside a held folder"
[ "$(ls -A v | tr '\n' ' ')" = ".other.mp4.parts-Left02 .out.mp4.parts-Held01 .out.mp4.parts-Short out.mp4 " ] ||
    fail "the sweep beside a held folder left $(ls -A v | tr '\n' ' ')"
[ -e v/.out.mp4.parts-Held01/part.mp4 ] || fail "the held folder lost its file"
kill $holder
wait $holder 2>>runs.err
holder=
"${VIDEO[@]}" --frames 0:3 --jobs 1 --mp4 v/out.mp4 2>>runs.err || fail "a run after the lock was let go"
[ -e v/.out.mp4.parts-Held01 ] && fail "a folder whose lock was let go was not removed"

# --mp4 or --wav naming a folder (or a pipe): refused before the first frame.
mkdir -p busy.mp4 frames
mkfifo pipe.mp4
for out in "--mp4 busy.mp4" "--mp4 busy.mp4/" "--wav busy.mp4" "--mp4 pipe.mp4"; do
    read -r -a args <<<"$out"
    msg=$(timeout 20 "${VIDEO[@]}" --frames 0:100 "${args[@]}" -o frames 2>&1)
    rc=$?
    [ $rc = 1 ] || fail "'$out' exited $rc: $msg"
    echo "$msg" | grep -q "${args[1]}: .*nothing rendered" || fail "'$out' says: $msg"
    [ -z "$(ls -A frames)" ] || fail "'$out' rendered $(ls frames | head -3)"
done
echo "ok"
