#!/usr/bin/env bash
# Source coverage of each fuzz target's corpus:
#   scripts/fuzz-coverage.sh [engine|stream|asm ...]
# Builds the targets with clang's coverage instrumentation into
# build-fuzz-cov/, runs every input of build-fuzz/corpus/TARGET, the seeds
# and the saved regressions once, and prints the share of regions and lines
# run in the code the target is for (per file, then in total).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(engine stream asm)
scripts/fuzz-build.sh >/dev/null  # installs clang when missing
cmake -S . -B build-fuzz-cov -DFX_FUZZ=ON -DFX_WITH_GL=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build build-fuzz-cov --target fuzz -j"${FX_FUZZ_JOBS:-8}" >/dev/null
root=$(pwd)
for t in "${targets[@]}"; do
  work=build-fuzz-cov/run-$t
  rm -rf "$work" && mkdir -p "$work/seeds" "$work/empty"
  FX_FUZZ_WRITE_SEEDS="$root/$work/seeds" LLVM_PROFILE_FILE="$root/$work/seeds.prof" \
    "build-fuzz-cov/fuzz_$t" -runs=0 "$work/empty" >/dev/null 2>&1
  dirs=("$work/seeds")
  for d in "build-fuzz/corpus/$t" "fuzz/regressions/$t" "fuzz/corpus/$t"; do [ -d "$d" ] && dirs+=("$d"); done
  LLVM_PROFILE_FILE="$root/$work/%p.profraw" "build-fuzz-cov/fuzz_$t" -runs=0 -timeout=120 -rss_limit_mb=4096 \
    "${dirs[@]}" >"$work/log" 2>&1
  llvm-profdata-14 merge -sparse "$work"/*.profraw -o "$work/merged.profdata"
  case "$t" in
    engine) src=(timeline music units render app/capture.cpp text/validate.cpp) ;;
    stream) src=(text/validate.cpp text/dump.cpp text/asm.cpp) ;;
    asm) src=(text/asm.cpp text/dump.cpp text/text_format.h) ;;
  esac
  echo "== $t"
  llvm-cov-14 report "build-fuzz-cov/fuzz_$t" -instr-profile="$work/merged.profdata" "${src[@]/#/$root/}" |
    awk 'NR > 1 && NF >= 10 { printf "%-28s regions %8s  lines %8s\n", $1, $4, $10 }'
done
