/*
 * Checks how shader records become compiled shaders: which included texts go before a source,
 * which slot a record fills and what a slot holds after a failure. Streams built with addShader()
 * run through the record handler or a whole pass, while other tests call compileShader() directly.
 * Results are read from the fake device's compiledSources, the renderer's slots and the lines
 * Failures::hook() collects. That list is static, so SetUp empties it before each test.
 */
#include <gtest/gtest.h>

#include "render_fixture.h"

namespace {

void addShader(StreamBuilder& b, const std::string& name, const std::string& text) {
    b.add(op::Shader).text(ShaderRec::name, name).text(ShaderRec::source, text);
}

struct Failures {
    static inline std::vector<std::string> seen;
    // Joins slot, name and reason into one line, for example "0 a source too long", so a test can
    // compare all three at once.
    static void hook(const ShaderFailure& f) {
        std::string line = std::to_string(f.slot);
        line.append(" ").append(f.name).append(" ").append(f.what);
        seen.push_back(line);
    }
};

}  // namespace

struct ShaderTest : RenderTest {
    void SetUp() override {
        RenderTest::SetUp();
        Failures::seen.clear();
        engine().shaderFailureHook = Failures::hook;
    }
    // Composed vertex-stage source of the last compile.
    std::string lastSource() { return dev.compiledSources.empty() ? "" : dev.compiledSources.front(); }
};

// A composed source is two spaces, the text of each matching library record in stream order, then
// the source unchanged, include lines and all. Only spaces are skipped before a name and a tab
// ends it, so "//include\tX" asks for the empty name and gets E. With two include lines, util's
// text comes first and then N1N2, following the order of the lines.
TEST_F(ShaderTest, IncludeExpansion) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Library records before the loop entry: noise (twice), an empty name, util.
    const Case cases[] = {
        {"float4 PS() {}", "  float4 PS() {}"},
        {"//include   noise\nX", "  N1N2//include   noise\nX"},
        {"//include\tX", "  E//include\tX"},
        {"//include util\n//include noise\n", "  U//include noiseN1N2//include util\n//include noise\n"},
        {"//include nothere\n", "  //include nothere\n"},
        {"//include late\n", "  //include late\n"},
        // Included texts are not searched again ("util" itself includes noise).
        {"//include util", "  U//include noise//include util"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StreamBuilder b;
        addShader(b, "noise", "N1");
        addShader(b, "", "E");
        addShader(b, "util", "U//include noise");
        addShader(b, "noise", "N2");
        // Ends the library: the record named late lies behind this entry, so including it adds
        // nothing.
        b.add(op::LoopStart);
        addShader(b, "late", "L");
        addShader(b, "main", c.text);
        size_t main = b.here();
        b.add(op::TimelineEnd);
        b.load();
        dev.compiledSources.clear();
        run(main);
        ASSERT_EQ(dev.compiledSources.size(), 2u);
        EXPECT_EQ(dev.compiledSources[0], c.expected);
        EXPECT_EQ(dev.compiledSources[1], c.expected);  // the pixel stage sees the same text
        // What a device compiles ahead is what the op composes, record by record.
        std::vector<std::string> ahead = streamShaderSources();
        ASSERT_EQ(ahead.size(), 6u);
        EXPECT_EQ(ahead[0], "  N1");
        // util gets N2 as well, although that record comes after it: the whole library is
        // searched, not just what precedes the record.
        EXPECT_EQ(ahead[2], "  N1N2U//include noise");
        EXPECT_EQ(ahead.back(), c.expected);
    }
}

TEST_F(ShaderTest, SlotsNumberedPerPass) {
    StreamBuilder b;
    for (int i = 0; i < 9; ++i) {
        std::string n = std::to_string(i);
        addShader(b, "s" + n, "T" + n);
    }
    b.add(op::TimelineEnd);
    b.load();
    for (int pass = 0; pass < 2; ++pass) {
        dev.compiledSources.clear();
        runPass();
        EXPECT_EQ(renderer().shaderCount, 9);
        // Two stages for each of nine shaders, so slot 8's sources are entries 16 and 17.
        ASSERT_EQ(dev.compiledSources.size(), 18u);
        EXPECT_EQ(dev.compiledSources[16], "  T8");
    }
    // The second pass refilled slot 8, releasing the first pass's objects.
    EXPECT_NE(renderer().shaderSlots[8].vertexShader, 0u);
    EXPECT_NE(renderer().shaderSlots[8].pixelShader, 0u);
    EXPECT_NE(renderer().inputLayouts[8], 0u);
    EXPECT_EQ(renderer().shaderSlots[9].vertexShader, 0u);
    // Shader code handles land in this list too, but two per shader and pass make only 36.
    // Reaching 45 takes releases of the first pass's shaders or layouts as well.
    EXPECT_GE(dev.released.size(), 9u * 5);
}

