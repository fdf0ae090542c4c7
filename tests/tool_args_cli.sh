#!/bin/bash
# The command lines of fxtool's commands and fxasm, read by the one
# argument reader: a table of command lines, each with its exit code, the
# stream it speaks on and what it says; then every command's --help against
# its usage line, so that the two name the same options.
set -u
BUILD=$1
TOOL=$BUILD/fxtool
ASM=$BUILD/fxasm
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$DIR" || exit 1

# code | stdout or stderr | text said (fixed string) | command
cases=(
  "0|stdout|usage: fxtool asm SOURCE -o STREAM|$TOOL asm --help"
  "0|stdout|  -o STREAM  the stream file to write|$TOOL asm -h"
  "0|stdout|  --shader-dir DIR  shader sources to DIR/NAME.hlsl|$TOOL dump --help"
  "0|stdout|  --passes N       how many passes|$TOOL trace --help"
  "0|stdout|  --seconds S      render ceil(S x 60) blocks|$TOOL audio --help"
  "0|stdout|  --csv FILE       the rows and totals as CSV|$TOOL profile --help"
  "0|stdout|  --join PART.mp4...  the MP4 of A:B|$TOOL video --help"
  "0|stdout|usage: fxtool extract -o FILE|$TOOL extract --help --bogus"
  "0|stdout|usage: fxtool COMMAND|$TOOL --help"
  "2|stderr|usage: fxtool COMMAND|$TOOL"
  "2|stderr|fxtool: unknown command 'nope'|$TOOL nope"
  "2|stderr|fxtool asm: SOURCE is missing|$TOOL asm"
  "2|stderr|usage: fxtool asm SOURCE -o STREAM|$TOOL asm -o x.stream"
  "2|stderr|fxtool asm: -o STREAM is missing|$TOOL asm a.fxp"
  "2|stderr|fxtool asm: more than one source ('a.fxp' and 'b.fxp')|$TOOL asm a.fxp b.fxp -o x.stream"
  "2|stderr|fxtool dump: -o needs a value|$TOOL dump -o"
  "2|stderr|fxtool extract: unexpected argument 'foo'|$TOOL extract foo -o x"
  "2|stderr|fxtool trace: --passes N is missing|$TOOL trace"
  "2|stderr|fxtool trace: --passes needs a count from 0 to 1000000, not 'x'|$TOOL trace --passes x"
  "2|stderr|fxtool audio: --blocks needs a whole number from 1 to 36000, not '0'|$TOOL audio --blocks 0 --help"
  "2|stderr|fxtool audio: --blocks given twice|$TOOL audio --blocks 4 --blocks 5 -o x.wav"
  "2|stderr|fxtool profile: unknown option --blocks|$TOOL profile --blocks 4"
  "2|stderr|fxtool video: --frames given twice|$TOOL video --frames 0:1 --frames 1:2 -o x"
  "2|stderr|fxtool video: --preset needs one of x264's presets (ultrafast, superfast, veryfast, faster, fast, medium, slow, slower, veryslow, placebo), not 'quick'|$TOOL video --preset quick --mp4 x.mp4"
  "2|stderr|fxtool video: --part-fd needs a whole number from 0 to 1048576, not '-1'|$TOOL video --part-fd -1 -o x"
  "0|stdout|usage: fxasm SOURCE -o STREAM|$ASM --help"
  "2|stderr|fxasm: -o STREAM is missing|$ASM a.fxp"
  "2|stderr|fxasm: unknown option --bogus|$ASM --bogus"
)
for c in "${cases[@]}"; do
  IFS='|' read -r code stream said cmd <<< "$c"
  # shellcheck disable=SC2086  # the command is split into its words
  timeout 60 $cmd > out 2> err
  rc=$?
  [ $rc -eq "$code" ] || fail "$cmd: exit code $rc, expected $code (said: $(cat out err))"
  if [ "$stream" = stdout ]; then got=out; other=err; else got=err; other=out; fi
  grep -qF -- "$said" $got || fail "$cmd: $stream says: $(cat $got) (wanted: $said)"
  [ -s $other ] && fail "$cmd: also on the other stream: $(cat $other)"
  [ -n "$(ls)" ] && [ "$(ls)" != "$(printf 'err\nout')" ] && fail "$cmd wrote $(ls)"
done

# An empty word (which the table above cannot hold) is no name.
"$TOOL" audio --blocks 4 --stems "" > out 2> err && fail "--stems '' succeeded"
grep -qxF "fxtool audio: --stems needs a folder name, not ''" err || fail "--stems '': $(cat err)"

# Every option a command's --help lists is in its usage line, and every
# option its usage line names is in its --help: a hand-written usage line
# cannot lose an option or keep one that went.
"$TOOL" --help > overview || fail "--help"
commands=$(sed -n 's/^  fxtool \([a-z]*\).*/\1/p' overview | sort -u)
[ -n "$commands" ] || fail "no commands in the overview: $(cat overview)"
for name in $commands; do
  usage=$(grep "^  fxtool $name " overview)
  "$TOOL" "$name" --help > help || fail "$name --help"
  listed=$(sed -n '/^arguments:$/,$ s/^  \(-[-a-z0-9]*\).*/\1/p' help | sort -u)
  named=$(echo "$usage" | grep -o -- '-[-a-z0-9]*' | grep -v '^-$' | sort -u)
  [ "$listed" = "$named" ] ||
    fail "fxtool $name: --help lists '$(tr '\n' ' ' <<< "$listed")', its usage names '$(tr '\n' ' ' <<< "$named")'"
done
echo "ok"
