// Record descriptions: the one description of every op's bytes.
//
// Each op has one entry in the catalogue below: its opcode, name, tree
// level, parameter bytes, record size, handler and roles, and its fields
// (offset, type, name, and the unit modulation slot that drives the field,
// if any). The op table (optable.cpp), the handlers' field offsets and slot
// numbers (the XxxRec and XxxSlot namespaces, looked up here by name when
// compiling), the text tools' field and slot names and every list of ops by
// role (the music ops, the units with their bypass and seek weight, the ops
// the profile times, the records the fuzz seeds leave out) all come from it.
// Adding an op: add its fields and its catalogue row, declare its handler
// above the catalogue, and give the handler the names it reads. A unit also
// gets its seek weight (below the field offsets).
#pragma once
#include <array>
#include <cstdint>

#include "timeline/bytes.h"

using OpHandler = void (*)();

// The envelopes under a unit, as the threaded seek counts them: all of them,
// and those that follow a note (trigger 1 on one of slots 0 to 5), which
// change at every sample.
struct UnitChildren {
    int envelopes = 0;
    int noteEnvelopes = 0;
};
// A rough cost of one block of a unit, in microseconds, from its record and
// its children: what the threaded seek balances when it divides the music.
using SeekWeight = int (*)(const uint8_t* record, UnitChildren children);

// --- handlers, each defined by the subsystem that owns the op ---------------
// timeline/
void opNothing();  // ProjectHeader, TimelineEnd, SongNode, EmptyNode, SequenceNode, Step, EnvelopePoint, opcode 0
void opLoopStart();
void opBlockReturn();  // BlockBegin and BlockEnd
void opCallBlock();
// music/
void opChannel();
void opPattern();
void opEnvelope();
void opModulator();
void opMixer();
// units/
void opOscillator();
void opDrive();
void opShaper();
void opFilter();
void opChorus();
void opDelay();
// The units' seek weights, defined with the field offsets below.
inline int seekWeightOscillator(const uint8_t* r, UnitChildren c);
inline int seekWeightDrive(const uint8_t* r, UnitChildren c);
inline int seekWeightShaper(const uint8_t* r, UnitChildren c);
inline int seekWeightFilter(const uint8_t* r, UnitChildren c);
inline int seekWeightChorus(const uint8_t* r, UnitChildren c);
inline int seekWeightDelay(const uint8_t* r, UnitChildren c);
// render/
void opCameraKey();
void opShader();
void opCreateTarget();
void opSetTarget();
void opResetTarget();
void opDepthMode();
void opBlendMode();
void opBindTexture();
void opDrawQuad();
void opDrawMesh();

// --- the description types ----------------------------------------------------

enum class FieldType : uint8_t {
    // These have a fixed width, which typeSize gives; the two types below take their size from the
    // field's description.
    U8, I8, U16, I16, I32, F32, F64,
    Text,   // zero-padded text of `size` bytes
    Bytes,  // opaque bytes of `size` bytes
};

// One field of a record. The builders in namespace describe fill it in, and check proves it
// against the record it belongs to, so a description that breaks a rule never reaches the running
// program.
struct FieldDesc {
    const char* name;
    // Counted from the start of the record, where byte 0 is the opcode, so the first parameter
    // byte is at offset 1.
    int32_t offset;
    FieldType type;
    int32_t size;      // bytes the field occupies
    bool state;        // working state kept by the op; left out of text when zero
    int8_t slot = -1;  // the unit modulation slot (0 to 31) that drives the field, or -1
    bool slotRef = false;  // holds the number of a slot of the parent unit (the text tools name it)
};

// A modulation slot that drives no field of the record (the Oscillator's
// final frequency).
struct SlotDesc {
    // Shares the range 0 to 31 with the slots of the op's fields, and check refuses a number that
    // a field already has.
    int8_t slot;
    const char* name;
};

// What the fuzz seeds cut from the shipped stream do with the op's records.
enum class SeedForm : uint8_t {
    Kept,   // in every seed, the small one too
    Large,  // left out of the small seed (the records of tens of kilobytes)
};

// What an op is for, beyond its bytes. A row states them through one of
// the role makers (describe::walk, graphics, music, unit), each of which
// asks for every role that it does not fix itself.
struct OpRoles {
    bool music = false;     // of the song's tree: its time is the music's share, graphics passes skip it
    bool unit = false;      // a sound unit: a channel's chain, divided among the seek's workers
    bool profiled = false;  // the profile times its handler (a row per record)
    SeedForm seed = SeedForm::Kept;
    const char* bypassName = nullptr;  // a unit's U8 field that, when not 0, leaves the sound as it is
    int32_t bypass = -1;               // that field's offset (the catalogue finds it), or -1
    SeekWeight seekWeight = nullptr;   // a unit's cost, for the seek's division
};

struct RecordLayout {
    const char* name = nullptr;  // op name, as in the catalogue (nullptr: no such op)
    uint8_t opcode = 0;
    int8_t level = 0;
    int32_t paramBytes = 0;  // recordSize - 9: the bytes between the opcode and the trailer
    int32_t recordSize = 0;  // opcode, parameter bytes and the 8-byte trailer
    OpHandler handler = nullptr;
    OpRoles roles;
    const FieldDesc* fields = nullptr;  // in offset order
    int fieldCount = 0;
    const SlotDesc* freeSlots = nullptr;
    int freeSlotCount = 0;
};

// Opcodes 1 to this one make records: the op table gives them the trailer and
// the first-parameter offset. An op above it would get neither.
constexpr int kLastOpcode = 39;
// Part of every recordSize in the catalogue. fillOpTable takes it off each row and adds it again
// for opcodes 1 to 39, so the numbers in the rows, check and fillOpTable all depend on this value.
constexpr int kTrailerBytes = 8;

// Layout of an opcode (name nullptr for opcodes outside the catalogue).
const RecordLayout& recordLayout(uint8_t opcode);
// Opcode of an op name, or -1.
int opcodeByName(const char* name);

