// Linked into a native build of the GL probes with the linker's --wrap on
// hlsl::compileStage: passes every call on to the real translation and
// writes each GLSL ES one, with its reflection and messages, as an entry
// of the table that recorded_compile.cpp answers from in the browser.
// FX_RECORD names the file written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "platform/gl/hlsl_compile.h"
#include "tests/webgl_browser/text_key.h"

#define FX_COMPILE_STAGE \
    _ZN4hlsl12compileStageEN3gfx5StageEPKcmPNS_13CompiledStageEPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEENS_7ProfileE
#define FX_JOIN2(a, b) a##b
#define FX_JOIN(a, b) FX_JOIN2(a, b)

extern "C" bool FX_JOIN(__real_, FX_COMPILE_STAGE)(gfx::Stage, const char*, size_t, hlsl::CompiledStage*,
                                                   std::string*, hlsl::Profile);

namespace {

void literal(FILE* f, const std::string& s) { std::fprintf(f, "R\"fx_(%s)fx_\"", s.c_str()); }

FILE* table() {
    static FILE* f = [] {
        const char* path = std::getenv("FX_RECORD");
        FILE* out = path ? std::fopen(path, "w") : nullptr;
        if (!out) {
            std::fprintf(stderr, "record_translations: FX_RECORD must name a file to write\n");
            std::exit(2);
        }
        return out;
    }();
    return f;
}

}  // namespace

extern "C" bool FX_JOIN(__wrap_, FX_COMPILE_STAGE)(gfx::Stage stage, const char* source, size_t length,
                                                   hlsl::CompiledStage* out, std::string* messages,
                                                   hlsl::Profile profile) {
    std::string log;
    const bool ok = FX_JOIN(__real_, FX_COMPILE_STAGE)(stage, source, length, out, &log, profile);
    if (messages) *messages = log;
    static std::set<uint64_t> seen;
    const uint64_t key = textKey(stage, profile, source, length);
    if (profile == hlsl::Profile::Glsl450 || !seen.insert(key).second) return ok;
    FILE* f = table();
    std::fprintf(f, "{0x%llxull, %d, ", (unsigned long long)key, ok ? 1 : 0);
    literal(f, log);
    std::fprintf(f, ", ");
    literal(f, ok ? out->glsl : std::string());
    std::fprintf(f, ", {");
    if (ok)
        for (const auto& v : out->inputs) std::fprintf(f, "{\"%s\", %d, %d},", v.semantic.c_str(), v.index, v.location);
    std::fprintf(f, "}, {");
    if (ok)
        for (const auto& t : out->textures) std::fprintf(f, "{%d, %d},", t.textureRegister, t.samplerRegister);
    std::fprintf(f, "}, {");
    if (ok)
        for (int r : out->constantRegisters) std::fprintf(f, "%d,", r);
    std::fprintf(f, "}},\n");
    std::fflush(f);
    return ok;
}
