#!/bin/bash
# Reference renders: every stream in tests/fixtures/audio, rendered for 60
# blocks, must give its WAV byte for byte. The WAVs are checked against
# their digests first; a stream or a WAV that is missing is a failure.
# Then the shipped project's 130 s render must keep its digest.
set -u
BUILD=$1
SRC=$2
FIXTURES=$SRC/tests/fixtures/audio
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

[ -s "$FIXTURES/SHA256SUMS" ] || fail "no $FIXTURES/SHA256SUMS"
(cd "$FIXTURES" && sha256sum --quiet --strict -c SHA256SUMS) || fail "digests of the reference WAVs"

# The first differing sample of two renders: block (735 frames each, after
# the 44-byte header), frame within the block and side.
first_difference() {
    python3 - "$1" "$2" <<'PY'
import sys
want, got = (open(p, "rb").read() for p in sys.argv[1:3])
if len(want) != len(got):
    print(f"size {len(got)} bytes, the reference has {len(want)}")
if want[:44] != got[:44]:
    print("the WAV headers differ")
for at in range(44, min(len(want), len(got)), 2):
    if want[at:at + 2] != got[at:at + 2]:
        frame, side = divmod((at - 44) // 2, 2)
        w = int.from_bytes(want[at:at + 2], "little", signed=True)
        g = int.from_bytes(got[at:at + 2], "little", signed=True)
        print(f"first difference: block {frame // 735}, frame {frame % 735}, "
              f"{'right' if side else 'left'}: {g}, the reference has {w}")
        break
PY
}

count=0
failed=0
while read -r _ wav; do
    name=${wav%.wav}
    stream=$FIXTURES/$name.bin.gz
    [ -f "$stream" ] || fail "$name: no $name.bin.gz"
    gunzip -c "$stream" > "$DIR/$name.bin" || fail "$name: gunzip"
    if ! "$BUILD/fxtool" audio --stream "$DIR/$name.bin" --blocks 60 -o "$DIR/$name.wav" 2>"$DIR/err"; then
        cat "$DIR/err"
        fail "$name: render"
    fi
    if ! cmp -s "$FIXTURES/$wav" "$DIR/$name.wav"; then
        echo "$name: $(first_difference "$FIXTURES/$wav" "$DIR/$name.wav")"
        failed=$((failed + 1))
    fi
    count=$((count + 1))
done < "$FIXTURES/SHA256SUMS"

# Every stream has its reference.
for stream in "$FIXTURES"/*.bin.gz; do
    name=$(basename "$stream" .bin.gz)
    grep -q " $name\.wav\$" "$FIXTURES/SHA256SUMS" || fail "$name.bin.gz has no digest of its WAV"
done

[ "$count" -gt 0 ] || fail "no reference renders"
[ "$failed" = 0 ] || fail "$failed of $count renders differ from their references"

# The embedded project as it ships, all 7,800 blocks.
SONG_SHA256=a43bf15a01c97aaa8e1ac5d9e2913c13ca2f1663383cd3d9ad51fcdd25bdda0d
"$BUILD/fxtool" audio --seconds 130 -o "$DIR/song.wav" 2>/dev/null || fail "render of the shipped project"
song=$(sha256sum "$DIR/song.wav" | cut -d' ' -f1)
[ "$song" = "$SONG_SHA256" ] || fail "the shipped project's 130 s render has digest $song, not $SONG_SHA256"
echo "PASS ($count renders)"
