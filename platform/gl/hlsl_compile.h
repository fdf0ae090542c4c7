// Run-time HLSL for the OpenGL backend: one stage of one HLSL text through
// glslang's HLSL front end to SPIR-V, and through SPIRV-Cross to GLSL 450,
// with the reflection the device needs to bind it the Direct3D way.
//
// Binding scheme. GL shares uniform-block binding points and texture units
// between the stages of a program, Direct3D does not; so each stage gets
// its own range: register bN of stage S is block binding
// stageBindingBase(S) + N, and the stage's (texture, sampler) pairs take
// units from stageBindingBase(S) on.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/gfx.h"

namespace hlsl {

constexpr int kStageSlots = 16;    // t0..t15, s0..s15
constexpr int kConstantSlots = 14; // b0..b13, as in Direct3D 11
constexpr int stageBindingBase(gfx::Stage s) { return s == gfx::Stage::Vertex ? 0 : kStageSlots; }

// A user-semantic stage variable (system values are not listed).
struct StageVariable {
    std::string semantic;  // upper case, without the index: "TEXCOORD"
    int index = 0;         // TEXCOORD1 -> 1
    int location = 0;
};

// One combined image sampler of the GLSL text: GL texture unit
// stageBindingBase + position in `textures`.
struct TexturePair {
    int textureRegister = 0;  // tN
    int samplerRegister = -1; // sN, -1 when only fetched (Load)
};

struct CompiledStage {
    gfx::Stage stage = gfx::Stage::Vertex;
    std::string glsl;
    std::vector<StageVariable> inputs;
    std::vector<TexturePair> textures;
    std::vector<int> constantRegisters;  // bN used
};

// The compiler call: entry "VS" or "PS", row-major matrix packing for the
// vertex stage only. False on failure; `messages` gets the compiler's
// output either way.
bool compileStage(gfx::Stage stage, const char* source, size_t length, CompiledStage* out,
                  std::string* messages);

// Varying location of a user semantic: fixed by the semantic alone, so a
// vertex output and a pixel input of the same semantic always meet, in
// whatever order the two stages declare them.
int varyingLocation(const std::string& semantic, int index);

}  // namespace hlsl
