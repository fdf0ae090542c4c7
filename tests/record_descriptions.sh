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
constexpr RecordLayout r = record(20, "Sound", 3, 9, 18, opDrive, unit(bypassBy("a"), seekWeightDrive, Large), F, S);
static_assert(r.roles.unit && r.roles.music && r.roles.profiled && r.roles.bypass == 1);
static_assert(slotOf("Drive", "blend") == 4 && at("Delay", "blockCount") == 352819);'
compile no-roles "no matching function" '
constexpr RecordLayout r = record(20, "Bad", 1, 0, 9, opNothing);'
compile unit-without-its-weight "cannot convert\\|no matching function" '
inline constexpr FieldDesc F[] = {field("bypass", 1, U8)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, unit(bypassBy("bypass"), Kept), F);'
compile unit-with-no-weight unit_without_a_seek_weight '
inline constexpr FieldDesc F[] = {field("bypass", 1, U8)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, unit(bypassBy("bypass"), nullptr, Kept), F);'
compile unknown-bypass no_bypass_field_of_that_name '
inline constexpr FieldDesc F[] = {field("bypass", 1, U8)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, unit(bypassBy("bypas"), seekWeightDrive, Kept), F);'
compile not-music-below-level-1 op_inside_the_song_tree_below_level_1_that_is_not_music '
constexpr RecordLayout r = record(20, "Bad", 2, 0, 9, opNothing, graphics(Untimed, Kept));'
compile unit-off-its-level unit_outside_a_chain_at_level_3 '
constexpr RecordLayout r = record(20, "Bad", 4, 0, 9, opDrive, unit(noBypass, seekWeightDrive, Kept));'
compile slots-but-no-unit op_with_modulation_slots_that_is_not_a_unit '
inline constexpr FieldDesc F[] = {field("level", 1, U8, slot(0)), field("bypass", 2, U8)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, music(Timed, Kept), F);'
compile wide-bypass bypass_field_is_not_one_byte '
inline constexpr FieldDesc F[] = {field("bypass", 1, I16)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, unit(bypassBy("bypass"), seekWeightDrive, Kept), F);'
compile past-the-declared-size field_passes_the_declared_size '
inline constexpr FieldDesc F[] = {field("a", 1, U8), field("b", 2, I16)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, music(Untimed, Kept), F);'
compile into-the-opcode field_starts_at_the_opcode_byte '
inline constexpr FieldDesc F[] = {field("a", 0, U8)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, music(Untimed, Kept), F);'
compile overlapping fields_overlap_or_are_out_of_offset_order '
inline constexpr FieldDesc F[] = {field("a", 1, I16), field("b", 2, U8)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, music(Untimed, Kept), F);'
compile size-and-type field_size_does_not_match_its_type '
inline constexpr FieldDesc F[] = {field("a", 1, I16, 1)};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, music(Untimed, Kept), F);'
compile above-39 opcode_above_39_gets_no_trailer '
constexpr RecordLayout r = record(40, "Bad", 1, 0, 9, opNothing, walk(Kept));'
compile opcode-0 opcode_0_ends_every_walk '
constexpr RecordLayout r = record(0, "Bad", 1, 0, 9, opNothing, walk(Kept));'
compile size-and-params recordSize_is_not_the_opcode_plus_parameter_bytes '
constexpr RecordLayout r = record(20, "Bad", 1, 2, 10, opNothing, walk(Kept));'
compile level level_outside_0_to_5 '
constexpr RecordLayout r = record(20, "Bad", 6, 0, 9, opNothing, music(Untimed, Kept));'
compile slot-range slot_outside_the_unit_slots '
inline constexpr FieldDesc F[] = {field("a", 1, U8, slot(32))};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, music(Untimed, Kept), F);'
compile slot-twice two_fields_or_slots_with_one_name_or_number '
inline constexpr FieldDesc F[] = {field("a", 1, U8, slot(1)), field("b", 2, U8, slot(1))};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, music(Untimed, Kept), F);'
compile free-slot-named-like-a-field two_fields_or_slots_with_one_name_or_number '
inline constexpr FieldDesc F[] = {field("a", 1, U8, slot(1))};
inline constexpr SlotDesc S[] = {{2, "a"}};
constexpr RecordLayout r = record(20, "Bad", 3, 2, 11, opDrive, music(Untimed, Kept), F, S);'
compile unknown-field no_field_of_that_name '
constexpr int x = at("Drive", "blennd");'
compile unknown-slot no_modulation_slot_of_that_name '
constexpr int x = slotOf("Drive", "bypass");'
compile unknown-op no_op_of_that_name '
constexpr int x = opcodeOf("Drivee");'
echo "record descriptions: ok"
