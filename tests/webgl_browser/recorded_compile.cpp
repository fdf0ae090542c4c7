// hlsl::compileStage for the browser build of the GL probes, which has no
// glslang of its own: the GLSL ES translations of the probes' texts,
// recorded by a native run of the same probes (record_translations.cpp),
// answered by key. A text that was not recorded fails to compile, with a
// message saying so.
#include <cstdint>

#include "platform/gl/hlsl_compile.h"
#include "tests/webgl_browser/text_key.h"

namespace {

struct Entry {
    uint64_t key;
    int ok;
    const char* messages;
    const char* glsl;
    std::vector<hlsl::StageVariable> inputs;
    std::vector<hlsl::TexturePair> textures;
    std::vector<int> constantRegisters;
};

const Entry kEntries[] = {
#include "recorded_translations.inc"
};

}  // namespace

namespace hlsl {

bool compileStage(gfx::Stage stage, const char* source, size_t length, CompiledStage* out, std::string* messages,
                  Profile profile) {
    const uint64_t key = textKey(stage, profile, source, length);
    for (const Entry& e : kEntries) {
        if (e.key != key) continue;
        if (messages) *messages = e.messages;
        if (!e.ok) return false;
        out->stage = stage;
        out->profile = profile;
        out->glsl = e.glsl;
        out->inputs = e.inputs;
        out->textures = e.textures;
        out->constantRegisters = e.constantRegisters;
        return true;
    }
    if (messages) *messages = "this text was not recorded by the native run\n";
    return false;
}

}  // namespace hlsl
