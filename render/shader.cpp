// The Shader op: include expansion, composition and the two compiles of
// one HLSL text into a shader slot.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"

namespace {

// A name ends at the first character outside these ASCII ranges, underscore included: `noise_2` is
// read as `noise`.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The strings often sit in the caller's local arrays or in `compileErrors`, so a hook that wants
// them later must copy them.
void report(int slot, const char* name, const char* what, const char* message) {
    if (engine().shaderFailureHook) engine().shaderFailureHook({slot, name, what, message});
}

void setTitle(const char* text) {
    if (platform::mainWindow) platform::mainWindow->setTitle(text);
}

const char* recordText(const uint8_t* rec) { return reinterpret_cast<const char*>(rec + ShaderRec::source); }

// The Shader records an include can name: those before the loop entry.
// Found once per compile, at its first include line, so that a text of
// thousands of include lines does not walk the stream for each of them.
std::vector<const uint8_t*> includable;  // keeps its capacity between compiles

// Steps from record to record by the sizes in OpTable, ending at a zero op byte or the loop entry.
// The list holds pointers into the stream itself, so it is rebuilt for each compile that has an
// include.
void findIncludable() {
    includable.clear();
    if (!streamBase()) return;
    const uint8_t* end = streamBase() + StreamCapacity;
    for (const uint8_t* r = streamBase(); r < end && r[0] != 0 && r[0] != op::LoopStart;) {
        int32_t size = OpTable[r[0]].recordSize;
        // A size of zero or less would keep the walk in place for ever, and a record reaching past
        // the end must not be read.
        if (size <= 0 || r + size > end) break;
        if (r[0] == op::Shader) includable.push_back(r);
        r += size;
    }
}

// Appends the text of every includable Shader record whose name is `name`;
// false when the include buffer would overflow.
bool appendIncludes(const char* name, size_t& includeLength) {
    char* out = renderer().includeText.get();
    for (const uint8_t* r : includable) {
        // The compare is bounded by the field size because a name may fill its field with no
        // terminating zero.
        if (std::strncmp(reinterpret_cast<const char*>(r + ShaderRec::name), name, ShaderRec::nameSize) != 0) continue;
        size_t length = strnlen(recordText(r), ShaderRec::sourceSize);
        // `>=` keeps one byte for the terminating zero: with 1 byte used, a text of 63998 still
        // fits and one of 63999 does not.
        if (includeLength + length >= kShaderTextBytes) return false;
        std::memcpy(out + includeLength, recordText(r), length);
        includeLength += length;
        out[includeLength] = 0;
    }
    // A name that matches no record appends nothing and still counts as success; a name shared by
    // several records appends them all in stream order.
    return true;
}

}  // namespace


// Builds in order of dependence: vertex code, vertex shader, input layout, then the pixel stage
// from the same text. The first step to fail releases what the earlier ones made, and `what` is
// written only then.
bool compileShaderObjects(const char* source, size_t length, CompiledShader& out, std::string& what,
                          std::string& messages) {
    gfx::Device* dev = renderer().device;
    // Old handles in `out` are overwritten, not released, so the caller must not pass in objects
    // it still owns.
    out = CompiledShader{};
    messages.clear();
    auto failed = [&](const char* w) {
        what = w;
        releaseShaderObjects(out);
        return false;
    };
    if (!dev) return failed("no device");
    out.slot.vertexCode = dev->compile(gfx::Stage::Vertex, source, length, &messages);
    if (!out.slot.vertexCode) return failed("vs compile");
    out.slot.vertexShader = dev->createVertexShader(out.slot.vertexCode);
    if (!out.slot.vertexShader) return failed("vs fail");
    // The layout is made from the compiled vertex code, so it has to follow the vertex compile.
    out.layout = dev->createInputLayout(out.slot.vertexCode);
    if (!out.layout) {
        messages = "vertex inputs other than POSITION0, TEXCOORD0, TEXCOORD1";
        return failed("input layout fail");
    }
    out.slot.pixelCode = dev->compile(gfx::Stage::Pixel, source, length, &messages);
    if (!out.slot.pixelCode) return failed("ps compile");
    out.slot.pixelShader = dev->createPixelShader(out.slot.pixelCode);
    if (!out.slot.pixelShader) return failed("ps fail");
    return true;
}

