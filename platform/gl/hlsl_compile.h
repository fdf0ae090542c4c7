// Run-time HLSL for the OpenGL backends: one stage of one HLSL text through
// glslang's HLSL front end to SPIR-V, and through SPIRV-Cross to GLSL 450
// (the OpenGL 4.5 device) or GLSL ES 3.00 (the WebGL2 device), with the
// reflection the device needs to bind it the Direct3D way.
//
// Binding scheme. GL shares uniform-block binding points and texture units
// between the stages of a program, Direct3D does not; so each stage gets
// its own range: register bN of stage S is block binding
// stageBindingBase(S) + N, and the stage's (texture, sampler) pairs take
// units from stageBindingBase(S) on.
//
// GLSL ES 3.00 has no layout(binding) and no layout(location) on varyings:
// its texts carry neither, the device binds blocks and samplers by name
// after linking (blockName, samplerName), and each varying is named after
// its location (varyingName) so that the two stages meet by name.
#pragma once
#include <cstddef>
#include <cstdint>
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

// The GLSL dialect written.
enum class Profile : uint8_t {
    Glsl450,  // #version 450, bindings and locations in layout qualifiers
    Es300,    // #version 300 es, highp defaults, names instead of layouts
    // Es300 for a context without EXT_clip_control (lower-left origin, clip
    // depth -1 to 1): the vertex stage ends by negating y and mapping z
    // from 0..w to -w..w, which puts the picture in memory and in window
    // coordinates where the upper-left, zero-to-one convention puts it.
    Es300FlippedClip,
};

struct CompiledStage {
    gfx::Stage stage = gfx::Stage::Vertex;
    Profile profile = Profile::Glsl450;
    std::string glsl;
    std::vector<StageVariable> inputs;
    std::vector<TexturePair> textures;
    std::vector<int> constantRegisters;  // bN used
};

// The compiler call: entry "VS" or "PS", row-major matrix packing for the
// vertex stage only. False on failure; `messages` gets the compiler's
// output either way.
bool compileStage(gfx::Stage stage, const char* source, size_t length, CompiledStage* out,
                  std::string* messages, Profile profile = Profile::Glsl450);

// Builds the compiler's tables for both stages: the first compile of a
// stage in a process builds them, which is most of its time. Any thread;
// compiles meanwhile wait for them.
void warmUp();

// Names in the GLSL text: the uniform block of register bN, the combined
// sampler at `index` of CompiledStage::textures, and the varying at a location.
inline std::string stagePrefix(gfx::Stage stage) { return stage == gfx::Stage::Vertex ? "fxv" : "fxp"; }
inline std::string blockName(gfx::Stage stage, int reg) { return stagePrefix(stage) + "_b" + std::to_string(reg); }
inline std::string samplerName(gfx::Stage stage, int index) {
    return stagePrefix(stage) + "_tex" + std::to_string(index);
}
inline std::string varyingName(int location) { return "fx_varying" + std::to_string(location); }

// Varying location of a user semantic: fixed by the semantic alone, so a
// vertex output and a pixel input of the same semantic always meet, in
// whatever order the two stages declare them.
int varyingLocation(const std::string& semantic, int index);

}  // namespace hlsl
