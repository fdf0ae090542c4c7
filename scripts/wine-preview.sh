#!/usr/bin/env bash
# A look at the Windows programs under Debian 13's wine 10 (Direct3D 11 on
# Mesa through wine's wined3d), next to the Linux build. Not a CI check.
#
#   scripts/wine-preview.sh [--frames A:B] [--size WxH] [--seconds S]
#
# Writes build-windows/preview/:
#   linux/frame_K.png, windows/frame_K.png   fxtool video on each build
#   side_K.png                                Linux left, Windows right
#   fx_N.png                                  fx.exe's screen every 2 s of S
# Needs root (the chroot of scripts/trixie-chroot.sh), the Linux build in
# build/ and the Windows one in build-windows/ (scripts/build-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
FRAMES=600:604
SIZE=640x360
SECONDS_FX=12
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) FRAMES=$2; shift 2 ;;
    --size) SIZE=$2; shift 2 ;;
    --seconds) SECONDS_FX=$2; shift 2 ;;
    *) echo "usage: $0 [--frames A:B] [--size WxH] [--seconds S]" >&2; exit 2 ;;
  esac
done
for f in build/fxtool build-windows/fxtool.exe build-windows/fx.exe; do
  [ -e "$f" ] || { echo "wine-preview: $f is missing (scripts/build.sh, scripts/build-windows.sh)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "wine-preview: needs Xvfb (scripts/install-deps.sh)" >&2; exit 1; }

OUT=$ROOT/build-windows/preview
rm -rf "$OUT"
mkdir -p "$OUT/linux" "$OUT/windows" "$OUT/home"
cp build-windows/fxtool.exe build-windows/fx.exe "$OUT/"
# Sound goes nowhere: ALSA's null device.
printf 'pcm.!default { type null }\nctl.!default { type hw card 0 }\n' >"$OUT/home/.asoundrc"

# Mesa for wined3d, once.
scripts/trixie-chroot.sh
CHROOT=${FX_TRIXIE_DIR:-/var/cache/fx-trixie}
if [ ! -f "$CHROOT/.fx-preview" ]; then
  scripts/trixie-chroot.sh run env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    libgl1 libglx-mesa0 libgl1-mesa-dri libegl1 libasound2t64 >/dev/null
  touch "$CHROOT/.fx-preview"
fi

# A virtual display on the host; its socket is shared with the chroot.
DISPLAY_NUMBER=97
Xvfb ":$DISPLAY_NUMBER" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
trap 'kill $XVFB 2>/dev/null || true' EXIT
sleep 1

export WINEPREFIX=$OUT/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" HOME=$OUT/home DISPLAY=":$DISPLAY_NUMBER"
in_chroot() { FX_TRIXIE_BIND=$OUT FX_TRIXIE_X11=1 scripts/trixie-chroot.sh run sh -c "cd '$OUT' && $1"; }
in_chroot "timeout 300 wine wineboot -i >/dev/null 2>&1; timeout 60 wine reg add 'HKCU\\Software\\Wine\\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1; true"

echo "wine-preview: fxtool video --frames $FRAMES --size $SIZE on both builds" >&2
build/fxtool video --frames "$FRAMES" --size "$SIZE" -o "$OUT/linux" 2>/dev/null
in_chroot "timeout 1200 wine fxtool.exe video --frames $FRAMES --size $SIZE -o windows" || echo "wine-preview: fxtool.exe video failed" >&2
for f in "$OUT"/linux/frame_*.png; do
  w="$OUT/windows/$(basename "$f")"
  [ -f "$w" ] && convert "$f" "$w" +append "$OUT/side_$(basename "$f" .png | sed 's/frame_//').png"
done

echo "wine-preview: fx.exe for $SECONDS_FX s" >&2
in_chroot "timeout $((SECONDS_FX + 5)) wine fx.exe >/dev/null 2>&1; true" &
PLAYER=$!
for ((i = 2; i <= SECONDS_FX; i += 2)); do
  sleep 2
  import -display ":$DISPLAY_NUMBER" -window root "$OUT/fx_$i.png" 2>/dev/null || true
done
wait $PLAYER || true
echo "wine-preview: pictures in $OUT" >&2
