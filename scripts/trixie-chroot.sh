#!/usr/bin/env bash
# A minimal Debian 13 (trixie) chroot with its wine (wine 10), whose HLSL
# compiler is good enough to judge our shaders; Debian 12's wine 8 is not.
# Built once under FX_TRIXIE_DIR (default /var/cache/fx-trixie, outside any
# clone) and reused while it is complete. Needs root.
#
#   scripts/trixie-chroot.sh            make sure the chroot exists
#   scripts/trixie-chroot.sh run CMD..  run CMD inside it (with /proc, /dev
#                                       and the FX_TRIXIE_BIND directory
#                                       mounted at the same path, and the
#                                       host's X sockets with FX_TRIXIE_X11=1)
set -euo pipefail
ROOT="${FX_TRIXIE_DIR:-/var/cache/fx-trixie}"
MIRROR="${FX_TRIXIE_MIRROR:-http://deb.debian.org/debian}"
STAMP="$ROOT/.fx-complete"

# step NAME CMD...: CMD (its output to the log), once more if it fails; on a
# second failure the log's end and the step's name, and the script ends.
step() {
  local name=$1; shift
  echo "trixie-chroot: $name" >&2
  "$@" >>"$ROOT.log" 2>&1 && return 0
  echo "trixie-chroot: $name failed; trying once more" >&2
  "$@" >>"$ROOT.log" 2>&1 && return 0
  tail -20 "$ROOT.log" >&2
  echo "trixie-chroot: $name failed twice (log: $ROOT.log)" >&2
  exit 1
}

# Starts the chroot from nothing: a half-made one (an interrupted run, a
# failed try) goes first. Never deletes through a mount: a bind mount would
# take its source along.
clear_root() {
  unmount_all
  if [ -n "$(mounts_inside)" ]; then
    echo "trixie-chroot: still mounted inside $ROOT: $(mounts_inside | tr '\n' ' ')" >&2
    return 1
  fi
  rm -rf --one-file-system "$ROOT"
  mkdir -p "$ROOT"
}

bootstrap() {
  clear_root || return 1
  timeout 1800 debootstrap --variant=minbase --keyring=/usr/share/keyrings/debian-archive-keyring.gpg \
    trixie "$ROOT" "$MIRROR"
}

ensure() {
  [ -f "$STAMP" ] && return 0
  [ "$(id -u)" -eq 0 ] || { echo "trixie-chroot: needs root" >&2; exit 1; }
  : >"$ROOT.log"
  if ! command -v debootstrap >/dev/null; then
    step "installing debootstrap" env DEBIAN_FRONTEND=noninteractive timeout 900 apt-get install -y -q \
      --no-install-recommends debootstrap
  fi
  step "bootstrapping Debian 13 into $ROOT" bootstrap
  mount_all
  trap unmount_all EXIT
  step "apt-get update in the chroot" timeout 600 chroot "$ROOT" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  step "installing wine in the chroot" timeout 1800 chroot "$ROOT" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends wine wine64 libwine ca-certificates
  chroot "$ROOT" apt-get clean
  unmount_all
  trap - EXIT
  touch "$STAMP"
}

mounted() { mountpoint -q "$1" 2>/dev/null; }

mount_all() {
  mounted "$ROOT/proc" || mount -t proc proc "$ROOT/proc"
  mounted "$ROOT/dev" || mount --bind /dev "$ROOT/dev"
  if [ -n "${FX_TRIXIE_X11:-}" ]; then
    mkdir -p "$ROOT/tmp/.X11-unix"
    mounted "$ROOT/tmp/.X11-unix" || mount --bind /tmp/.X11-unix "$ROOT/tmp/.X11-unix"
  fi
  if [ -n "${FX_TRIXIE_BIND:-}" ]; then
    mkdir -p "$ROOT$FX_TRIXIE_BIND"
    mounted "$ROOT$FX_TRIXIE_BIND" || mount --bind "$FX_TRIXIE_BIND" "$ROOT$FX_TRIXIE_BIND"
  fi
}

# A wineserver left running inside keeps the mounts busy: it is ended first
# (for the prefix in WINEPREFIX), and a mount still busy is detached lazily.
unmount_all() {
  if [ -n "${WINEPREFIX:-}" ] && [ -x "$ROOT/usr/bin/wineserver" ] && mounted "$ROOT/proc"; then
    chroot "$ROOT" env WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1 || true
    chroot "$ROOT" env WINEPREFIX="$WINEPREFIX" wineserver -w >/dev/null 2>&1 || true
  fi
  local m
  for m in $(mounts_inside); do
    umount "$m" 2>/dev/null || umount -l "$m"
  done
}

# Everything mounted inside the chroot (by this script or an interrupted
# run of it), deepest first.
mounts_inside() { awk -v r="$ROOT/" 'index($2, r) == 1 { print $2 }' /proc/mounts | sort -r; }

ensure
if [ "${1:-}" = run ]; then
  shift
  mount_all
  trap unmount_all EXIT
  status=0
  chroot "$ROOT" "$@" || status=$?
  unmount_all
  trap - EXIT
  exit "$status"
fi
