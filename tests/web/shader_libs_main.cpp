// The shader compiler's libraries as the page links them, run on the GL
// backend's route (platform/gl/hlsl_compile.cpp: HLSL through glslang to
// SPIR-V, through SPIRV-Cross to GLSL): every stage of one shader text
// (the files given, joined in order, as a Shader record's source joins
// them), its GLSL on standard output. scripts/check-web.sh runs it in wasm
// and natively on the shipped texts and compares the two.
//   shader_libs FILE... (one text)
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/gl/hlsl_compile.h"

int main(int argc, char** argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "shader_libs: cannot read %s\n", argv[i]);
            return 2;
        }
        std::stringstream s;
        s << in.rdbuf();
        text += s.str();
    }
    int compiled = 0;
    for (gfx::Stage stage : {gfx::Stage::Vertex, gfx::Stage::Pixel}) {
        hlsl::CompiledStage out;
        std::string messages;
        bool ok = hlsl::compileStage(stage, text.data(), text.size(), &out, &messages);
        std::printf("== %s: %s\n", stage == gfx::Stage::Vertex ? "VS" : "PS", ok ? "compiled" : "no");
        if (ok) {
            std::fputs(out.glsl.c_str(), stdout);
            ++compiled;
        }
    }
    return compiled > 0 ? 0 : 1;
}
