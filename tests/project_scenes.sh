#!/bin/bash
# ctest-label: long
# Each scene of the presentation draws its meshes: one frame per scene from
# the shipped stream against the same frame from a copy whose DrawMesh
# records have no cells, which leaves what the background alone draws.
set -u
BUILD=$1
SRC=$2
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$TOOL" dump "$BUILD/project/fx.stream" -o "$DIR/full.fxp" --shader-dir shaders || fail "dump"
sed -E 's/^( *DrawMesh .*)a=512/\1a=0/' "$DIR/full.fxp" > "$DIR/bare.fxp"
[ "$(grep -c 'DrawMesh .*a=0 ' "$DIR/bare.fxp")" = 8 ] || fail "expected 8 DrawMesh records to empty"
cp "$BUILD/project/fx.stream" "$DIR/full.stream"
"$TOOL" asm "$DIR/bare.fxp" -o "$DIR/bare.stream" || fail "asm of the copy"
[ "$(stat -c %s "$DIR/bare.stream")" = "$(stat -c %s "$BUILD/project/fx.stream")" ] || fail "copy changed size"

# frame and scene; the captures run side by side.
FRAMES="1500:gear 2500:chain 4500:moto 6500:scull"
pids=()
for fs in $FRAMES; do
    f=${fs%%:*}
    for kind in full bare; do
        "$TOOL" video --stream "$DIR/$kind.stream" --frames "$f:$((f + 1))" --size 320x180 \
            -o "$DIR/$kind-$f" >"$DIR/$kind-$f.log" 2>&1 &
        pids+=($!)
    done
done
for p in "${pids[@]}"; do wait "$p" || fail "a capture failed: $(cat "$DIR"/*.log)"; done

for fs in $FRAMES; do
    f=${fs%%:*}
    name=$(printf 'frame_%05d.png' "$f")
    share=$(python3 "$SRC/scripts/png_diff.py" "$DIR/full-$f/$name" "$DIR/bare-$f/$name") || fail "compare frame $f"
    echo "frame $f (${fs##*:}): meshes change $share of the pixels"
    awk -v s="$share" 'BEGIN { exit !(s >= 0.10) }' || fail "frame $f (${fs##*:}): meshes change only $share of the pixels"
done
echo "all scenes draw their meshes"