// Zero handles are skipped, which lets this clean up a half-built shader. The final reset makes a
// second call find nothing to release.
void releaseShaderObjects(CompiledShader& c) {
    gfx::Device* dev = renderer().device;
    if (dev) {
        if (c.slot.vertexShader) dev->releaseVertexShader(c.slot.vertexShader);
        if (c.slot.pixelShader) dev->releasePixelShader(c.slot.pixelShader);
        if (c.slot.vertexCode) dev->releaseCode(c.slot.vertexCode);
        if (c.slot.pixelCode) dev->releaseCode(c.slot.pixelCode);
        if (c.layout) dev->releaseInputLayout(c.layout);
    }
    c = CompiledShader{};
}

// The marker is matched anywhere in the text, not just at the start of a line, and needs no space
// after it: `//included` asks for the name `d`. A marker with no name character after it passes an
// empty name to `onName`.
IncludeScan scanShaderIncludes(const char* text, size_t textLength, size_t& longName,
                               const std::function<bool(const char* name, size_t length)>& onName) {
    const char* cursor = text;
    const char* textEnd = text + textLength;
    for (;;) {
        const char* hit = nullptr;
        // The bound keeps the nine-byte compare inside the text, which need not end in a zero.
        for (const char* p = cursor; p + 9 <= textEnd; ++p)
            if (std::memcmp(p, "//include", 9) == 0) {
                hit = p;
                break;
            }
        if (!hit) return IncludeScan::Done;
        const char* p = hit + 9;
        while (p < textEnd && *p == ' ') ++p;
        const char* nameStart = p;
        while (p < textEnd && isNameChar(*p)) ++p;
        size_t nameLength = size_t(p - nameStart);
        // Must come before the copy: `includeName` has 64 bytes, enough for 63 characters and the
        // zero.
        if (nameLength > size_t(kMaxIncludeName)) {
            longName = nameLength;
            return IncludeScan::NameTooLong;
        }
        char includeName[kMaxIncludeName + 1];
        std::memcpy(includeName, nameStart, nameLength);
        includeName[nameLength] = 0;
        if (!onName(includeName, nameLength)) return IncludeScan::Stopped;
        // Going on after the name moves the cursor at least nine bytes, so the loop always ends.
        cursor = p;
    }
}

namespace {

// The composed source of a Shader text, as its op compiles it, in the
// renderer's source buffer (`length` bytes); false with the reason (`what`
// and `message`) when it does not compose.
bool composeShaderSource(const char* text, size_t& length, const char*& what, char (&message)[160]) {
    Renderer& r = renderer();
    // The two buffers are made together, so testing one is enough. They are reused by later
    // compositions.
    if (!r.includeText) {
        r.includeText = std::make_unique<char[]>(kShaderTextBytes);
        r.sourceText = std::make_unique<char[]>(kShaderTextBytes);
    }

    // The length is capped at the buffer size; a text that reaches the cap is refused by the total
    // check below.
    size_t textLength = strnlen(text, kShaderTextBytes);
    char* include = r.includeText.get();
    include[0] = ' ';
    include[1] = 0;
    // Counts the space just stored, so the include part is never empty.
    size_t includeLength = 1;

    // Expansion: every "//include NAME" appends the texts of the records
    // called NAME; the line itself stays (it is a comment), and included
    // texts are not expanded again.
    size_t longName = 0;
    bool found = false;
    IncludeScan scan = scanShaderIncludes(text, textLength, longName, [&](const char* includeName, size_t) {
        // The stream is walked at the first include line only; a text without includes never walks
        // it.
        if (!found) findIncludable(), found = true;
        return appendIncludes(includeName, includeLength);
    });
    if (scan == IncludeScan::NameTooLong) {
        std::snprintf(message, sizeof message, "include name of %zu characters (at most %d); nothing compiled",
                      longName, kMaxIncludeName);
        what = "include name too long";
        return false;
    }
    if (scan == IncludeScan::Stopped) {
        std::snprintf(message, sizeof message, "included texts exceed 64000 bytes; nothing compiled");
        what = "source too long";
        return false;
    }

    // One leading space, the include part and the text: 100 bytes with no includes make 1 + 1 +
    // 100 = 102. The total must stay below 64000 to leave room for the zero.
    size_t sourceLength = 1 + includeLength + textLength;
    if (sourceLength >= kShaderTextBytes) {
        std::snprintf(message, sizeof message, "composed source of %zu bytes does not fit 64000; nothing compiled",
                      sourceLength);
        what = "source too long";
        return false;
    }
    char* source = r.sourceText.get();
    source[0] = ' ';
    std::memcpy(source + 1, include, includeLength);
    // The included texts go in front because HLSL needs a function declared before it is used.
    std::memcpy(source + 1 + includeLength, text, textLength);
    source[sourceLength] = 0;
    length = sourceLength;
    return true;
}

}  // namespace

