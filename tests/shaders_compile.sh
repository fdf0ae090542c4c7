#!/usr/bin/env bash
# Every shipped shader text must compile in both stages (VS for the vertex
# stage, PS for the pixel stage) through glslang's HLSL front end, and stay
# within the 63,999 characters a Shader record holds.
# Args: build dir, source dir.
set -uo pipefail
src="${2:-$(dirname "$0")/..}"
if ! command -v glslangValidator >/dev/null; then
  echo "glslangValidator not found (install glslang-tools)" >&2
  exit 1
fi
shopt -s nullglob
files=("$src"/project/shaders/*.hlsl)
if [ ${#files[@]} -eq 0 ]; then
  echo "no shader texts in $src/project/shaders" >&2
  exit 1
fi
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
