#include "timeline/optable.h"

#include <cstring>

#include "timeline/records.h"

OpInfo OpTable[256];

namespace {

// Every catalogue entry gets its handler, level and declared size (record
// size without the 8-byte trailer); the trailer is added for opcodes 1 to 39
// afterwards, which is what gives the handler-less ones their size of 8.
void set(uint8_t opcode, OpHandler handler, int8_t level, int32_t declaredSize) {
    OpTable[opcode].handler = handler;
    OpTable[opcode].level = level;
    OpTable[opcode].recordSize = declaredSize;
}

}  // namespace

void fillOpTable() {
    std::memset(OpTable, 0, sizeof OpTable);
    set(0, opNothing, 0, 0);
    set(op::ProjectHeader, opNothing, 0, 32);
    set(op::TimelineEnd, opNothing, 0, 1);
    set(op::LoopStart, opLoopStart, 1, 1);
    set(op::BlockBegin, opBlockReturn, 0, 33);
    set(op::BlockEnd, opBlockReturn, 0, 1);
    set(op::CallBlock, opCallBlock, 1, 9);
    set(op::SongNode, opNothing, 1, 3);
    set(op::Channel, opChannel, 2, 38);
    set(op::Pattern, opPattern, 3, 14);
    set(op::Step, opNothing, 4, 3);
    set(op::Envelope, opEnvelope, 4, 19);
    set(op::EnvelopePoint, opNothing, 5, 7);
    set(op::Oscillator, opOscillator, 3, 12);
    set(op::EmptyNode, opNothing, 1, 1);
    set(op::Mixer, opMixer, 2, 2);
    set(op::DrawMesh, opDrawMesh, 1, 6);
    set(op::Shader, opShader, 1, 64034);
    set(op::SequenceNode, opNothing, 0, 10);
    set(op::Drive, opDrive, 3, 8);
    set(op::Chorus, opChorus, 3, 2946);
    set(op::DrawQuad, opDrawQuad, 1, 64);
    set(op::BlendMode, opBlendMode, 1, 3);
    set(op::CreateTarget, opCreateTarget, 1, 35);
    set(op::SetTarget, opSetTarget, 1, 2);
    set(op::ResetTarget, opResetTarget, 1, 1);
    set(op::DepthMode, opDepthMode, 1, 2);
    set(op::BindTexture, opBindTexture, 1, 6);
    set(op::Shaper, opShaper, 3, 6);
    set(op::Filter, opFilter, 3, 48);
    set(op::Delay, opDelay, 3, 352827);
    set(op::Modulator, opModulator, 4, 9);
    set(op::CameraKey, opCameraKey, 1, 15);
    for (int i = 1; i <= 39; ++i) {
        OpTable[i].firstParamOffset = 1;
        OpTable[i].recordSize += 8;
    }
}
