#!/bin/bash
# A record description that breaks a rule of the catalogue does not build,
# and the compiler's message says which rule; a sound one builds.
set -u
BUILD=$1
SRC=$2
CXX=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$BUILD/CMakeCache.txt")
DIR=$(mktemp -d)
trap 'rm -rf "$DIR"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# compile NAME EXPECTED-MESSAGE (empty: must build) DECLARATIONS
compile() {
  { echo '#include "timeline/records.h"'; echo 'namespace describe {'; echo "$3"; echo '}'; } > "$DIR/$1.cpp"
  if "$CXX" -std=c++20 -fsyntax-only -I"$SRC" "$DIR/$1.cpp" > "$DIR/$1.log" 2>&1; then
    [ -z "$2" ] || fail "$1 built; it should stop with $2"
  else
    [ -n "$2" ] || fail "$1 did not build: $(head -5 "$DIR/$1.log")"
    grep -q "$2" "$DIR/$1.log" || fail "$1 stopped without naming $2: $(head -5 "$DIR/$1.log")"
  fi
}

compile sound '' '
inline constexpr FieldDesc F[] = {field("a", 1, U8, slot(3)), field("b", 2, I16), field("t", 4, Text, 6)};
inline constexpr SlotDesc S[] = {{9, "extra"}};
constexpr RecordLayout r = record(20, "Sound", 3, 9, 18, opDrive, F, S);
static_assert(slotOf("Drive", "blend") == 4 && at("Delay", "blockCount") == 352819);'
compile past-the-declared-size field_passes_the_declared_size '
inline constexpr FieldDesc F[] = {field("a", 1, U8), field("b", 2, I16)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, F);'
compile into-the-opcode field_starts_at_the_opcode_byte '
inline constexpr FieldDesc F[] = {field("a", 0, U8)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, F);'
compile overlapping fields_overlap_or_are_out_of_offset_order '
inline constexpr FieldDesc F[] = {field("a", 1, I16), field("b", 2, U8)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, F);'
compile size-and-type field_size_does_not_match_its_type '
inline constexpr FieldDesc F[] = {field("a", 1, I16, 1)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, F);'
compile above-39 opcode_above_39_gets_no_trailer '
constexpr RecordLayout r = record(40, "Bad", 1, 0, 9, opNothing);'
compile opcode-0 opcode_0_ends_every_walk '
constexpr RecordLayout r = record(0, "Bad", 1, 0, 9, opNothing);'
compile size-and-params recordSize_is_not_the_opcode_plus_parameter_bytes '
constexpr RecordLayout r = record(20, "Bad", 1, 2, 10, opNothing);'
compile level level_outside_0_to_5 '
constexpr RecordLayout r = record(20, "Bad", 6, 0, 9, opNothing);'
compile slot-range slot_outside_the_unit_slots '
inline constexpr FieldDesc F[] = {field("a", 1, U8, slot(32))};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, F);'
compile slot-twice two_fields_or_slots_with_one_name_or_number '
inline constexpr FieldDesc F[] = {field("a", 1, U8, slot(1)), field("b", 2, U8, slot(1))};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, F);'
compile free-slot-named-like-a-field two_fields_or_slots_with_one_name_or_number '
inline constexpr FieldDesc F[] = {field("a", 1, U8, slot(1))};
inline constexpr SlotDesc S[] = {{2, "a"}};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, F, S);'
compile unknown-field no_field_of_that_name '
constexpr int x = at("Drive", "blennd");'
compile unknown-slot no_modulation_slot_of_that_name '
constexpr int x = slotOf("Drive", "bypass");'
compile unknown-op no_op_of_that_name '
constexpr int x = opcodeOf("Drivee");'
echo "record descriptions: ok"
