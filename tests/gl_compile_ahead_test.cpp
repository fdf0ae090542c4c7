// Compiles done ahead on threads give what the compiler call gives then:
// the same GLSL, reflection, messages and verdict, for the shipped texts
// and broken ones, in both dialects; each result answers one call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gl/compile_ahead.h"
#include "platform/gl/hlsl_compile.h"
#include "shipped_shaders.h"

namespace {

struct Direct {
    bool ok;
    hlsl::CompiledStage out;
    std::string messages;
};

Direct direct(gfx::Stage stage, const std::string& text, hlsl::Profile profile) {
    Direct d;
    d.ok = hlsl::compileStage(stage, text.data(), text.size(), &d.out, &d.messages, profile);
    return d;
}

bool sameStage(const hlsl::CompiledStage& a, const hlsl::CompiledStage& b) {
    if (a.glsl != b.glsl || a.stage != b.stage || a.profile != b.profile) return false;
    if (a.constantRegisters != b.constantRegisters || a.inputs.size() != b.inputs.size()) return false;
    for (size_t k = 0; k < a.inputs.size(); ++k)
        if (a.inputs[k].semantic != b.inputs[k].semantic || a.inputs[k].index != b.inputs[k].index ||
            a.inputs[k].location != b.inputs[k].location)
            return false;
    if (a.textures.size() != b.textures.size()) return false;
    for (size_t k = 0; k < a.textures.size(); ++k)
        if (a.textures[k].textureRegister != b.textures[k].textureRegister ||
            a.textures[k].samplerRegister != b.textures[k].samplerRegister)
            return false;
    return true;
}

}  // namespace

TEST(CompileAhead, GivesWhatTheCallGivesForEveryStageAndDialect) {
    std::vector<std::string> texts;
    for (auto& t : streamShaderTexts(FX_STREAM_PATH)) texts.push_back(" " + t.second);
    ASSERT_GE(texts.size(), 8u);
    texts.push_back("float4 VS() : SV_POSITION { return undefinedName; }\nfloat4 PS() : SV_TARGET { return 1; }");
    texts.push_back("float4 VS() : SV_POSITION { return 0; }\nfloat4 PS() : SV_TARGET { return ; }");
    texts.push_back(texts[0]);  // the same text twice is compiled once

    for (hlsl::Profile profile : {hlsl::Profile::Glsl450, hlsl::Profile::Es300}) {
        SCOPED_TRACE(int(profile));
        hlsl::CompileAhead ahead;
        ahead.compile(texts, profile, 4);
        EXPECT_EQ(ahead.kept(), 2 * (texts.size() - 1));
        for (size_t k = 0; k + 1 < texts.size(); ++k) {
            for (gfx::Stage stage : {gfx::Stage::Vertex, gfx::Stage::Pixel}) {
                SCOPED_TRACE(std::to_string(k) + (stage == gfx::Stage::Vertex ? " vs" : " ps"));
                const std::string& t = texts[k];
                Direct want = direct(stage, t, profile);
                bool ok = !want.ok;
                hlsl::CompiledStage got;
                std::string messages;
                ASSERT_TRUE(ahead.take(stage, t.data(), t.size(), profile, &ok, &got, &messages));
                EXPECT_EQ(ok, want.ok);
                EXPECT_EQ(messages, want.messages);
                EXPECT_TRUE(sameStage(got, want.out));
                // Taken out: the next call of the same text compiles.
                EXPECT_FALSE(ahead.take(stage, t.data(), t.size(), profile, &ok, &got, &messages));
            }
        }
        EXPECT_EQ(ahead.kept(), 0u);
    }
    // The broken texts fail where the call fails: the first in its vertex
    // stage, the second in its pixel stage.
    EXPECT_FALSE(direct(gfx::Stage::Vertex, texts[texts.size() - 3], hlsl::Profile::Glsl450).ok);
    EXPECT_FALSE(direct(gfx::Stage::Pixel, texts[texts.size() - 2], hlsl::Profile::Glsl450).ok);
}

TEST(CompileAhead, KeepsNothingOnOneThreadOrForAnotherCall) {
    const std::string text = " float4 VS() : SV_POSITION { return 0; }\nfloat4 PS() : SV_TARGET { return 1; }";
    hlsl::CompileAhead ahead;
    ahead.compile({text}, hlsl::Profile::Glsl450, 1);
    EXPECT_EQ(ahead.kept(), 0u);

    ahead.compile({text}, hlsl::Profile::Glsl450, 8);
    EXPECT_EQ(ahead.kept(), 2u);
    bool ok = false;
    hlsl::CompiledStage got;
    // Another dialect, another text, or nothing: not kept.
    EXPECT_FALSE(ahead.take(gfx::Stage::Vertex, text.data(), text.size(), hlsl::Profile::Es300, &ok, &got, nullptr));
    EXPECT_FALSE(ahead.take(gfx::Stage::Vertex, text.data(), text.size() - 1, hlsl::Profile::Glsl450, &ok, &got,
                            nullptr));
    EXPECT_FALSE(ahead.take(gfx::Stage::Vertex, nullptr, 0, hlsl::Profile::Glsl450, &ok, &got, nullptr));
    // A new call drops what the last one kept.
    ahead.compile({}, hlsl::Profile::Glsl450, 8);
    EXPECT_EQ(ahead.kept(), 0u);
}
