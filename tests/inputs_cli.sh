#!/bin/bash
# Inputs from the command line: the tools read pipes and FIFOs to their
# end, fx refuses what is not a plain file at once (its kind named), a
# folder is refused by every one of them, and bytes of the input reach
# standard error escaped.
set -u
BUILD=$1
TOOL=$BUILD/fxtool
FX=$BUILD/fx
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$DIR" || exit 1

"$TOOL" extract -o s.stream || fail "extract"
"$TOOL" dump s.stream > s.fxp || fail "dump"
"$TOOL" trace --stream s.stream --passes 2 > trace.want || fail "trace"

# Pipes, read to their end: a text from a process substitution, a stream
# on /dev/stdin, a stream and a text through FIFOs. The time limits catch a
# reader that never ends.
timeout 60 "$TOOL" asm <("$TOOL" dump s.stream) -o piped.stream || fail "asm of a process substitution"
cmp -s piped.stream s.stream || fail "asm of a process substitution differs"
cat s.stream | timeout 60 "$TOOL" trace --stream /dev/stdin --passes 2 > trace.got || fail "trace --stream /dev/stdin"
cmp -s trace.got trace.want || fail "trace of a pipe differs"
cat s.stream | timeout 60 "$TOOL" dump /dev/stdin > dumped.fxp || fail "dump of /dev/stdin"
cmp -s dumped.fxp s.fxp || fail "dump of a pipe differs"
mkfifo text.fifo stream.fifo
timeout 60 cat s.fxp > text.fifo &
timeout 60 "$TOOL" asm text.fifo -o fifo.stream || fail "asm of a FIFO"
cmp -s fifo.stream s.stream || fail "asm of a FIFO differs"
timeout 60 cat s.stream > stream.fifo &
timeout 60 "$TOOL" audio --stream stream.fifo --blocks 2 -o fifo.wav || fail "audio --stream of a FIFO"
wait

# A pipe without end: the stream's "too long".
out=$(timeout 60 "$TOOL" dump <(yes) 2>&1) && fail "dump of an endless pipe succeeded"
echo "$out" | grep -q "the stream is 25000000 bytes or more; at most 24999999 fit" || fail "endless pipe: $out"

# A folder, everywhere.
mkdir sub sub.fxp
printf 'BlockBegin\n  Shader source=@sub\n' > atsub.fxp
expect() {
  local pattern=$1; shift
  local out
  out=$(timeout 20 "$@" 2>&1)
  local rc=$?
  [ $rc -eq 124 ] && fail "$* did not end"
  [ $rc -eq 0 ] && fail "$* succeeded"
  echo "$out" | grep -qF -- "$pattern" || fail "$* says: $out (wanted: $pattern)"
}
expect "sub: is a folder" "$TOOL" dump sub
expect "sub: is a folder" "$TOOL" trace --stream sub --passes 1
expect "sub.fxp: is a folder" "$TOOL" asm sub.fxp -o x.stream
expect "atsub.fxp:2:17: cannot read file 'sub': is a folder" "$TOOL" asm atsub.fxp -o x.stream

# Hostile bytes: an op name that sets the terminal's title and colour, a
# name that is no UTF-8, and a stream given as a project text. Every byte
# said is printable.
printf 'Pro\033]0;owned\007\033[31mX\n' > hostile.fxp
printf '    Channel name="\xc3\xa9" volume=\xff\x01\n' > badutf.fxp
cp s.stream stream.fxp
expect "hostile.fxp:1:1: unknown op 'Pro\\x1b]0;owned\\x07\\x1b[31mX'" "$TOOL" asm hostile.fxp -o x.stream
expect "badutf.fxp:1:30: Channel volume needs an unsigned 8-bit integer (0 to 255), not '\\xff\\x01'" \
  "$TOOL" asm badutf.fxp -o x.stream
expect "stream.fxp:1:2: a zero byte: not a project text" "$TOOL" asm stream.fxp -o x.stream
for f in hostile badutf stream; do
  "$TOOL" asm $f.fxp -o x.stream 2> err
  LC_ALL=C grep -q '[^[:print:]]' err && fail "raw bytes on standard error for $f.fxp: $(od -c err | head -5)"
done

# The player: nothing that is not a plain file is opened to wait on, with
# --watch or without; the input is read before any window opens.
if [ -x "$FX" ]; then
  mkfifo play.fifo part.fifo play.fxp
  printf 'BlockBegin\n  Shader source=@part.fifo\n' > atfifo.fxp
  for watch in "" --watch; do
    expect "play.fifo: is a FIFO, not a file" "$FX" $watch play.fifo
    expect "play.fxp: is a FIFO, not a file" "$FX" $watch play.fxp
    expect "atfifo.fxp:2:17: cannot read file 'part.fifo': is a FIFO, not a file" "$FX" $watch atfifo.fxp
    expect "sub: is a folder" "$FX" $watch sub
    expect "sub.fxp: is a folder" "$FX" $watch sub.fxp
  done
  expect "hostile.fxp:1:1: unknown op 'Pro\\x1b]0;owned\\x07\\x1b[31mX'" "$FX" hostile.fxp
  "$FX" hostile.fxp 2> err
  LC_ALL=C grep -q '[^[:print:]]' err && fail "raw bytes on fx's standard error: $(od -c err | head -5)"
fi
echo "ok"
