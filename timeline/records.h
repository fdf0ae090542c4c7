// Record layouts: the one description of every op's bytes.
//
// Each op has a namespace of field offsets that its handler reads, and an
// entry in the layout table (records.cpp) built from the same constants,
// which the text tools use to print and parse records by field name.
#pragma once
#include <cstdint>

namespace op {
enum : uint8_t {
    End = 0,
    ProjectHeader = 1,
    TimelineEnd = 2,
    LoopStart = 3,
    BlockBegin = 4,
    BlockEnd = 5,
    CallBlock = 6,
    SongNode = 7,
    Channel = 8,
    Pattern = 9,
    Step = 10,
    Envelope = 11,
    EnvelopePoint = 12,
    Oscillator = 13,
    EmptyNode = 14,
    Mixer = 15,
    DrawMesh = 16,
    Shader = 17,
    SequenceNode = 19,
    Drive = 20,
    Chorus = 22,
    DrawQuad = 23,
    BlendMode = 24,
    CreateTarget = 25,
    SetTarget = 26,
    ResetTarget = 27,
    DepthMode = 28,
    BindTexture = 29,
    Shaper = 30,
    Filter = 31,
    Delay = 33,
    Modulator = 34,
    CameraKey = 39,
};
}  // namespace op

// Field offsets from the record start, per op.
namespace ProjectHeaderRec { constexpr int unused = 1; constexpr int unusedSize = 31; }
namespace BlockBeginRec { constexpr int name = 1; constexpr int nameSize = 32; }
namespace CallBlockRec {
constexpr int block = 1, windowed = 2, windowStart = 3, unused = 5, windowLength = 7;
}
namespace SongNodeRec { constexpr int unused = 1; }
namespace SequenceNodeRec { constexpr int unused = 1; constexpr int unusedSize = 9; }
namespace ChannelRec {
constexpr int name = 1, nameSize = 32, volume = 33, pan = 34, reserved = 35, mute = 36, solo = 37;
}
namespace PatternRec {
constexpr int start = 1, steps = 5, repeats = 7, reserved = 9, tempo = 10, swing = 12, reserved2 = 13;
}
namespace StepRec { constexpr int note = 1, slide = 2; }
namespace EnvelopeRec {
constexpr int reserved = 1, initialValue = 5, trigger = 7, hold = 8, slot = 9, combine = 10,
              rangeMin = 11, rangeMax = 13, relative = 15, loop = 16, loopStartIndex = 17,
              loopEndIndex = 18;
}
namespace EnvelopePointRec { constexpr int time = 1, value = 5; }
namespace OscillatorRec {
constexpr int volume = 1, waveform = 2, shape = 3, width = 4, harmonic = 5, vibratoDepth = 6,
              vibratoRate = 7, unused = 8, keyTrack = 10, keyTrackNote = 11;
}
namespace MixerRec { constexpr int gain = 1; }
namespace DrawMeshRec { constexpr int shader = 1, a = 2, b = 4; }
namespace ShaderRec {
constexpr int name = 1, nameSize = 32, unused = 33, source = 34, sourceSize = 64000;
}
namespace DriveRec {
constexpr int preGain = 1, bias = 2, exponent = 3, outputLevel = 5, blend = 6, bypass = 7;
}
namespace ChorusRec {
constexpr int voices = 1, spread = 2, gain = 4, bypass = 5, historyL = 6, historyR = 1476;
constexpr int historyLength = 735;
}
namespace DrawQuadRec { constexpr int shader = 1, unused = 2, unusedSize = 62; }
namespace BlendModeRec { constexpr int group = 1, operation = 2; }
namespace CreateTargetRec { constexpr int name = 1, nameSize = 32, sizeExponent = 33, format = 34; }
namespace SetTargetRec { constexpr int target = 1; }
namespace DepthModeRec { constexpr int mode = 1; }
namespace BindTextureRec { constexpr int slot = 1, target = 2, sampler = 3, stage = 4, mode = 5; }
namespace ShaperRec { constexpr int curve = 1, gain = 2, outputLevel = 4, bypass = 5; }
namespace FilterRec {
constexpr int type = 1, frequency = 2, gain = 4, bandwidth = 6, inputGain = 8, curve = 9,
              bypass = 10, dry = 11, outL2 = 12, outL1 = 14, outR2 = 18, outR1 = 20, inL1 = 24,
              inL2 = 28, inL3 = 32, inR1 = 36, inR2 = 40, inR3 = 44;
}
namespace DelayRec {
constexpr int delayTime = 1, delaySteps = 3, feedback = 5, jitter = 6, sweepDepth = 8,
              sweepRate = 10, spread = 12, bypass = 14, lineL = 15, lineR = 176415,
              writePos = 352815, blockCount = 352819;
constexpr int lineLength = 44100;
}
namespace ModulatorRec { constexpr int mode = 1, source = 2, target = 3, combine = 4, amount = 5, offset = 7; }
namespace CameraKeyRec {
constexpr int time = 1, angleX = 3, angleY = 5, angleZ = 7, translateX = 9, translateY = 11,
              translateZ = 13;
}

// Layout table for the text tools.
enum class FieldType : uint8_t {
    U8, I8, U16, I16, I32, F32, F64,
    Text,   // zero-padded text of `size` bytes
    Bytes,  // opaque bytes of `size` bytes
};

struct FieldDesc {
    const char* name;
    int32_t offset;
    FieldType type;
    int32_t size;   // bytes the field occupies
    bool state;     // working state kept by the op; left out of text when zero
};

struct RecordLayout {
    const char* name;        // op name, as in the catalogue (nullptr: no such op)
    const FieldDesc* fields; // in offset order
    int fieldCount;
};

// Layout of an opcode (name nullptr for opcodes outside the catalogue).
const RecordLayout& recordLayout(uint8_t opcode);
// Opcode of an op name, or -1.
int opcodeByName(const char* name);