// Name of unit slot `slot` in the op's description, or nullptr.
constexpr const char* slotName(const RecordLayout& r, int slot) {
    // Fields without a slot hold -1. The test for 0 or more keeps a search for -1 from returning
    // the first of them.
    for (int k = 0; k < r.fieldCount; ++k)
        if (r.fields[k].slot >= 0 && r.fields[k].slot == slot) return r.fields[k].name;
    for (int k = 0; k < r.freeSlotCount; ++k)
        if (r.freeSlots[k].slot == slot) return r.freeSlots[k].name;
    // Reached for a number the op leaves out, such as slot 1 of the Oscillator, so callers must
    // expect a null name.
    return nullptr;
}

// Compares strings while compiling, where strcmp can't be relied on. The loop stops at the first
// difference or at the end of a, so "note" and "notes" end on a zero and an 's' and count as
// different.
constexpr bool sameName(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Number of the op's slot called `name`, or -1.
constexpr int slotNumber(const RecordLayout& r, const char* name) {
    // A field that has the name but no slot is passed over. For the Oscillator, "width" gives 3,
    // "waveform" gives -1, and "frequency" is found only in the second loop, as 7.
    for (int k = 0; k < r.fieldCount; ++k)
        if (r.fields[k].slot >= 0 && sameName(r.fields[k].name, name)) return r.fields[k].slot;
    for (int k = 0; k < r.freeSlotCount; ++k)
        if (sameName(r.freeSlots[k].name, name)) return r.freeSlots[k].slot;
    return -1;
}

// --- checks made while compiling ----------------------------------------------
// Each of these is called only where a description breaks a rule, and is not
// constexpr: the build stops there, and the function's name says why.
namespace description_error {
void opcode_above_39_gets_no_trailer_nor_first_parameter_offset_from_the_op_table();
void opcode_0_ends_every_walk_and_makes_no_record();
void recordSize_is_not_the_opcode_plus_parameter_bytes_plus_the_8_byte_trailer();
void level_outside_0_to_5();
void field_starts_at_the_opcode_byte();
void field_passes_the_declared_size_into_the_trailer();
void fields_overlap_or_are_out_of_offset_order();
void field_size_does_not_match_its_type();
void text_or_bytes_field_without_a_size();
void slot_outside_the_unit_slots_0_to_31();
void two_fields_or_slots_with_one_name_or_number();
void opcodes_not_ascending_or_given_twice();
void op_name_given_twice();
void no_op_of_that_name();
void no_field_of_that_name();
void no_modulation_slot_of_that_name();
void no_bypass_field_of_that_name();
void bypass_field_is_not_one_byte();
void unit_without_a_seek_weight();
void op_inside_the_song_tree_below_level_1_that_is_not_music();
void unit_outside_a_chain_at_level_3();
void op_with_modulation_slots_that_is_not_a_unit();
}  // namespace description_error

namespace describe {

using enum FieldType;

// Returns 0 for Text and Bytes, which have no width of their own. A field of those types described
// without a size therefore ends up with 0, and check stops the build.
constexpr int32_t typeSize(FieldType t) {
    switch (t) {
    case U8: case I8: return 1;
    case U16: case I16: return 2;
    case I32: case F32: return 4;
    case F64: return 8;
    default: return 0;
    }
}

// A type of its own so that the overloads of field can tell a slot from a size. With a bare 3 as
// last argument, the call would pick the overload that takes a size and describe a field of 3
// bytes.
struct Slot {
    int8_t number;
};
// The cast is needed because braces don't allow an int parameter to be narrowed silently.
constexpr Slot slot(int n) { return {int8_t(n)}; }

// For a plain scalar: the size follows from the type, and slot and slotRef keep their defaults, so
// no modulation slot drives the field.
constexpr FieldDesc field(const char* name, int32_t offset, FieldType type) {
    return {name, offset, type, typeSize(type), false};
}
constexpr FieldDesc field(const char* name, int32_t offset, FieldType type, Slot s) {
    return {name, offset, type, typeSize(type), false, s.number};
}
// Text and Bytes fields, and scalars given their size explicitly.
constexpr FieldDesc field(const char* name, int32_t offset, FieldType type, int32_t size) {
    // The size is taken as given here; check later compares it with the type's width for scalars
    // and demands at least 1 for Text and Bytes.
    return {name, offset, type, size, false};
}
// Takes and returns a copy, so it can be wrapped around any call of field. The values it marks
// live in the record itself, which means that running the op changes the stream's bytes.
constexpr FieldDesc state(FieldDesc f) {
    f.state = true;
    return f;
}
// A field that holds a modulation slot number of the unit the record belongs to.
constexpr FieldDesc slotOfParent(FieldDesc f) {
    // Not the same as the slot member: that one names the slot which drives this field, while this
    // flag says that the field's stored value is itself a slot number.
    f.slotRef = true;
    return f;
}

// Refuses -1 as well, so a caller with a field that may have no slot has to test for that first.
consteval void checkSlot(int slot) {
    if (slot < 0 || slot > 31) description_error::slot_outside_the_unit_slots_0_to_31();
}

consteval RecordLayout check(RecordLayout r) {
    using namespace description_error;
    if (r.opcode == 0) opcode_0_ends_every_walk_and_makes_no_record();
    if (r.opcode > kLastOpcode) opcode_above_39_gets_no_trailer_nor_first_parameter_offset_from_the_op_table();
    if (r.recordSize != 1 + r.paramBytes + kTrailerBytes)
        recordSize_is_not_the_opcode_plus_parameter_bytes_plus_the_8_byte_trailer();
    if (r.level < 0 || r.level > 5) level_outside_0_to_5();
    int32_t end = 1;
    for (int k = 0; k < r.fieldCount; ++k) {
        const FieldDesc& f = r.fields[k];
        if (f.offset < 1) field_starts_at_the_opcode_byte();
        if (f.offset < end) fields_overlap_or_are_out_of_offset_order();
        if (f.type == Text || f.type == Bytes) {
            if (f.size < 1) text_or_bytes_field_without_a_size();
        } else if (f.size != typeSize(f.type)) {
            field_size_does_not_match_its_type();
        }
        end = f.offset + f.size;
        if (end > r.recordSize - kTrailerBytes) field_passes_the_declared_size_into_the_trailer();
        if (f.slot != -1) checkSlot(f.slot);
        for (int j = 0; j < k; ++j)
            if (sameName(r.fields[j].name, f.name) || (f.slot != -1 && r.fields[j].slot == f.slot))
                two_fields_or_slots_with_one_name_or_number();
    }
    for (int k = 0; k < r.freeSlotCount; ++k) {
        const SlotDesc& s = r.freeSlots[k];
        checkSlot(s.slot);
        for (int j = 0; j < r.fieldCount; ++j)
            if (sameName(r.fields[j].name, s.name) || r.fields[j].slot == s.slot)
                two_fields_or_slots_with_one_name_or_number();
        for (int j = 0; j < k; ++j)
            if (sameName(r.freeSlots[j].name, s.name) || r.freeSlots[j].slot == s.slot)
                two_fields_or_slots_with_one_name_or_number();
    }
    // Only the SongNode has children: whatever sits below level 1 is its tree.
    if (r.level >= 2 && !r.roles.music) op_inside_the_song_tree_below_level_1_that_is_not_music();
    if (r.roles.unit && r.level != 3) unit_outside_a_chain_at_level_3();
    // Modulation slots are a unit's: an op that has them and is no unit
    // would be left out of the seek's division and the profile's units.
    bool slots = r.freeSlotCount > 0;
    for (int k = 0; k < r.fieldCount; ++k) slots |= r.fields[k].slot >= 0;
    if (slots && !r.roles.unit) op_with_modulation_slots_that_is_not_a_unit();
    if (r.roles.unit && !r.roles.seekWeight) unit_without_a_seek_weight();
    if (r.roles.bypassName) {
        r.roles.bypass = -1;
        for (int k = 0; k < r.fieldCount; ++k)
            if (sameName(r.fields[k].name, r.roles.bypassName)) {
                if (r.fields[k].type != U8 && r.fields[k].type != I8) bypass_field_is_not_one_byte();
                r.roles.bypass = r.fields[k].offset;
            }
        if (r.roles.bypass < 0) no_bypass_field_of_that_name();
    }
    return r;
}

// --- the roles -----------------------------------------------------------------

enum class Profiled : uint8_t { Untimed, Timed };  // whether the profile times the op
struct Bypass {
    const char* field;  // nullptr: the unit has no bypass
};
constexpr Bypass bypassBy(const char* field) { return {field}; }
inline constexpr Bypass noBypass{nullptr};

// The walk's own records: the header, the ends, the loop, blocks and
// their calls, the empty and sequence nodes. Neither music nor timed.
consteval OpRoles walk(SeedForm seed) { return {false, false, false, seed}; }
// The picture's ops.
consteval OpRoles graphics(Profiled timed, SeedForm seed) { return {false, false, timed == Profiled::Timed, seed}; }
// The song's tree, other than its units.
consteval OpRoles music(Profiled timed, SeedForm seed) { return {true, false, timed == Profiled::Timed, seed}; }
// A sound unit: music, timed, with its bypass field (or none) and its
// weight in the seek's division.
consteval OpRoles unit(Bypass bypass, SeekWeight weight, SeedForm seed) {
    return {true, true, true, seed, bypass.field, -1, weight};
}

// A catalogue row: opcode, name, level, parameter bytes, record size,
// handler, roles, then the fields and the slots that drive no field.
consteval RecordLayout record(int opcode, const char* name, int level, int32_t params, int32_t size,
                              OpHandler handler, OpRoles roles) {
    return check({name, uint8_t(opcode), int8_t(level), params, size, handler, roles});
}
template <int N>
consteval RecordLayout record(int opcode, const char* name, int level, int32_t params, int32_t size,
                              OpHandler handler, OpRoles roles, const FieldDesc (&fields)[N]) {
    return check({name, uint8_t(opcode), int8_t(level), params, size, handler, roles, fields, N});
}
template <int N, int M>
consteval RecordLayout record(int opcode, const char* name, int level, int32_t params, int32_t size,
                              OpHandler handler, OpRoles roles, const FieldDesc (&fields)[N],
                              const SlotDesc (&slots)[M]) {
    return check({name, uint8_t(opcode), int8_t(level), params, size, handler, roles, fields, N, slots, M});
}

// --- the fields of each op ---------------------------------------------------

inline constexpr FieldDesc ProjectHeaderFields[] = {field("unused", 1, Bytes, 31)};
// The whole parameter area is the name, 32 bytes, and BlockEnd has none. CallBlock refers to a
// block by number, so the interpreter never reads this text.
inline constexpr FieldDesc BlockBeginFields[] = {field("name", 1, Text, 32)};
// The window is stored as start and length, both signed 16-bit numbers; opCallBlock adds them up
// to get the end. It ignores them when windowed is 0.
inline constexpr FieldDesc CallBlockFields[] = {
    field("block", 1, U8),
    field("windowed", 2, U8),
    field("windowStart", 3, I16),
    field("unused", 5, I16),
    field("windowLength", 7, I16),
};
inline constexpr FieldDesc SongNodeFields[] = {field("unused", 1, I16)};
inline constexpr FieldDesc SequenceNodeFields[] = {field("unused", 1, Bytes, 9)};

// The text takes 32 bytes and the five single bytes behind it bring the parameters to 37.
inline constexpr FieldDesc ChannelFields[] = {
    field("name", 1, Text, 32),
    field("volume", 33, U8),
    field("pan", 34, I8),
    field("reserved", 35, U8),
    field("mute", 36, U8),
    field("solo", 37, U8),
};
// The four-byte start lies at offset 1, so fields aren't aligned and have to be read through rd,
// not through a cast pointer. The same goes for the other records.
inline constexpr FieldDesc PatternFields[] = {
    field("start", 1, I32),
    field("steps", 5, I16),
    field("repeats", 7, I16),
    field("reserved", 9, U8),
    field("tempo", 10, I16),
    field("swing", 12, I8),
    field("reserved2", 13, U8),
};
inline constexpr FieldDesc StepFields[] = {field("note", 1, U8), field("slide", 2, U8)};
// The field called slot holds a number that belongs to the parent unit, which is why it is wrapped
// in slotOfParent. No slot drives any field of the Envelope itself.
inline constexpr FieldDesc EnvelopeFields[] = {
    field("reserved", 1, I32),
    field("initialValue", 5, I16),
    field("trigger", 7, U8),
    field("hold", 8, U8),
    slotOfParent(field("slot", 9, U8)),
    field("combine", 10, U8),
    field("rangeMin", 11, I16),
    field("rangeMax", 13, I16),
    field("relative", 15, U8),
    field("loop", 16, U8),
    field("loopStartIndex", 17, U8),
    field("loopEndIndex", 18, U8),
};
// At level 5 these records lie below the Envelope at level 4, so a walk over a unit's children,
// which starts from level 3, meets both.
inline constexpr FieldDesc EnvelopePointFields[] = {field("time", 1, I32), field("value", 5, I16)};
// Like the Envelope's slot, target holds a slot number of the parent unit and not a value of its
// own.
inline constexpr FieldDesc ModulatorFields[] = {
    field("mode", 1, U8),
    field("source", 2, U8),
    slotOfParent(field("target", 3, U8)),
    field("combine", 4, U8),
    field("amount", 5, I16),
    field("offset", 7, I16),
};
inline constexpr FieldDesc MixerFields[] = {field("gain", 1, I8)};

// The slot numbers are not the offsets less one: shape sits at byte 3 but has slot 2, and slot 1
// is not given to any field. The number in slot() is what counts.
inline constexpr FieldDesc OscillatorFields[] = {
    field("volume", 1, U8, slot(0)),
    field("waveform", 2, U8),
    field("shape", 3, U8, slot(2)),
    field("width", 4, I8, slot(3)),
    field("harmonic", 5, U8, slot(4)),
    field("vibratoDepth", 6, U8, slot(5)),
    field("vibratoRate", 7, U8, slot(6)),
    field("unused", 8, I16),
    field("keyTrack", 10, U8),
    field("keyTrackNote", 11, U8),
};
// No byte of the record holds this value, so it can't be a field. Listing it here is what lets
// OscillatorSlot name it and slotName return it.
inline constexpr SlotDesc OscillatorFreeSlots[] = {{7, "frequency"}};  // the final frequency in Hz
// Slots 0 to 4 follow the order of the fields, but the offsets don't, because exponent takes two
// bytes.
inline constexpr FieldDesc DriveFields[] = {
    field("preGain", 1, U8, slot(0)),
    field("bias", 2, U8, slot(1)),
    field("exponent", 3, I16, slot(2)),
    field("outputLevel", 5, U8, slot(3)),
    field("blend", 6, U8, slot(4)),
    field("bypass", 7, U8),
};
// The slots start at 1 here, as curve has none, so slot 0 finds no name for this op.
inline constexpr FieldDesc ShaperFields[] = {
    field("curve", 1, U8),
    field("gain", 2, U16, slot(1)),
    field("outputLevel", 4, U8, slot(2)),
    field("bypass", 5, U8),
};
// The 11 bytes up to dry are settings; from byte 12 on the record holds the filter's working
// state. Bytes 16, 17, 22 and 23 belong to no field, and moving a later field to close a gap would
// change the record's format.
inline constexpr FieldDesc FilterFields[] = {
    field("type", 1, U8),
    field("frequency", 2, I16, slot(1)),
    field("gain", 4, I16, slot(2)),
    field("bandwidth", 6, I16, slot(3)),
    field("inputGain", 8, I8, slot(4)),
    field("curve", 9, U8),
    field("bypass", 10, U8),
    field("dry", 11, U8, slot(7)),
    state(field("outL2", 12, I16)),
    state(field("outL1", 14, I16)),
    state(field("outR2", 18, I16)),
    state(field("outR1", 20, I16)),
    state(field("inL1", 24, F32)),
    state(field("inL2", 28, F32)),
    state(field("inL3", 32, F32)),
    state(field("inR1", 36, F32)),
    state(field("inR2", 40, F32)),
    state(field("inR3", 44, F32)),
};
// Settings end at byte 5. Each history takes 735 * 2 = 1470 bytes, so the right one starts at 6 +
// 1470 = 1476 and ends at 2946, where the trailer begins.
inline constexpr FieldDesc ChorusFields[] = {
    field("voices", 1, U8, slot(0)),
    field("spread", 2, U16, slot(1)),
    field("gain", 4, I8, slot(2)),
    field("bypass", 5, U8),
    state(field("historyL", 6, Bytes, 735 * 2)),     // 735 x i16
    state(field("historyR", 1476, Bytes, 735 * 2)),  // 735 x i16
};
// Nearly all of this record is state. Each line takes 44100 * 4 = 176400 bytes, so lineR starts at
// 15 + 176400 = 176415 and writePos at 352815. A different line length would move each field
// behind it and change the record size.
inline constexpr FieldDesc DelayFields[] = {
    field("delayTime", 1, U16, slot(0)),
    field("delaySteps", 3, U16),
    field("feedback", 5, I8, slot(2)),
    field("jitter", 6, U16, slot(3)),
    field("sweepDepth", 8, U16, slot(4)),
    field("sweepRate", 10, U16, slot(5)),
    field("spread", 12, U16, slot(6)),
    field("bypass", 14, U8),
    state(field("lineL", 15, Bytes, 44100 * 4)),      // 44,100 x f32
    state(field("lineR", 176415, Bytes, 44100 * 4)),  // 44,100 x f32
    state(field("writePos", 352815, I32)),
    state(field("blockCount", 352819, F64)),
};

inline constexpr FieldDesc DrawMeshFields[] = {field("shader", 1, U8), field("a", 2, U16), field("b", 4, U16)};
// The source has a fixed room of 64000 bytes, and shorter text is padded with zeros. It ends at 34
// + 64000 = 64034, which is 64042 less the trailer.
inline constexpr FieldDesc ShaderFields[] = {
    field("name", 1, Text, 32),
    field("unused", 33, U8),
    field("source", 34, Text, 64000),
};
inline constexpr FieldDesc DrawQuadFields[] = {field("shader", 1, U8), field("unused", 2, Bytes, 62)};
inline constexpr FieldDesc BlendModeFields[] = {field("group", 1, U8), field("operation", 2, U8)};
// The two single bytes follow the 32 bytes of text, which gives 34 parameter bytes.
inline constexpr FieldDesc CreateTargetFields[] = {
    field("name", 1, Text, 32),
    field("sizeExponent", 33, U8),
    field("format", 34, U8),
};
inline constexpr FieldDesc SetTargetFields[] = {field("target", 1, U8)};
inline constexpr FieldDesc DepthModeFields[] = {field("mode", 1, U8)};
// The field named slot is an ordinary value here. It is neither driven by a modulation slot nor
// marked as the number of one.
inline constexpr FieldDesc BindTextureFields[] = {
    field("slot", 1, U8),
    field("target", 2, U8),
    field("sampler", 3, U8),
    field("stage", 4, U8),
    field("mode", 5, U8),
};
// Seven signed 16-bit numbers, 14 bytes in all, at odd offsets throughout.
inline constexpr FieldDesc CameraKeyFields[] = {
    field("time", 1, I16),
    field("angleX", 3, I16),
    field("angleY", 5, I16),
    field("angleZ", 7, I16),
    field("translateX", 9, I16),
    field("translateY", 11, I16),
    field("translateZ", 13, I16),
};

}  // namespace describe

// --- the catalogue ---------------------------------------------------------------
// Opcodes 18, 21, 32 and 35 to 38 have no op: the op table leaves them without
// a handler, at level 0, with only the trailer's 8 bytes.
//
// A row: opcode, op, level, parameter bytes, record size, handler, then its
// roles, its fields and its free slots.

namespace describe {
using enum SeedForm;
using enum Profiled;

inline constexpr RecordLayout catalogue[] = {
    //     opcode op               level  params  recordSize  handler
    //     roles                                                  fields, free slots
    record(1,  "ProjectHeader", 0,     31,     40,         opNothing,
           walk(Kept),                                         ProjectHeaderFields),
    record(2,  "TimelineEnd",   0,     0,      9,          opNothing,
           walk(Kept)),
    record(3,  "LoopStart",     1,     0,      9,          opLoopStart,
           walk(Kept)),
    record(4,  "BlockBegin",    0,     32,     41,         opBlockReturn,
           walk(Kept),                                         BlockBeginFields),
    record(5,  "BlockEnd",      0,     0,      9,          opBlockReturn,
           walk(Kept)),
    record(6,  "CallBlock",     1,     8,      17,         opCallBlock,
           walk(Kept),                                         CallBlockFields),
    record(7,  "SongNode",      1,     2,      11,         opNothing,
           music(Untimed, Kept),                               SongNodeFields),
    record(8,  "Channel",       2,     37,     46,         opChannel,
           music(Timed, Kept),                                 ChannelFields),
    record(9,  "Pattern",       3,     13,     22,         opPattern,
           music(Timed, Kept),                                 PatternFields),
    record(10, "Step",          4,     2,      11,         opNothing,
           music(Untimed, Kept),                               StepFields),
    record(11, "Envelope",      4,     18,     27,         opEnvelope,
           music(Untimed, Kept),                               EnvelopeFields),
    record(12, "EnvelopePoint", 5,     6,      15,         opNothing,
           music(Untimed, Kept),                               EnvelopePointFields),
    record(13, "Oscillator",    3,     11,     20,         opOscillator,
           unit(noBypass, seekWeightOscillator, Kept),         OscillatorFields, OscillatorFreeSlots),
    record(14, "EmptyNode",     1,     0,      9,          opNothing,
           walk(Kept)),
    record(15, "Mixer",         2,     1,      10,         opMixer,
           music(Timed, Kept),                                 MixerFields),
    record(16, "DrawMesh",      1,     5,      14,         opDrawMesh,
           graphics(Untimed, Kept),                            DrawMeshFields),
    record(17, "Shader",        1,     64033,  64042,      opShader,
           graphics(Untimed, Large),                           ShaderFields),
    record(19, "SequenceNode",  0,     9,      18,         opNothing,
           walk(Kept),                                         SequenceNodeFields),
    record(20, "Drive",         3,     7,      16,         opDrive,
           unit(bypassBy("bypass"), seekWeightDrive, Kept),    DriveFields),
    record(22, "Chorus",        3,     2945,   2954,       opChorus,
           unit(bypassBy("bypass"), seekWeightChorus, Large),  ChorusFields),
    record(23, "DrawQuad",      1,     63,     72,         opDrawQuad,
           graphics(Untimed, Kept),                            DrawQuadFields),
    record(24, "BlendMode",     1,     2,      11,         opBlendMode,
           graphics(Untimed, Kept),                            BlendModeFields),
    record(25, "CreateTarget",  1,     34,     43,         opCreateTarget,
           graphics(Untimed, Kept),                            CreateTargetFields),
    record(26, "SetTarget",     1,     1,      10,         opSetTarget,
           graphics(Untimed, Kept),                            SetTargetFields),
    record(27, "ResetTarget",   1,     0,      9,          opResetTarget,
           graphics(Untimed, Kept)),
    record(28, "DepthMode",     1,     1,      10,         opDepthMode,
           graphics(Untimed, Kept),                            DepthModeFields),
    record(29, "BindTexture",   1,     5,      14,         opBindTexture,
           graphics(Untimed, Kept),                            BindTextureFields),
    record(30, "Shaper",        3,     5,      14,         opShaper,
           unit(bypassBy("bypass"), seekWeightShaper, Kept),   ShaperFields),
    record(31, "Filter",        3,     47,     56,         opFilter,
           unit(bypassBy("bypass"), seekWeightFilter, Kept),   FilterFields),
    record(33, "Delay",         3,     352826, 352835,     opDelay,
           unit(bypassBy("bypass"), seekWeightDelay, Large),   DelayFields),
    record(34, "Modulator",     4,     8,      17,         opModulator,
           music(Untimed, Kept),                               ModulatorFields),
    record(39, "CameraKey",     1,     14,     23,         opCameraKey,
           graphics(Untimed, Kept),                            CameraKeyFields),
};

}  // namespace describe

inline constexpr const auto& kCatalogue = describe::catalogue;

namespace describe {

// Checks the rules that hold between rows, which check can't see because it gets one row at a
// time.
consteval bool catalogueIsConsistent() {
    int last = 0;
    for (const RecordLayout& r : kCatalogue) {
        // Starting from 0 and demanding a rise each time rules out both a repeated opcode and
        // opcode 0. A new op therefore has to go to its place in the order, not to the end.
        if (r.opcode <= last) description_error::opcodes_not_ascending_or_given_twice();
        last = r.opcode;
        // The address test skips comparing a row with itself, which would always match.
        for (const RecordLayout& q : kCatalogue)
            if (&q != &r && sameName(q.name, r.name)) description_error::op_name_given_twice();
    }
    return true;
}
// The function only ever returns true; the assertion is there to make the compiler run it.
static_assert(catalogueIsConsistent());

// Returns a reference into the catalogue, which lives as long as the program, so the functions
// below can pass on references to its fields.
consteval const RecordLayout& entry(const char* op) {
    for (const RecordLayout& r : kCatalogue)
        if (sameName(r.name, op)) return r;
    description_error::no_op_of_that_name();
    // Never reached in a build that succeeds, since the call above already stops it. It only gives
    // this path a value to return.
    return kCatalogue[0];
}
consteval uint8_t opcodeOf(const char* op) { return entry(op).opcode; }
// For an op without fields the loop does nothing and the error call comes before the null list is
// touched, so asking for such a field stops the build like a wrong name does.
consteval const FieldDesc& fieldOf(const char* op, const char* name) {
    const RecordLayout& r = entry(op);
    for (int k = 0; k < r.fieldCount; ++k)
        if (sameName(r.fields[k].name, name)) return r.fields[k];
    description_error::no_field_of_that_name();
    return r.fields[0];
}
// The field's offset from the record start.
consteval int at(const char* op, const char* name) { return fieldOf(op, name).offset; }
consteval int sizeOf(const char* op, const char* name) { return fieldOf(op, name).size; }
// The unit modulation slot called `name` in the op's description.
consteval int slotOf(const char* op, const char* name) {
    // A field that exists but has no slot gives -1 as well, so slotOf("Filter", "curve") doesn't
    // build either.
    int n = slotNumber(entry(op), name);
    if (n < 0) description_error::no_modulation_slot_of_that_name();
    return n;
}

}  // namespace describe

// --- names for the code ------------------------------------------------------------
// Opcodes, field offsets and slot numbers by name; a name that the catalogue
// lacks does not build.

namespace op {
using describe::opcodeOf;
// Written as a number because the catalogue can't have a row for opcode 0: check refuses it.
inline constexpr uint8_t End = 0;
// These are looked up by name, so giving an op another opcode in the catalogue is enough to change
// it here. As compile-time constants they can also be used as case labels.
inline constexpr uint8_t ProjectHeader = opcodeOf("ProjectHeader");
inline constexpr uint8_t TimelineEnd = opcodeOf("TimelineEnd");
inline constexpr uint8_t LoopStart = opcodeOf("LoopStart");
inline constexpr uint8_t BlockBegin = opcodeOf("BlockBegin");
inline constexpr uint8_t BlockEnd = opcodeOf("BlockEnd");
inline constexpr uint8_t CallBlock = opcodeOf("CallBlock");
inline constexpr uint8_t SongNode = opcodeOf("SongNode");
inline constexpr uint8_t Channel = opcodeOf("Channel");
inline constexpr uint8_t Pattern = opcodeOf("Pattern");
inline constexpr uint8_t Step = opcodeOf("Step");
inline constexpr uint8_t Envelope = opcodeOf("Envelope");
inline constexpr uint8_t EnvelopePoint = opcodeOf("EnvelopePoint");
inline constexpr uint8_t Oscillator = opcodeOf("Oscillator");
inline constexpr uint8_t EmptyNode = opcodeOf("EmptyNode");
inline constexpr uint8_t Mixer = opcodeOf("Mixer");
inline constexpr uint8_t DrawMesh = opcodeOf("DrawMesh");
inline constexpr uint8_t Shader = opcodeOf("Shader");
inline constexpr uint8_t SequenceNode = opcodeOf("SequenceNode");
inline constexpr uint8_t Drive = opcodeOf("Drive");
inline constexpr uint8_t Chorus = opcodeOf("Chorus");
inline constexpr uint8_t DrawQuad = opcodeOf("DrawQuad");
inline constexpr uint8_t BlendMode = opcodeOf("BlendMode");
inline constexpr uint8_t CreateTarget = opcodeOf("CreateTarget");
inline constexpr uint8_t SetTarget = opcodeOf("SetTarget");
inline constexpr uint8_t ResetTarget = opcodeOf("ResetTarget");
inline constexpr uint8_t DepthMode = opcodeOf("DepthMode");
inline constexpr uint8_t BindTexture = opcodeOf("BindTexture");
inline constexpr uint8_t Shaper = opcodeOf("Shaper");
inline constexpr uint8_t Filter = opcodeOf("Filter");
inline constexpr uint8_t Delay = opcodeOf("Delay");
inline constexpr uint8_t Modulator = opcodeOf("Modulator");
inline constexpr uint8_t CameraKey = opcodeOf("CameraKey");
}  // namespace op

// --- the ops by role ----------------------------------------------------------------
// Read from the catalogue's roles, by opcode (an opcode without an op has none).

namespace describe {
struct RoleTable {
    bool music[256] = {};
    bool unit[256] = {};
    bool profiled[256] = {};
    bool large[256] = {};
    int32_t bypass[256] = {};
    SeekWeight seekWeight[256] = {};
    int unitCount = 0;
    constexpr RoleTable() {
        for (int k = 0; k < 256; ++k) bypass[k] = -1;
        for (const RecordLayout& r : catalogue) {
            const OpRoles& o = r.roles;
            music[r.opcode] = o.music;
            unit[r.opcode] = o.unit;
            profiled[r.opcode] = o.profiled;
            large[r.opcode] = o.seed == SeedForm::Large;
            bypass[r.opcode] = o.bypass;
            seekWeight[r.opcode] = o.seekWeight;
            unitCount += o.unit;
        }
    }
};
inline constexpr RoleTable kRoles;

template <int N>
consteval std::array<uint8_t, N> unitOpcodes() {
    std::array<uint8_t, N> out{};
    int n = 0;
    for (const RecordLayout& r : catalogue)
        if (r.roles.unit) out[n++] = r.opcode;
    return out;
}
}  // namespace describe

// The ops of the song's tree: the music's own and the records they read.
inline bool isMusicOp(uint8_t opc) { return describe::kRoles.music[opc]; }
// The sound units, in opcode order.
inline constexpr auto kUnitOps = describe::unitOpcodes<describe::kRoles.unitCount>();
inline bool isUnit(uint8_t opc) { return describe::kRoles.unit[opc]; }
// Offset of the unit's bypass field, or -1 (not a unit, or a unit without one).
inline int bypassOffset(uint8_t opc) { return describe::kRoles.bypass[opc]; }
// The unit's cost in the seek's division (nullptr for an op that is no unit).
inline SeekWeight seekWeight(uint8_t opc) { return describe::kRoles.seekWeight[opc]; }
// Whether the profile times the op's handler.
inline bool profiledOp(uint8_t opc) { return describe::kRoles.profiled[opc]; }
// Whether the fuzz seeds' small stream leaves the op's records out.
inline bool largeInSeeds(uint8_t opc) { return describe::kRoles.large[opc]; }

// Field offsets from the record start (and the sizes of the long fields),
// per op: FX_FIELD(name) is the offset of the op's field `name`.
#define FX_FIELD(f) f = describe::at(kOp, #f)
#define FX_SIZE(f) f##Size = describe::sizeOf(kOp, #f)
namespace ProjectHeaderRec { constexpr const char* kOp = "ProjectHeader"; constexpr int FX_FIELD(unused), FX_SIZE(unused); }
namespace BlockBeginRec { constexpr const char* kOp = "BlockBegin"; constexpr int FX_FIELD(name), FX_SIZE(name); }
namespace CallBlockRec {
constexpr const char* kOp = "CallBlock";
constexpr int FX_FIELD(block), FX_FIELD(windowed), FX_FIELD(windowStart), FX_FIELD(unused), FX_FIELD(windowLength);
}
namespace SongNodeRec { constexpr const char* kOp = "SongNode"; constexpr int FX_FIELD(unused); }
namespace SequenceNodeRec { constexpr const char* kOp = "SequenceNode"; constexpr int FX_FIELD(unused), FX_SIZE(unused); }
namespace ChannelRec {
constexpr const char* kOp = "Channel";
constexpr int FX_FIELD(name), FX_SIZE(name), FX_FIELD(volume), FX_FIELD(pan), FX_FIELD(reserved), FX_FIELD(mute),
              FX_FIELD(solo);
}
namespace PatternRec {
constexpr const char* kOp = "Pattern";
constexpr int FX_FIELD(start), FX_FIELD(steps), FX_FIELD(repeats), FX_FIELD(reserved), FX_FIELD(tempo),
              FX_FIELD(swing), FX_FIELD(reserved2);
}
namespace StepRec { constexpr const char* kOp = "Step"; constexpr int FX_FIELD(note), FX_FIELD(slide); }
namespace EnvelopeRec {
constexpr const char* kOp = "Envelope";
constexpr int FX_FIELD(reserved), FX_FIELD(initialValue), FX_FIELD(trigger), FX_FIELD(hold), FX_FIELD(slot),
              FX_FIELD(combine), FX_FIELD(rangeMin), FX_FIELD(rangeMax), FX_FIELD(relative), FX_FIELD(loop),
              FX_FIELD(loopStartIndex), FX_FIELD(loopEndIndex);
}
namespace EnvelopePointRec { constexpr const char* kOp = "EnvelopePoint"; constexpr int FX_FIELD(time), FX_FIELD(value); }
namespace OscillatorRec {
constexpr const char* kOp = "Oscillator";
constexpr int FX_FIELD(volume), FX_FIELD(waveform), FX_FIELD(shape), FX_FIELD(width), FX_FIELD(harmonic),
              FX_FIELD(vibratoDepth), FX_FIELD(vibratoRate), FX_FIELD(unused), FX_FIELD(keyTrack),
              FX_FIELD(keyTrackNote);
}
namespace MixerRec { constexpr const char* kOp = "Mixer"; constexpr int FX_FIELD(gain); }
namespace DrawMeshRec { constexpr const char* kOp = "DrawMesh"; constexpr int FX_FIELD(shader), FX_FIELD(a), FX_FIELD(b); }
namespace ShaderRec {
constexpr const char* kOp = "Shader";
constexpr int FX_FIELD(name), FX_SIZE(name), FX_FIELD(unused), FX_FIELD(source), FX_SIZE(source);
}
namespace DriveRec {
constexpr const char* kOp = "Drive";
constexpr int FX_FIELD(preGain), FX_FIELD(bias), FX_FIELD(exponent), FX_FIELD(outputLevel), FX_FIELD(blend),
              FX_FIELD(bypass);
}
namespace ChorusRec {
constexpr const char* kOp = "Chorus";
constexpr int FX_FIELD(voices), FX_FIELD(spread), FX_FIELD(gain), FX_FIELD(bypass), FX_FIELD(historyL),
              FX_FIELD(historyR);
constexpr int historyLength = describe::sizeOf(kOp, "historyL") / 2;  // samples
}
namespace DrawQuadRec { constexpr const char* kOp = "DrawQuad"; constexpr int FX_FIELD(shader), FX_FIELD(unused), FX_SIZE(unused); }
namespace BlendModeRec { constexpr const char* kOp = "BlendMode"; constexpr int FX_FIELD(group), FX_FIELD(operation); }
namespace CreateTargetRec {
constexpr const char* kOp = "CreateTarget";
constexpr int FX_FIELD(name), FX_SIZE(name), FX_FIELD(sizeExponent), FX_FIELD(format);
}
namespace SetTargetRec { constexpr const char* kOp = "SetTarget"; constexpr int FX_FIELD(target); }
namespace DepthModeRec { constexpr const char* kOp = "DepthMode"; constexpr int FX_FIELD(mode); }
namespace BindTextureRec {
constexpr const char* kOp = "BindTexture";
constexpr int FX_FIELD(slot), FX_FIELD(target), FX_FIELD(sampler), FX_FIELD(stage), FX_FIELD(mode);
}
namespace ShaperRec {
constexpr const char* kOp = "Shaper";
constexpr int FX_FIELD(curve), FX_FIELD(gain), FX_FIELD(outputLevel), FX_FIELD(bypass);
}
namespace FilterRec {
constexpr const char* kOp = "Filter";
constexpr int FX_FIELD(type), FX_FIELD(frequency), FX_FIELD(gain), FX_FIELD(bandwidth), FX_FIELD(inputGain),
              FX_FIELD(curve), FX_FIELD(bypass), FX_FIELD(dry), FX_FIELD(outL2), FX_FIELD(outL1), FX_FIELD(outR2),
              FX_FIELD(outR1), FX_FIELD(inL1), FX_FIELD(inL2), FX_FIELD(inL3), FX_FIELD(inR1), FX_FIELD(inR2),
              FX_FIELD(inR3);
}
namespace DelayRec {
constexpr const char* kOp = "Delay";
constexpr int FX_FIELD(delayTime), FX_FIELD(delaySteps), FX_FIELD(feedback), FX_FIELD(jitter), FX_FIELD(sweepDepth),
              FX_FIELD(sweepRate), FX_FIELD(spread), FX_FIELD(bypass), FX_FIELD(lineL), FX_FIELD(lineR),
              FX_FIELD(writePos), FX_FIELD(blockCount);
constexpr int lineLength = describe::sizeOf(kOp, "lineL") / 4;  // samples
}
namespace ModulatorRec {
constexpr const char* kOp = "Modulator";
constexpr int FX_FIELD(mode), FX_FIELD(source), FX_FIELD(target), FX_FIELD(combine), FX_FIELD(amount),
              FX_FIELD(offset);
}
namespace CameraKeyRec {
constexpr const char* kOp = "CameraKey";
constexpr int FX_FIELD(time), FX_FIELD(angleX), FX_FIELD(angleY), FX_FIELD(angleZ), FX_FIELD(translateX),
              FX_FIELD(translateY), FX_FIELD(translateZ);
}
#undef FX_FIELD
#undef FX_SIZE

// --- the units' seek weights -------------------------------------------------------
// From profiles of the shipped song. A Filter follows its envelopes per
// sample while any drives it, and a note's envelope changes at every sample;
// every envelope child costs its evaluation.
inline int seekWeightOscillator(const uint8_t* r, UnitChildren c) {
    static constexpr int byWave[] = {25, 10, 25, 25, 45};
    const uint8_t w = r[OscillatorRec::waveform];
    return (w < 5 ? byWave[w] : 5) + 8 * c.envelopes;
}
inline int seekWeightFilter(const uint8_t*, UnitChildren c) { return 7 + (c.noteEnvelopes > 0 ? 50 : 0) + 5 * c.envelopes; }
inline int seekWeightDelay(const uint8_t* r, UnitChildren c) {
    return 13 + (rd<uint16_t>(r, DelayRec::sweepDepth) != 0 ? 6 : 0) + 5 * c.envelopes;
}
inline int seekWeightShaper(const uint8_t*, UnitChildren c) { return 15 + 5 * c.envelopes; }
inline int seekWeightDrive(const uint8_t*, UnitChildren c) { return 12 + 5 * c.envelopes; }
inline int seekWeightChorus(const uint8_t*, UnitChildren c) { return 8 + 5 * c.envelopes; }

// The unit modulation slots by the name of what they drive, per unit.
#define FX_SLOT(s) s = describe::slotOf(kOp, #s)
namespace OscillatorSlot {
constexpr const char* kOp = "Oscillator";
constexpr int FX_SLOT(volume), FX_SLOT(shape), FX_SLOT(width), FX_SLOT(harmonic), FX_SLOT(vibratoDepth),
              FX_SLOT(vibratoRate), FX_SLOT(frequency);
}
namespace DriveSlot {
constexpr const char* kOp = "Drive";
constexpr int FX_SLOT(preGain), FX_SLOT(bias), FX_SLOT(exponent), FX_SLOT(outputLevel), FX_SLOT(blend);
}
namespace ShaperSlot { constexpr const char* kOp = "Shaper"; constexpr int FX_SLOT(gain), FX_SLOT(outputLevel); }
namespace FilterSlot {
constexpr const char* kOp = "Filter";
constexpr int FX_SLOT(frequency), FX_SLOT(gain), FX_SLOT(bandwidth), FX_SLOT(inputGain), FX_SLOT(dry);
}
namespace ChorusSlot { constexpr const char* kOp = "Chorus"; constexpr int FX_SLOT(voices), FX_SLOT(spread), FX_SLOT(gain); }
namespace DelaySlot {
constexpr const char* kOp = "Delay";
constexpr int FX_SLOT(delayTime), FX_SLOT(feedback), FX_SLOT(jitter), FX_SLOT(sweepDepth), FX_SLOT(sweepRate),
              FX_SLOT(spread);
}
#undef FX_SLOT
