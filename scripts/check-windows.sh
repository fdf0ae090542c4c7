#!/usr/bin/env bash
# The Windows build's checks (CI runs them after the Linux tests, as root):
#  1. cross-build fx.exe, fxtool.exe, fx_tests.exe and shadercheck.exe;
#  2. under Debian 12's wine: the Windows test binary, fx.exe from start to
#     Escape on a virtual display, fxtool.exe video in its one process (the
#     options it refuses refused), and fxtool.exe audio
#     on the embedded project (30 s) and on small test songs, each WAV
#     compared with the Linux build's: identical bytes, or differences of at
#     most 1 LSB (below -90 dBFS), which are reported; the same for the
#     stems of audio --stems, and a run of profile;
#  3. every shipped shader text through Direct3D's compiler (D3DCompile
#     under Debian 13's wine 10, in the chroot of scripts/trixie-chroot.sh),
#     and there fx.exe's overlay on a virtual display, hidden and shown
#     again by Tab.
# Needs the Linux build in build/ (scripts/build.sh). No display is used
# (only virtual ones).
# Starts from nothing each time: a new wine prefix, the Windows build and the
# Debian 13 chroot made when missing. Steps that reach outside (apt-get,
# debootstrap, wineboot) are tried twice before the check names them as
# failed. Each step prints its time; every time limit is at least three
# times what the step takes on a 2-core machine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=build-windows
HOST=build
WORK=$ROOT/$OUT/check
passed=0
failed=0
started=$SECONDS
pass() { echo "windows check passed: $* [$((SECONDS - started)) s]"; passed=$((passed + 1)); started=$SECONDS; }
fail() { echo "windows check FAILED: $* [$((SECONDS - started)) s]"; failed=$((failed + 1)); started=$SECONDS; }
# retry NAME CMD...: runs CMD, and once more if it fails; false (with NAME
# said) when both fail.
retry() {
  local name=$1; shift
  "$@" && return 0
  echo "check-windows: $name failed; trying once more" >&2
  "$@" && return 0
  echo "check-windows: $name failed twice" >&2
  return 1
}

# --- what the checks need --------------------------------------------------
PACKAGES=(mingw-w64 wine wine64 googletest debootstrap xvfb xauth xdotool imagemagick libgl1-mesa-dri)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  retry "apt-get update" timeout 600 $SUDO apt-get update -q || exit 1
  retry "apt-get install ${missing[*]}" timeout 1800 $SUDO apt-get install -y -q --no-install-recommends \
    "${missing[@]}" || exit 1
fi

# --- 1. cross-build --------------------------------------------------------
[ -f "$HOST/CMakeCache.txt" ] || { echo "check-windows: build the Linux programs first (scripts/build.sh)" >&2; exit 1; }
# The Linux fxtool renders the reference WAVs from the same stream.
cmake --build "$HOST" --target fxtool -j"${FX_JOBS:-$(nproc)}" >/dev/null
mkdir -p "$OUT"
FX_JOBS="${FX_JOBS:-$(nproc)}" scripts/build-windows.sh >"$ROOT/$OUT/build.log" 2>&1 || {
  tail -40 "$ROOT/$OUT/build.log"; echo "check-windows: the cross-build failed" >&2; exit 1; }
pass "cross-build"

# --- 2. Debian 12's wine ---------------------------------------------------
unset DISPLAY WAYLAND_DISPLAY
export WINEPREFIX=$ROOT/$OUT/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
rm -rf "$WINEPREFIX" "$WORK"
mkdir -p "$WORK"
# A wineboot cut short leaves a prefix half made: the second try starts anew.
fresh_prefix() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  timeout 300 wine wineboot -i >/dev/null 2>&1 && timeout 120 wineserver -w
}
retry "wineboot (making the wine prefix)" fresh_prefix || exit 1
pass "a new wine prefix"
timeout 120 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
# A crash becomes an exit code, not a debugger waiting for input.
timeout 120 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /t REG_SZ /d 0 /f \
  >/dev/null 2>&1 || true

# The window and Direct3D tests need a display: a virtual one. Wine picks
# its display when its server starts, so the one left by the set-up goes.
# XAudio2's test needs an output: ALSA's null device, through a home of its
# own.
wineserver -k >/dev/null 2>&1 || true
mkdir -p "$WORK/home"
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$WORK/home/.asoundrc"
if HOME=$WORK/home timeout 1200 xvfb-run -a -s "-screen 0 1280x720x24" wine "$OUT/fx_tests.exe" --gtest_brief=1 \
    >"$WORK/fx_tests.log" 2>&1; then
  pass "fx_tests.exe ($(grep -o '[0-9]* tests\? from [0-9]* test suites\? ran' "$WORK/fx_tests.log" | head -1))"
