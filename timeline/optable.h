// The op table: handler, tree level and record size of every opcode.
#pragma once
#include <cstdint>

using OpHandler = void (*)();

struct OpInfo {
    OpHandler handler;
    int8_t level;
    int32_t recordSize;
    int32_t firstParamOffset;
    int32_t paramOffsets[32];
};

extern OpInfo OpTable[256];

void fillOpTable();

// Handlers, each defined by the subsystem that owns the op.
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
