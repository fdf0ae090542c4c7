#include "timeline/records.h"

#include <cstring>

namespace {

using T = FieldType;

#define FIELDS(name, ...) constexpr FieldDesc name[] = {__VA_ARGS__};

FIELDS(fProjectHeader, {"unused", ProjectHeaderRec::unused, T::Bytes, ProjectHeaderRec::unusedSize, false})
FIELDS(fBlockBegin, {"name", BlockBeginRec::name, T::Text, BlockBeginRec::nameSize, false})
FIELDS(fCallBlock,
       {"block", CallBlockRec::block, T::U8, 1, false},
       {"windowed", CallBlockRec::windowed, T::U8, 1, false},
       {"windowStart", CallBlockRec::windowStart, T::I16, 2, false},
       {"unused", CallBlockRec::unused, T::I16, 2, false},
       {"windowLength", CallBlockRec::windowLength, T::I16, 2, false})
FIELDS(fSongNode, {"unused", SongNodeRec::unused, T::I16, 2, false})
FIELDS(fSequenceNode, {"unused", SequenceNodeRec::unused, T::Bytes, SequenceNodeRec::unusedSize, false})
FIELDS(fChannel,
       {"name", ChannelRec::name, T::Text, ChannelRec::nameSize, false},
       {"volume", ChannelRec::volume, T::U8, 1, false},
       {"pan", ChannelRec::pan, T::I8, 1, false},
       {"reserved", ChannelRec::reserved, T::U8, 1, false},
       {"mute", ChannelRec::mute, T::U8, 1, false},
       {"solo", ChannelRec::solo, T::U8, 1, false})
FIELDS(fPattern,
       {"start", PatternRec::start, T::I32, 4, false},
       {"steps", PatternRec::steps, T::I16, 2, false},
       {"repeats", PatternRec::repeats, T::I16, 2, false},
       {"reserved", PatternRec::reserved, T::U8, 1, false},
       {"tempo", PatternRec::tempo, T::I16, 2, false},
       {"swing", PatternRec::swing, T::I8, 1, false},
       {"reserved2", PatternRec::reserved2, T::U8, 1, false})
FIELDS(fStep, {"note", StepRec::note, T::U8, 1, false}, {"slide", StepRec::slide, T::U8, 1, false})
FIELDS(fEnvelope,
       {"reserved", EnvelopeRec::reserved, T::I32, 4, false},
       {"initialValue", EnvelopeRec::initialValue, T::I16, 2, false},
       {"trigger", EnvelopeRec::trigger, T::U8, 1, false},
       {"hold", EnvelopeRec::hold, T::U8, 1, false},
       {"slot", EnvelopeRec::slot, T::U8, 1, false},
       {"combine", EnvelopeRec::combine, T::U8, 1, false},
       {"rangeMin", EnvelopeRec::rangeMin, T::I16, 2, false},
       {"rangeMax", EnvelopeRec::rangeMax, T::I16, 2, false},
       {"relative", EnvelopeRec::relative, T::U8, 1, false},
       {"loop", EnvelopeRec::loop, T::U8, 1, false},
       {"loopStartIndex", EnvelopeRec::loopStartIndex, T::U8, 1, false},
       {"loopEndIndex", EnvelopeRec::loopEndIndex, T::U8, 1, false})
FIELDS(fEnvelopePoint,
       {"time", EnvelopePointRec::time, T::I32, 4, false},
       {"value", EnvelopePointRec::value, T::I16, 2, false})
FIELDS(fOscillator,
       {"volume", OscillatorRec::volume, T::U8, 1, false},
       {"waveform", OscillatorRec::waveform, T::U8, 1, false},
       {"shape", OscillatorRec::shape, T::U8, 1, false},
       {"width", OscillatorRec::width, T::I8, 1, false},
       {"harmonic", OscillatorRec::harmonic, T::U8, 1, false},
       {"vibratoDepth", OscillatorRec::vibratoDepth, T::U8, 1, false},
       {"vibratoRate", OscillatorRec::vibratoRate, T::U8, 1, false},
       {"unused", OscillatorRec::unused, T::I16, 2, false},
       {"keyTrack", OscillatorRec::keyTrack, T::U8, 1, false},
       {"keyTrackNote", OscillatorRec::keyTrackNote, T::U8, 1, false})
FIELDS(fMixer, {"gain", MixerRec::gain, T::I8, 1, false})
FIELDS(fDrawMesh,
       {"shader", DrawMeshRec::shader, T::U8, 1, false},
       {"a", DrawMeshRec::a, T::U16, 2, false},
       {"b", DrawMeshRec::b, T::U16, 2, false})
FIELDS(fShader,
       {"name", ShaderRec::name, T::Text, ShaderRec::nameSize, false},
       {"unused", ShaderRec::unused, T::U8, 1, false},
       {"source", ShaderRec::source, T::Text, ShaderRec::sourceSize, false})
FIELDS(fDrive,
       {"preGain", DriveRec::preGain, T::U8, 1, false},
       {"bias", DriveRec::bias, T::U8, 1, false},
       {"exponent", DriveRec::exponent, T::I16, 2, false},
       {"outputLevel", DriveRec::outputLevel, T::U8, 1, false},
       {"blend", DriveRec::blend, T::U8, 1, false},
       {"bypass", DriveRec::bypass, T::U8, 1, false})
FIELDS(fChorus,
       {"voices", ChorusRec::voices, T::U8, 1, false},
       {"spread", ChorusRec::spread, T::U16, 2, false},
       {"gain", ChorusRec::gain, T::I8, 1, false},
       {"bypass", ChorusRec::bypass, T::U8, 1, false},
       {"historyL", ChorusRec::historyL, T::Bytes, ChorusRec::historyLength * 2, true},
       {"historyR", ChorusRec::historyR, T::Bytes, ChorusRec::historyLength * 2, true})
FIELDS(fDrawQuad,
       {"shader", DrawQuadRec::shader, T::U8, 1, false},
       {"unused", DrawQuadRec::unused, T::Bytes, DrawQuadRec::unusedSize, false})
FIELDS(fBlendMode,
       {"group", BlendModeRec::group, T::U8, 1, false},
       {"operation", BlendModeRec::operation, T::U8, 1, false})
FIELDS(fCreateTarget,
       {"name", CreateTargetRec::name, T::Text, CreateTargetRec::nameSize, false},
       {"sizeExponent", CreateTargetRec::sizeExponent, T::U8, 1, false},
       {"format", CreateTargetRec::format, T::U8, 1, false})
FIELDS(fSetTarget, {"target", SetTargetRec::target, T::U8, 1, false})
FIELDS(fDepthMode, {"mode", DepthModeRec::mode, T::U8, 1, false})
FIELDS(fBindTexture,
       {"slot", BindTextureRec::slot, T::U8, 1, false},
       {"target", BindTextureRec::target, T::U8, 1, false},
       {"sampler", BindTextureRec::sampler, T::U8, 1, false},
       {"stage", BindTextureRec::stage, T::U8, 1, false},
       {"mode", BindTextureRec::mode, T::U8, 1, false})
FIELDS(fShaper,
       {"curve", ShaperRec::curve, T::U8, 1, false},
       {"gain", ShaperRec::gain, T::U16, 2, false},
       {"outputLevel", ShaperRec::outputLevel, T::U8, 1, false},
       {"bypass", ShaperRec::bypass, T::U8, 1, false})
FIELDS(fFilter,
       {"type", FilterRec::type, T::U8, 1, false},
       {"frequency", FilterRec::frequency, T::I16, 2, false},
       {"gain", FilterRec::gain, T::I16, 2, false},
       {"bandwidth", FilterRec::bandwidth, T::I16, 2, false},
       {"inputGain", FilterRec::inputGain, T::I8, 1, false},
       {"curve", FilterRec::curve, T::U8, 1, false},
       {"bypass", FilterRec::bypass, T::U8, 1, false},
       {"dry", FilterRec::dry, T::U8, 1, false},
       {"outL2", FilterRec::outL2, T::I16, 2, true},
       {"outL1", FilterRec::outL1, T::I16, 2, true},
       {"outR2", FilterRec::outR2, T::I16, 2, true},
       {"outR1", FilterRec::outR1, T::I16, 2, true},
       {"inL1", FilterRec::inL1, T::F32, 4, true},
       {"inL2", FilterRec::inL2, T::F32, 4, true},
       {"inL3", FilterRec::inL3, T::F32, 4, true},
       {"inR1", FilterRec::inR1, T::F32, 4, true},
       {"inR2", FilterRec::inR2, T::F32, 4, true},
       {"inR3", FilterRec::inR3, T::F32, 4, true})
FIELDS(fDelay,
       {"delayTime", DelayRec::delayTime, T::U16, 2, false},
       {"delaySteps", DelayRec::delaySteps, T::U16, 2, false},
       {"feedback", DelayRec::feedback, T::I8, 1, false},
       {"jitter", DelayRec::jitter, T::U16, 2, false},
       {"sweepDepth", DelayRec::sweepDepth, T::U16, 2, false},
       {"sweepRate", DelayRec::sweepRate, T::U16, 2, false},
       {"spread", DelayRec::spread, T::U16, 2, false},
       {"bypass", DelayRec::bypass, T::U8, 1, false},
       {"lineL", DelayRec::lineL, T::Bytes, DelayRec::lineLength * 4, true},
       {"lineR", DelayRec::lineR, T::Bytes, DelayRec::lineLength * 4, true},
       {"writePos", DelayRec::writePos, T::I32, 4, true},
       {"blockCount", DelayRec::blockCount, T::F64, 8, true})
FIELDS(fModulator,
       {"mode", ModulatorRec::mode, T::U8, 1, false},
       {"source", ModulatorRec::source, T::U8, 1, false},
       {"target", ModulatorRec::target, T::U8, 1, false},
       {"combine", ModulatorRec::combine, T::U8, 1, false},
       {"amount", ModulatorRec::amount, T::I16, 2, false},
       {"offset", ModulatorRec::offset, T::I16, 2, false})
FIELDS(fCameraKey,
       {"time", CameraKeyRec::time, T::I16, 2, false},
       {"angleX", CameraKeyRec::angleX, T::I16, 2, false},
       {"angleY", CameraKeyRec::angleY, T::I16, 2, false},
       {"angleZ", CameraKeyRec::angleZ, T::I16, 2, false},
       {"translateX", CameraKeyRec::translateX, T::I16, 2, false},
       {"translateY", CameraKeyRec::translateY, T::I16, 2, false},
       {"translateZ", CameraKeyRec::translateZ, T::I16, 2, false})

#undef FIELDS

template <int N>
constexpr RecordLayout L(const char* name, const FieldDesc (&f)[N]) { return {name, f, N}; }
constexpr RecordLayout L0(const char* name) { return {name, nullptr, 0}; }

struct Table {
    RecordLayout e[256] = {};
    constexpr Table() {
        e[op::ProjectHeader] = L("ProjectHeader", fProjectHeader);
        e[op::TimelineEnd] = L0("TimelineEnd");
        e[op::LoopStart] = L0("LoopStart");
        e[op::BlockBegin] = L("BlockBegin", fBlockBegin);
        e[op::BlockEnd] = L0("BlockEnd");
        e[op::CallBlock] = L("CallBlock", fCallBlock);
        e[op::SongNode] = L("SongNode", fSongNode);
        e[op::Channel] = L("Channel", fChannel);
        e[op::Pattern] = L("Pattern", fPattern);
        e[op::Step] = L("Step", fStep);
        e[op::Envelope] = L("Envelope", fEnvelope);
        e[op::EnvelopePoint] = L("EnvelopePoint", fEnvelopePoint);
        e[op::Oscillator] = L("Oscillator", fOscillator);
        e[op::EmptyNode] = L0("EmptyNode");
        e[op::Mixer] = L("Mixer", fMixer);
        e[op::DrawMesh] = L("DrawMesh", fDrawMesh);
        e[op::Shader] = L("Shader", fShader);
        e[op::SequenceNode] = L("SequenceNode", fSequenceNode);
        e[op::Drive] = L("Drive", fDrive);
        e[op::Chorus] = L("Chorus", fChorus);
        e[op::DrawQuad] = L("DrawQuad", fDrawQuad);
        e[op::BlendMode] = L("BlendMode", fBlendMode);
        e[op::CreateTarget] = L("CreateTarget", fCreateTarget);
        e[op::SetTarget] = L("SetTarget", fSetTarget);
        e[op::ResetTarget] = L0("ResetTarget");
        e[op::DepthMode] = L("DepthMode", fDepthMode);
        e[op::BindTexture] = L("BindTexture", fBindTexture);
        e[op::Shaper] = L("Shaper", fShaper);
        e[op::Filter] = L("Filter", fFilter);
        e[op::Delay] = L("Delay", fDelay);
        e[op::Modulator] = L("Modulator", fModulator);
        e[op::CameraKey] = L("CameraKey", fCameraKey);
    }
};

constexpr Table kTable;

}  // namespace

const RecordLayout& recordLayout(uint8_t opcode) { return kTable.e[opcode]; }

int opcodeByName(const char* name) {
    for (int i = 1; i < 256; ++i)
        if (kTable.e[i].name && std::strcmp(kTable.e[i].name, name) == 0) return i;
    return -1;
}