else
  cat "$WORK/fx_tests.log"
  fail "fx_tests.exe"
fi

wineserver -k >/dev/null 2>&1 || true

# The player from start to Escape (wine 8's compiler refuses the shipped
# shaders, so nothing worth seeing is drawn: only start-up, the one-time
# pass, the main loop and the exit are checked).
if verdict=$(HOME=$WORK/home timeout 300 xvfb-run -a -s "-screen 0 1280x720x24" \
    tools/windows/fx_smoke.sh "$OUT/fx.exe" 2>/dev/null); then
  pass "fx.exe: $verdict"
else
  fail "fx.exe: $verdict"
fi
wineserver -k >/dev/null 2>&1 || true

# Every output of fxtool.exe written twice to the same names (the C
# runtime's rename refuses an existing target; the tools must not), a
# folder in the way refused, a leftover temporary swept, and a device name
# written in place (a COM port the test maps, in this prefix, to a FIFO of
# its own).
if out=$(HOME=$WORK/home timeout 600 xvfb-run -a -s "-screen 0 1280x720x24" \
    env FXTOOL="wine $ROOT/$OUT/fxtool.exe" bash tests/outputs_cli.sh "$HOST" 2>"$WORK/outputs.log"); then
  pass "fxtool.exe: $out"
else
  echo "$out"
  tail -20 "$WORK/outputs.log"
  fail "fxtool.exe: an output written twice"
fi
wineserver -k >/dev/null 2>&1 || true

# fxtool.exe video renders in its one process: --jobs 1 gives the frames it
# gives without --jobs; --jobs above 1, --mp4 and --join are refused, each
# with a message, before anything is rendered.
video_one_process() {
  local dir=$WORK/video out
  rm -rf "$dir"
  mkdir -p "$dir"
  printf '%s\n' 'ProjectHeader' '  LoopStart' 'TimelineEnd' 'BlockBegin name="precalc"' \
    '  Shader name="flat" source="float4 PS() : SV_Target { return float4(1, 0, 0, 1); }"' >"$dir/flat.fxp"
  "$HOST/fxtool" asm "$dir/flat.fxp" -o "$dir/flat.stream" || { echo "asm of the test stream failed"; return 1; }
  local args=(video --stream "$dir/flat.stream" --frames 0:2 --size 32x18)
  local name extra
  for name in default one; do
    extra=()
    [ "$name" = one ] && extra=(--jobs 1)
    HOME=$WORK/home timeout 600 xvfb-run -a -s "-screen 0 1280x720x24" wine "$OUT/fxtool.exe" "${args[@]}" \
      "${extra[@]}" -o "$dir/$name" >/dev/null 2>"$dir/err" || { cat "$dir/err"; echo "fxtool.exe video failed"; return 1; }
  done
  for f in frame_00000.png frame_00001.png; do
    cmp -s "$dir/default/$f" "$dir/one/$f" || { echo "$f: --jobs 1 and no --jobs differ"; return 1; }
  done
  refused() {  # refused PATTERN ARGS...
    local pattern=$1; shift
    if out=$(timeout 300 wine "$OUT/fxtool.exe" "${args[@]}" "$@" 2>&1); then
      echo "not refused: $*"; return 1
    fi
    echo "$out" | grep -q -- "$pattern" || { echo "message for '$*' lacks '$pattern': $out"; return 1; }
  }
  refused "--jobs above 1 is not available in fxtool.exe" --jobs 2 -o "$dir/jobs" || return 1
  refused "--mp4 is not available in fxtool.exe" --mp4 "$dir/v.mp4" -o "$dir/mp4" || return 1
  refused "--join is not available in fxtool.exe" --mp4 "$dir/j.mp4" --join "$dir/v.mp4" || return 1
  [ ! -e "$dir/jobs" ] && [ ! -e "$dir/mp4" ] && [ ! -e "$dir/v.mp4" ] && [ ! -e "$dir/j.mp4" ] ||
    { echo "a refused command wrote something: $(ls "$dir")"; return 1; }
  echo "--jobs 1 frames as without it; --jobs 2, --mp4, --join refused"
}
if verdict=$(video_one_process); then
  pass "fxtool.exe video: $verdict"
else
  echo "$verdict" | tail -20
  fail "fxtool.exe video in one process"
fi
wineserver -k >/dev/null 2>&1 || true