// Each case fills slot 3, then repeats the compile with one failure armed. A refused compile
// leaves the slot's objects as they were, while a failed creation leaves 0 in its own place. A
// refused vertex compile or a failed input layout also stops the pixel stage.
TEST_F(ShaderTest, FailureRules) {
    struct Case {
        const char* failKind;  // creation to fail, or a compile stage "vs"/"ps"
        const char* title;     // nullptr: title untouched
        bool vs, layout, ps;   // what the slot holds afterwards, starting from a full slot
    };
    const Case cases[] = {
        {"vs", nullptr, true, true, true},
        {"createVertexShader", "vs fail", false, true, true},
        {"createInputLayout", "input layout fail", true, false, true},
        {"ps", nullptr, true, true, true},
        {"createPixelShader", "ps fail", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failKind);
        resetRenderer();
        dev = FakeDevice{};
        window.titles.clear();
        ASSERT_EQ(setupDevice(&window, &dev), 0);
        compileShader(3, "float4 PS() {}", "x");
        gfx::VertexShader vs0 = renderer().shaderSlots[3].vertexShader;
        gfx::PixelShader ps0 = renderer().shaderSlots[3].pixelShader;
        std::string kind = c.failKind;
        // Compiles bypass the fake's call counter, so a stage is made to fail through compileOk
        // and a creation through failAt.
        if (kind == "vs" || kind == "ps") {
            gfx::Stage failing = kind == "vs" ? gfx::Stage::Vertex : gfx::Stage::Pixel;
            dev.compileOk = [failing](gfx::Stage s, const std::string&) { return s != failing; };
        } else {
            // calls already includes the creations of the first compile, so adding 1 hits the next
            // one.
            dev.failAt[kind] = dev.calls[kind] + 1;
        }
        Failures::seen.clear();
        compileShader(3, "float4 PS() {}", "x");
        const ShaderSlot& slot = renderer().shaderSlots[3];
        EXPECT_EQ(slot.vertexShader != 0, c.vs);
        EXPECT_EQ(renderer().inputLayouts[3] != 0, c.layout);
        EXPECT_EQ(slot.pixelShader != 0, c.ps);
        if (kind == "vs") {
            EXPECT_EQ(slot.vertexShader, vs0);  // kept, and the pixel stage not compiled
            // Two from the successful compile plus the refused vertex source.
            EXPECT_EQ(dev.compiledSources.size(), 3u);
            EXPECT_EQ(renderer().compileErrors, dev.compileMessage);
        }
        if (kind == "ps") {
            EXPECT_EQ(slot.pixelShader, ps0);
        }
        if (kind == "createInputLayout") {
            EXPECT_EQ(dev.compiledSources.size(), 3u);  // the pixel stage is not compiled
        }
        if (c.title) {
            ASSERT_FALSE(window.titles.empty());
            EXPECT_EQ(window.titles.back(), c.title);
        } else {
            EXPECT_TRUE(window.titles.empty());
        }
        ASSERT_EQ(Failures::seen.size(), 1u);
        EXPECT_EQ(Failures::seen[0].substr(0, 4), "3 x ");
    }
}

TEST_F(ShaderTest, OversizeSourcesAndLongNamesCompileNothing) {
    compileShader(0, "first", "a");
    gfx::VertexShader vs0 = renderer().shaderSlots[0].vertexShader;
    dev.compiledSources.clear();

    std::string big(63998, 'x');  // fits its record, not with the two-space prefix
    // With the prefix this is 63998 + 2 = 64000 characters and is refused; 63997 + 2 = 63999
    // passes below.
    compileShader(0, big.c_str(), "a");
    std::string longName = "//include " + std::string(64, 'n');
    compileShader(0, longName.c_str(), "a");
    EXPECT_TRUE(dev.compiledSources.empty());
    EXPECT_EQ(renderer().shaderSlots[0].vertexShader, vs0);
    ASSERT_EQ(Failures::seen.size(), 2u);
    EXPECT_EQ(Failures::seen[0], "0 a source too long");
    EXPECT_EQ(Failures::seen[1], "0 a include name too long");

    // 63 characters is still a name; 63,997 text characters still fit.
    compileShader(0, ("//include " + std::string(63, 'n')).c_str(), "a");
    compileShader(0, std::string(63997, 'x').c_str(), "a");
    EXPECT_EQ(dev.compiledSources.size(), 4u);
}

TEST_F(ShaderTest, ShaderNumber255IsIgnored) {
    StreamBuilder b;
    addShader(b, "s", "T");
    size_t rec = b.here();
    b.add(op::TimelineEnd);
    b.load();
    renderer().shaderCount = 254;
    // Fills slot 254 and moves the count to 255.
    run(rec);
    EXPECT_NE(renderer().shaderSlots[254].vertexShader, 0u);
    dev.compiledSources.clear();
    // Number 255 has no slot, yet the refusal still advances the count: 255 + 1 = 256, which is 0
    // in eight bits.
    run(rec);
    EXPECT_TRUE(dev.compiledSources.empty());
    EXPECT_EQ(renderer().shaderCount, 0);  // 8-bit count wraps
    ASSERT_EQ(Failures::seen.size(), 1u);
    EXPECT_EQ(Failures::seen[0], "255 s no slot");
}
