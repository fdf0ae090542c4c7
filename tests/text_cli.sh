#!/bin/bash
# fxtool asm, dump, extract and trace from the command line: round trips,
# exit codes, and that a failed asm writes nothing.
set -u
BUILD=$1
TOOL=$BUILD/fxtool
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The embedded stream is the one the build assembled.
"$TOOL" extract -o "$DIR/embedded.stream" || fail "extract"
cmp -s "$DIR/embedded.stream" "$BUILD/project/fx.stream" || fail "extract differs from the build's stream"

# dump -> asm gives the same bytes, inline and with shader files.
"$TOOL" dump > "$DIR/inline.fxp" || fail "dump"
"$TOOL" asm "$DIR/inline.fxp" -o "$DIR/inline.stream" || fail "asm of the inline dump"
cmp -s "$DIR/inline.stream" "$DIR/embedded.stream" || fail "inline round trip differs"
mkdir -p "$DIR/out"
"$TOOL" dump "$DIR/embedded.stream" -o "$DIR/out/p.fxp" --shader-dir shaders || fail "dump with --shader-dir"
ls "$DIR/out/shaders/"*.hlsl > /dev/null 2>&1 || fail "no shader files written"
grep -q 'source=@shaders/' "$DIR/out/p.fxp" || fail "text does not name the shader files"
"$TOOL" asm "$DIR/out/p.fxp" -o "$DIR/files.stream" || fail "asm of the dump with shader files"
cmp -s "$DIR/files.stream" "$DIR/embedded.stream" || fail "round trip with shader files differs"

# A failed asm exits nonzero, names file:line:column and writes nothing.
printf 'ProjectHeader\n  CallBlock block=300\n' > "$DIR/bad.fxp"
"$TOOL" asm "$DIR/bad.fxp" -o "$DIR/bad.stream" 2> "$DIR/err" && fail "asm of a bad text succeeded"
grep -q 'bad.fxp:2:19: CallBlock block needs an unsigned 8-bit' "$DIR/err" || fail "asm error text: $(cat "$DIR/err")"
[ -e "$DIR/bad.stream" ] && fail "a failed asm wrote a stream"
[ -e "$DIR/bad.stream.tmp" ] && fail "a failed asm left a temporary file"

# A stream that is not one: dump and trace say where, exit nonzero.
head -c 100 "$DIR/embedded.stream" > "$DIR/cut.stream"
printf '\x01' >> "$DIR/cut.stream"
"$TOOL" dump "$DIR/cut.stream" > /dev/null 2> "$DIR/err" && fail "dump of a cut-off stream succeeded"
grep -q 'offset 0x' "$DIR/err" || fail "dump error names no offset: $(cat "$DIR/err")"
printf 'ProjectHeader\n  CallBlock block=1\nTimelineEnd\nBlockBegin\nBlockEnd\n' > "$DIR/missing.fxp"
"$TOOL" asm "$DIR/missing.fxp" -o "$DIR/missing.stream" || fail "asm of missing.fxp"
"$TOOL" trace --stream "$DIR/missing.stream" --passes 1 > /dev/null 2> "$DIR/err" && fail "trace of a bad stream succeeded"
grep -q 'offset 0x000028: CallBlock calls block 1, but the stream has 1 block' "$DIR/err" || fail "trace error: $(cat "$DIR/err")"

# trace: seven passes of the schedule, each label present.
"$TOOL" trace --passes 7 > "$DIR/trace" || fail "trace"
for label in "one-time" "priming 0" "priming 3" "origin" "frame 0"; do
    grep -q "^$label 0x" "$DIR/trace" || fail "trace has no '$label' pass"
done
grep -q '^frame 1 ' "$DIR/trace" && fail "trace ran more passes than asked"
echo "ok"