# Sample-by-sample comparison of two 16-bit WAVs of the same size.
compare_wav() {
  local name=$1 linux=$2 windows=$3
  if [ ! -f "$windows" ]; then fail "$name: fxtool.exe wrote no WAV"; return; fi
  if [ "$(stat -c %s "$linux")" != "$(stat -c %s "$windows")" ]; then
    fail "$name: sizes differ ($(stat -c %s "$linux") and $(stat -c %s "$windows") bytes)"; return
  fi
  if cmp -s "$linux" "$windows"; then pass "$name: identical bytes"; return; fi
  local verdict
  verdict=$(paste <(od -An -v -j44 -td2 -w2 "$linux") <(od -An -v -j44 -td2 -w2 "$windows") | awk '
    { d = $1 - $2; if (d < 0) d = -d; if (d > 0) { n++; if (d > m) m = d } }
    END {
      db = m > 0 ? 20 * log(m / 32768) / log(10) : -1000
      printf "%d of %d samples differ, at most by %d (%.1f dBFS)", n, NR, m, db
      exit (m > 1)
    }') && pass "$name: $verdict" || fail "$name: $verdict"
}

render() {  # name seconds stream-or-empty
  local name=$1 seconds=$2 stream=${3:-}
  local args=(audio --seconds "$seconds")
  [ -n "$stream" ] && args+=(--stream "$stream")
  "$HOST/fxtool" "${args[@]}" -o "$WORK/$name.linux.wav" 2>/dev/null
  timeout 600 wine "$OUT/fxtool.exe" "${args[@]}" -o "$WORK/$name.windows.wav" 2>/dev/null ||
    { fail "$name: fxtool.exe audio exited with $?"; return; }
  compare_wav "$name" "$WORK/$name.linux.wav" "$WORK/$name.windows.wav"
}
# The same render twice to one name: the second replaces the first.
twice() {
  local stream=$1
  rm -f "$WORK/twice.wav"
  timeout 600 wine "$OUT/fxtool.exe" audio --stream "$stream" --blocks 30 -o "$WORK/twice.wav" 2>/dev/null &&
    timeout 600 wine "$OUT/fxtool.exe" audio --stream "$stream" --blocks 30 -o "$WORK/twice.wav" 2>/dev/null &&
    "$HOST/fxtool" audio --stream "$stream" --blocks 30 -o "$WORK/twice.linux.wav" 2>/dev/null &&
    cmp -s "$WORK/twice.wav" "$WORK/twice.linux.wav"
}

render "embedded project, 30 s" 30
for song in tests/windows/*.fxp; do
  name=$(basename "$song" .fxp)
  "$HOST/fxtool" asm "$song" -o "$WORK/$name.stream"
  render "$name, 8 s" 8 "$WORK/$name.stream"
done
if twice "$WORK/$name.stream"; then pass "fxtool.exe audio twice to one name"
else fail "fxtool.exe audio twice to one name"; fi

# audio --stems: the same files as the Linux build's, each compared like a
# render.
stems() {  # name folder seconds stream-or-empty
  local name=$1 folder=$2 seconds=$3 stream=${4:-}
  local args=(audio --seconds "$seconds")
  [ -n "$stream" ] && args+=(--stream "$stream")
  local linux=$WORK/$folder.linux windows=$WORK/$folder.windows
  rm -rf "$linux" "$windows"
  "$HOST/fxtool" "${args[@]}" --stems "$linux" 2>/dev/null
  timeout 600 wine "$OUT/fxtool.exe" "${args[@]}" --stems "$windows" 2>/dev/null ||
    { fail "$name: fxtool.exe audio --stems exited with $?"; return; }
  if [ "$(ls "$linux" | tr '\n' ' ')" != "$(ls "$windows" 2>/dev/null | tr '\n' ' ')" ]; then
    fail "$name: the stems are $(ls "$windows" 2>/dev/null | tr '\n' ' '), not $(ls "$linux" | tr '\n' ' ')"; return
  fi
  local f
  for f in "$linux"/*.wav; do
    compare_wav "$name, $(basename "$f")" "$f" "$windows/$(basename "$f")"
  done
}
stems "stems of the embedded project, 30 s" stems 30
stems "stems of curves_filters, 8 s" stems-curves 8 "$WORK/curves_filters.stream"

# profile: the render's WAV is the bytes of audio's, and the same records
# get rows, in the same channels, run in as many blocks, as on Linux.
"$HOST/fxtool" profile --seconds 10 --csv "$WORK/profile.linux.csv" >/dev/null 2>&1
if timeout 600 wine "$OUT/fxtool.exe" profile --seconds 10 -o "$WORK/profile.windows.wav" \
    --csv "$WORK/profile.windows.csv" >"$WORK/profile.windows.txt" 2>/dev/null; then
  "$HOST/fxtool" audio --seconds 10 -o "$WORK/profile.linux.wav" 2>/dev/null
  if ! cmp -s "$WORK/profile.linux.wav" "$WORK/profile.windows.wav"; then
    fail "fxtool.exe profile: its WAV is not the bytes of audio's"
  elif ! cmp -s <(awk -F, '$1 == "record" { print $2, $3, $4, $5 }' "$WORK/profile.linux.csv" | sort) \
      <(awk -F, '$1 == "record" { print $2, $3, $4, $5 }' "$WORK/profile.windows.csv" | sort); then
    fail "fxtool.exe profile: its records differ from the Linux build's"
  else
    pass "fxtool.exe profile: $(awk -F, '$1 == "record"' "$WORK/profile.windows.csv" | wc -l) records, the WAV of audio"
  fi
else
  fail "fxtool.exe profile exited with $?"
fi

wineserver -k >/dev/null 2>&1 || true

# --- 3. Direct3D's compiler on the shipped shaders --------------------------
TRIXIE_WORK=$ROOT/$OUT/shadercheck
rm -rf "$TRIXIE_WORK"
mkdir -p "$TRIXIE_WORK/shaders"
cp "$OUT/shadercheck.exe" "$TRIXIE_WORK/"
# The shipped texts whole, from the assembled stream (the project text builds
# some of them from several files), and the whole-text files it does not hold.
if ! "$HOST/fxtool" dump "$HOST/project/fx.stream" --shader-dir shaders -o "$TRIXIE_WORK/project.fxp" \
    >"$WORK/dump.log" 2>&1; then
  cat "$WORK/dump.log"
  fail "the shipped shader texts from the stream"
fi
for f in project/shaders/*.hlsl; do
  [ -e "$TRIXIE_WORK/shaders/$(basename "$f")" ] || cp "$f" "$TRIXIE_WORK/shaders/"
done
# fx.exe's overlay, drawn by Direct3D 11 (wine's wined3d on the chroot's
# Mesa): tests/overlay_window.sh on a virtual display of the host that the
# chroot shares, with fx.exe in place of fx (Direct3D needs wine 10's
# compiler for the shaders, the presentation's and the overlay's).
overlay_in_chroot() {
  local chroot=${FX_TRIXIE_DIR:-/var/cache/fx-trixie}
  if [ ! -f "$chroot/.fx-preview" ]; then
    retry "Mesa in the Debian 13 chroot" timeout 900 scripts/trixie-chroot.sh run env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q --no-install-recommends libgl1 libglx-mesa0 libgl1-mesa-dri libegl1 libasound2t64 \
      >/dev/null || return 1
    touch "$chroot/.fx-preview"
  fi
  cp "$OUT/fx.exe" "$HOST/project/fx.stream" "$TRIXIE_WORK/"
  cat >"$TRIXIE_WORK/fx-in-chroot.sh" <<EOS
#!/bin/sh
# fx.exe with these arguments under the chroot's wine, in its folder.
cd '$ROOT' && FX_TRIXIE_BIND='$TRIXIE_WORK' FX_TRIXIE_X11=1 exec scripts/trixie-chroot.sh run \\
  sh -c 'cd "\$0" && exec timeout 600 wine fx.exe "\$@"' '$TRIXIE_WORK' "\$@"
EOS
  chmod +x "$TRIXIE_WORK/fx-in-chroot.sh"
  FX_PLAYER="$TRIXIE_WORK/fx-in-chroot.sh" FX_PLAYER_INPUT=fx.stream timeout 900 bash tests/overlay_window.sh "$HOST" "$ROOT"
}
if scripts/trixie-chroot.sh; then
  pass "the Debian 13 chroot"
  export WINEPREFIX=$TRIXIE_WORK/prefix HOME=/root
  in_trixie() { FX_TRIXIE_BIND=$TRIXIE_WORK scripts/trixie-chroot.sh run sh -c "cd '$TRIXIE_WORK' && $1"; }
  trixie_prefix() {
    rm -rf "$WINEPREFIX"
    in_trixie "timeout 300 wine wineboot -i >/dev/null 2>&1 && timeout 120 wineserver -w" 2>/dev/null
  }
  if ! retry "wineboot in the Debian 13 chroot" trixie_prefix; then
    fail "wineboot in the Debian 13 chroot"
  elif in_trixie "timeout 600 wine shadercheck.exe shaders/*.hlsl" >"$WORK/shadercheck.log" 2>/dev/null; then
    pass "shaders with D3DCompile: $(tail -1 "$WORK/shadercheck.log")"
  else
    cat "$WORK/shadercheck.log"
    fail "shaders with D3DCompile"
  fi
  if verdict=$(overlay_in_chroot 2>&1); then
    pass "fx.exe's overlay on Direct3D 11 (wine 10): ${verdict##*: }"
  else
    echo "$verdict" | tail -30
    fail "fx.exe's overlay on Direct3D 11 (wine 10)"
  fi
else
  fail "the Debian 13 chroot for wine 10 could not be made"
fi

echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
