#!/usr/bin/env bash
# Runs one fuzz target for as long as wanted:
#   scripts/fuzz.sh engine|stream|asm SECONDS [WORKERS]
# The corpus grows in build-fuzz/corpus/TARGET; findings land in
# build-fuzz/findings/TARGET (move them to fuzz/regressions/TARGET once fixed).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh engine|stream|asm SECONDS [WORKERS]}
seconds=${2:?usage: scripts/fuzz.sh engine|stream|asm SECONDS [WORKERS]}
workers=${3:-1}
case "$target" in engine|stream|asm) ;; *) echo "fuzz.sh: no target '$target'" >&2; exit 2 ;; esac
scripts/fuzz-build.sh >/dev/null
root=$(pwd)
corpus=$root/build-fuzz/corpus/$target
seeds=$root/build-fuzz/seeds/$target
findings=$root/build-fuzz/findings/$target
logs=$root/build-fuzz/logs/$target
mkdir -p "$corpus" "$seeds" "$findings" "$logs"
FX_FUZZ_WRITE_SEEDS="$seeds" "build-fuzz/fuzz_$target" >/dev/null 2>&1
dirs=("$corpus" "$seeds")
[ -d "fuzz/regressions/$target" ] && dirs+=("$root/fuzz/regressions/$target")
[ -d "fuzz/corpus/$target" ] && dirs+=("$root/fuzz/corpus/$target")
max_len=16384
[ "$target" = asm ] && max_len=65536
[ "$target" = engine ] && max_len=4096
cd "$logs"  # with workers, libFuzzer writes fuzz-N.log here
# Inputs that run long (a chorus of 65,536 taps, a stream that expands to
# megabytes) are mutated less often than quick ones.
exec "$root/build-fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=60 -rss_limit_mb=4096 \
  -entropic_scale_per_exec_time=1 -jobs="$workers" -workers="$workers" -artifact_prefix="$findings/" \
  -print_final_stats=1 "${dirs[@]}"
