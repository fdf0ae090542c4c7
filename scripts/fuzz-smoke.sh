#!/usr/bin/env bash
# CI step: builds the fuzz targets and runs each for a fixed, short number of
# runs from its seeds and saved findings, so that a regression shows.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/fuzz-build.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A RUNS=([engine]=3000 [stream]=10000 [asm]=20000)
for t in engine stream asm; do
  mkdir -p "$work/$t/seeds" "$work/$t/corpus" "$work/$t/artifacts"
  FX_FUZZ_WRITE_SEEDS="$work/$t/seeds" "build-fuzz/fuzz_$t" >/dev/null 2>&1
  dirs=("$work/$t/corpus" "$work/$t/seeds")
  [ -d "fuzz/regressions/$t" ] && dirs+=("fuzz/regressions/$t")
  [ -d "fuzz/corpus/$t" ] && dirs+=("fuzz/corpus/$t")
  echo "fuzz-smoke: $t, ${RUNS[$t]} runs"
  if ! "build-fuzz/fuzz_$t" -seed=1 -runs="${RUNS[$t]}" -max_len=16384 -timeout=60 -rss_limit_mb=4096 \
      -artifact_prefix="$work/$t/artifacts/" -print_final_stats=1 "${dirs[@]}" >"$work/$t/log" 2>&1; then
    tail -n 60 "$work/$t/log" >&2
    for a in "$work/$t/artifacts/"*; do [ -e "$a" ] && echo "input (base64): $(base64 -w0 "$a")" >&2; done
    echo "fuzz-smoke: $t failed" >&2
    exit 1
  fi
  grep -P '^#\d+\s+DONE' "$work/$t/log" || true
done