// Unlike the include search, this walk goes past the loop entry, so shaders inside the loop are
// listed too. It needs no device.
std::vector<std::string> streamShaderSources() {
    std::vector<std::string> out;
    if (!streamBase()) return out;
    const uint8_t* end = streamBase() + StreamCapacity;
    for (const uint8_t* rec = streamBase(); rec < end && rec[0] != 0;) {
        int32_t size = OpTable[rec[0]].recordSize;
        if (size <= 0 || rec + size > end) break;
        size_t length = 0;
        const char* what = nullptr;
        char message[160];
        // Every composition overwrites the same source buffer, so the text is copied out before
        // the next record. Records that do not compose are passed over without a report.
        if (rec[0] == op::Shader && composeShaderSource(recordText(rec), length, what, message))
            out.emplace_back(renderer().sourceText.get(), length);
        rec += size;
    }
    return out;
}

// Replaces the slot one object at a time and stops at the first failure, so the slot can end up
// with new and former objects together. The pixel stage is untouched unless the whole vertex stage
// succeeded.
void compileShader(int n, const char* text, const char* name) {
    Renderer& r = renderer();
    gfx::Device* dev = r.device;
    if (!dev || n < 0 || n >= kShaderSlots) return;
    size_t sourceLength = 0;
    const char* what = nullptr;
    char message[160];
    // Composition comes before any release, so a text that does not compose leaves the slot as it
    // was.
    if (!composeShaderSource(text, sourceLength, what, message)) {
        report(n, name, what, message);
        return;
    }
    char* source = r.sourceText.get();

    if (engine().shaderCompileHook) {
        // `source` points into the renderer's shared buffer, which the next composition
        // overwrites; a hook that compiles later needs its own copy.
        engine().shaderCompileHook(n, name, text, source, sourceLength);
        return;
    }

    ShaderSlot& slot = r.shaderSlots[n];

    if (slot.vertexCode) dev->releaseCode(slot.vertexCode);
    slot.vertexCode = 0;
    r.compileErrors.clear();
    slot.vertexCode = dev->compile(gfx::Stage::Vertex, source, sourceLength, &r.compileErrors);
    // The slot's former vertex shader is still in place here; only its code has gone.
    if (!slot.vertexCode) {
        report(n, name, "vs compile", r.compileErrors.c_str());
        return;
    }
    if (slot.vertexShader) dev->releaseVertexShader(slot.vertexShader);
    slot.vertexShader = dev->createVertexShader(slot.vertexCode);
    if (!slot.vertexShader) {
        setTitle("vs fail");
        report(n, name, "vs fail", "vertex shader not created");
        return;
    }
    if (r.inputLayouts[n]) dev->releaseInputLayout(r.inputLayouts[n]);
    // Layouts share the slot's number, so the layout for slot `n` is always entry `n`.
    r.inputLayouts[n] = dev->createInputLayout(slot.vertexCode);
    if (!r.inputLayouts[n]) {
        setTitle("input layout fail");
        report(n, name, "input layout fail", "vertex inputs other than POSITION0, TEXCOORD0, TEXCOORD1");
        return;
    }

    if (slot.pixelCode) dev->releaseCode(slot.pixelCode);
    slot.pixelCode = 0;
    r.compileErrors.clear();
    slot.pixelCode = dev->compile(gfx::Stage::Pixel, source, sourceLength, &r.compileErrors);
    if (!slot.pixelCode) {
        report(n, name, "ps compile", r.compileErrors.c_str());
        return;
    }
    if (slot.pixelShader) dev->releasePixelShader(slot.pixelShader);
    slot.pixelShader = dev->createPixelShader(slot.pixelCode);
    if (!slot.pixelShader) {
        setTitle("ps fail");
        report(n, name, "ps fail", "pixel shader not created");
    }
}

void opShader() {
    Renderer& r = renderer();
    if (!r.device) return;
    const uint8_t* rec = timeline().currentRecord;
    int n = r.shaderCount;
    // Counted before anything can fail, so a shader that does not compile still uses up its number
    // and the following ones keep their slots.
    r.shaderCount = uint8_t(r.shaderCount + 1);
    char name[ShaderRec::nameSize + 1];
    std::memcpy(name, rec + ShaderRec::name, ShaderRec::nameSize);
    // The name field may be full, so the terminating zero is added in the extra byte.
    name[ShaderRec::nameSize] = 0;
    // shaderSlots ends at 254: a 256th Shader op in one pass has no slot.
    if (n >= kShaderSlots) {
        report(n, name, "no slot", "more than 255 Shader ops in one pass; ignored");
        return;
    }
    compileShader(n, recordText(rec), name);
}
