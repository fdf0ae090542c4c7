#!/usr/bin/env bash
# Every shipped shader text must compile in both stages (VS for the vertex
# stage, PS for the pixel stage) through glslang's HLSL front end, and stay
# within the 63,999 characters a Shader record holds. The texts come whole
# from the assembled stream (the project text builds some from several
# files); whole-text files in project/shaders (NAME.hlsl) that the stream
# does not hold are checked too. Part files (.hlsli) are never compiled alone.
# Args: build dir, source dir.
set -uo pipefail
build="${1:-build}"
src="${2:-$(dirname "$0")/..}"
if ! command -v glslangValidator >/dev/null; then
  echo "glslangValidator not found (install glslang-tools)" >&2
  exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! "$build/fxtool" dump "$build/project/fx.stream" --shader-dir shaders -o "$tmp/p.fxp"; then
  echo "cannot dump the shader texts of $build/project/fx.stream" >&2
  exit 1
fi
shopt -s nullglob
files=("$tmp"/shaders/*.hlsl)
if [ ${#files[@]} -eq 0 ]; then
  echo "no shader texts in $build/project/fx.stream" >&2
  exit 1
fi
for f in "$src"/project/shaders/*.hlsl; do
  [ -e "$tmp/shaders/$(basename "$f")" ] || files+=("$f")
done
failed=0
for f in "${files[@]}"; do
  size=$(wc -c <"$f")
  if [ "$size" -gt 63999 ]; then
    echo "FAIL $f: $size characters, more than a Shader record holds" >&2
    failed=$((failed + 1))
  fi
  for stage in "VS vert" "PS frag"; do
    set -- $stage
    if ! out=$(glslangValidator -D -e "$1" -S "$2" --hlsl-offsets -V "$f" -o /dev/null 2>&1); then
      echo "FAIL $f ($1):" >&2
      echo "$out" >&2
      failed=$((failed + 1))
    fi
  done
done
echo "${#files[@]} shader texts checked, $failed failures"
[ "$failed" -eq 0 ]
