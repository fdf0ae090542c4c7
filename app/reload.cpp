#include "app/reload.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/player.h"
#include "app/snapshot.h"
#include "app/watch.h"
#include "render/renderer.h"
#include "timeline/input_file.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"
#include "timeline/printable.h"
#include "timeline/records.h"
#include "timeline/stream.h"

namespace {

// What each shader slot holds: the composed source its objects were
// compiled from, and the record that gave the text.
struct SlotSource {
    // False until a compile for this slot has succeeded; until then the slot is compiled whatever
    // its text.
    bool good = false;
    std::string source;
    // Byte offset of the Shader record in the stream, not of its text; -1 when the text lies
    // outside the stream or the slot is not filled yet, and reloadShaders passes over such slots.
    int64_t record = -1;
    std::string name;
};

// A compile of the reload that waits to take over (or, with no objects, a
// slot that keeps what it has).
struct Staged {
    int slot;
    std::string source;
    int64_t record;
    std::string name;
    // False when the source is unchanged: commitStaged then leaves the objects alone and updates
    // only the record and name, which may differ in the new stream.
    bool compiled;
    // Owned by this entry until install takes them or dropStaged releases them.
    CompiledShader objects;
};

struct Watch {
    std::string input;
    InputReader reader = nullptr;
    std::vector<uint8_t> bytes;  // the playing stream as loaded
    AssemblySources sources;
    std::unique_ptr<FileWatcher> watcher;
    SlotSource slots[kShaderSlots];
    bool staging = false;
    const AssemblySources* mapping = nullptr;  // where the texts being compiled came from
    std::vector<Staged> staged;
    std::vector<std::string> stageErrors;
    std::string pendingError;  // a failure not reported yet
    bool reportedProblem = false;
    ReloadStats stats;
};

// Null when nothing is watched. The helpers below use it unchecked, so the public functions that
// need it test it first.
Watch* w = nullptr;

int64_t recordOf(const char* text) {
    if (!streamBase()) return -1;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
    if (t < streamBase() + ShaderRec::source || t >= streamBase() + StreamCapacity) return -1;
    return int64_t(t - streamBase()) - ShaderRec::source;
}

// "file:line: shader NAME: the compiler's first line", the line that of the
// part file the compiler's line falls in.
std::string shaderError(const char* name, int64_t record, const char* source, size_t length, const char* text,
                        const std::string& what, const std::string& messages) {
    std::string first;
    int line = compilerMessageLine(messages, first);
    if (first.empty()) first = messages.empty() ? what : messages.substr(0, messages.find('\n'));
    std::string where = w->input;
    // Bounded, so that a text filling its field without a terminating zero is not read past its
    // end.
    size_t textLength = strnlen(text, kShaderTextBytes);
    size_t prefix = length >= textLength ? length - textLength : 0;
    int prefixLines = int(std::count(source, source + prefix, '\n'));
    int textLine = line - prefixLines;  // 1-based line in the record's text
    const TextSource* ts = nullptr;
    if (w->mapping)
        for (const TextSource& t : w->mapping->texts)
            if (int64_t(t.recordOffset) == record && t.fieldOffset == ShaderRec::source) ts = &t;
    if (line > 0 && textLine <= 0) {
        where += ": in a text it includes";
    } else if (line > 0 && ts && !ts->parts.empty()) {
        // The character offset of that line in the text, then its part.
        size_t at = 0;
        for (int k = 1; k < textLine && at < textLength; ++at)
            if (text[at] == '\n') ++k;
        const TextPart* part = &ts->parts[0];
        // The last part starting at or before the line wins, which relies on the parts being in
        // ascending offset order.
        for (const TextPart& p : ts->parts)
            if (p.offset <= at) part = &p;
        int partLine = part->line + int(std::count(text + part->offset, text + at, '\n'));
        where = part->file + ":" + std::to_string(partLine);
    } else if (line > 0) {
        where += ": line " + std::to_string(textLine) + " of the text";
    }
    return where + ": shader " + (name && *name ? name : "(unnamed)") + " " + what + ": " + first;
}

void install(int n, CompiledShader& objects) {
    CompiledShader old{renderer().shaderSlots[n], renderer().inputLayouts[n]};
    releaseShaderObjects(old);
    renderer().shaderSlots[n] = objects.slot;
    renderer().inputLayouts[n] = objects.layout;
    objects = CompiledShader{};
}

void compileHook(int n, const char* name, const char* text, const char* source, size_t length) {
    std::string src(source, length);
    int64_t record = recordOf(text);
    SlotSource& slot = w->slots[n];
    bool same = slot.good && slot.source == src;
    if (w->staging) {
        Staged s{n, src, record, name ? name : "", false, {}};
        if (!same) {
            std::string what, messages;
            if (compileShaderObjects(source, length, s.objects, what, messages))
                s.compiled = true;
            else
                w->stageErrors.push_back(shaderError(name, record, source, length, text, what, messages));
        }
        if (same || s.compiled) w->staged.push_back(std::move(s));
        return;
    }
    if (same) {
        slot.record = record;
        slot.name = name ? name : "";
        return;
    }
    CompiledShader objects;
    std::string what, messages;
    if (!compileShaderObjects(source, length, objects, what, messages)) {
        // The slot keeps what it had.
        std::string error = shaderError(name, record, source, length, text, what, messages);
        std::fprintf(stderr, "fx: %s\n", printable(error, true).c_str());
        player.problem = error;
        w->reportedProblem = true;
        return;
    }
    install(n, objects);
    slot = SlotSource{true, src, record, name ? name : ""};
}

// Runs in list order: of two compiled entries for one slot the later stays, and install releases
// the earlier one's objects.
void commitStaged() {
    for (Staged& s : w->staged) {
        if (s.compiled) {
            install(s.slot, s.objects);
            ++w->stats.compiled;
        }
        w->slots[s.slot] = SlotSource{true, s.source, s.record, s.name};
    }
    w->staged.clear();
}

// Staging touched neither the slots nor the renderer, so releasing the new objects is all it takes
// to undo it.
void dropStaged() {
    for (Staged& s : w->staged) releaseShaderObjects(s.objects);
    w->staged.clear();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += (all.empty() ? "" : "\n") + l;
    return all;
}

// The records of `now` whose source alone differs from `was`; false when
// anything else differs (another record, a Shader's name or trailer, the
// length, the bytes after the end).
bool onlyShaderTexts(const std::vector<uint8_t>& was, const std::vector<uint8_t>& now,
                     std::vector<size_t>& changed) {
    changed.clear();
    if (was.size() != now.size()) return false;
    size_t at = 0;
    // Steps through both streams by the new one's opcodes; opcode 0 ends the walk.
    while (at < now.size() && now[at] != 0) {
        int32_t size = OpTable[now[at]].recordSize;
        // A record without a size would keep the loop from advancing, and one reaching past the
        // end would be compared outside the buffers.
        if (size <= 0 || at + size_t(size) > now.size()) return false;
        const uint8_t* a = was.data() + at;
        const uint8_t* b = now.data() + at;
        if (a[0] != b[0]) return false;
        if (b[0] == op::Shader) {
            size_t s0 = ShaderRec::source, s1 = s0 + size_t(ShaderRec::sourceSize);
            // The bytes on both sides of the source field, [0, s0) and [s1, size), must be equal;
            // only a difference inside it marks the record as changed.
            if (std::memcmp(a, b, s0) != 0 || std::memcmp(a + s1, b + s1, size_t(size) - s1) != 0) return false;
            if (std::memcmp(a + s0, b + s0, s1 - s0) != 0) changed.push_back(at);
        } else if (std::memcmp(a, b, size_t(size)) != 0) {
            return false;
        }
        at += size_t(size);
    }
    return std::memcmp(was.data() + at, now.data() + at, now.size() - at) == 0;
}

// The reference copy has to be taken before a pass writes unit memory into the stream, since
// snapshots are stored as differences from it.
bool load(const std::vector<uint8_t>& bytes) {
    std::string e;
    if (!loadProjectStream(bytes.data(), bytes.size(), &e)) return false;
    snapshotBegin();
    return true;
}

// The input itself is added when the list lacks it, as after a read that failed early; otherwise
// the save that mends it would go unnoticed.
void followFiles(const AssemblySources& sources) {
    std::vector<std::string> files = sources.files;
    if (std::find(files.begin(), files.end(), w->input) == files.end()) files.insert(files.begin(), w->input);
    w->watcher->setFiles(files);
}

std::string shadersCompiled(int n) {
    if (n == 0) return "no shader compiled";
    return std::to_string(n) + (n == 1 ? " shader compiled" : " shaders compiled");
}

// A save taken: one line on standard error says so and how (`what`), and
// clears a failure told before it.
void tookOver(const std::string& what) {
    ++w->stats.reloads;
    w->stats.error.clear();
    w->pendingError.clear();
    std::fprintf(stderr, "fx: %s: reloaded (%s)\n", printable(w->input).c_str(), what.c_str());
    std::fflush(stderr);
    w->reportedProblem = false;
    player.problem.clear();
    playerShowStatus();
}

// A followed file that a save turned into something else (a FIFO, a
// folder), which the reader refused without waiting on it, is named as what
// it has become.
std::string becameNoFile(const AssemblySources& sources, const std::string& error) {
    std::vector<std::string> files = sources.files;
    if (std::find(files.begin(), files.end(), w->input) == files.end()) files.insert(files.begin(), w->input);
    for (const std::string& f : files) {
        std::string kind = inputKind(f.c_str());
        if (!kind.empty()) return printable(f) + " is now " + kind + "; the last good version keeps playing";
    }
    return error;
}

// Stores the error without printing it. watchTick reports and clears pendingError later, while
// stats.error stays until a good reload.
ReloadOutcome failed(const std::string& error, std::string* out) {
    ++w->stats.failures;
    w->stats.error = error;
    w->pendingError = error;
    if (out) *out = error;
    return w->stats.last = ReloadOutcome::Failed;
}

// Shader texts only: the new records' bytes into the stream, the reference
// copy and every snapshot; every slot whose composed source changed
// compiled again; all of it undone when one does not compile.
ReloadOutcome reloadShaders(const std::vector<uint8_t>& bytes, AssemblySources& sources,
                            const std::vector<size_t>& changed, std::string* out) {
    auto patch = [&](const std::vector<uint8_t>& from) {
        for (size_t at : changed) {
            size_t n = size_t(OpTable[op::Shader].recordSize);
            std::memcpy(streamBase() + at, from.data() + at, n);
            snapshotPatchReference(at, from.data() + at, n);
            for (auto& [frame, s] : player.snapshots) patchSnapshot(*s, at, from.data() + at, n);
        }
    };
    patch(bytes);
    w->staging = true;
    w->mapping = &sources;
    w->stageErrors.clear();
    for (int n = 0; n < kShaderSlots; ++n) {
        const SlotSource& s = w->slots[n];
        if (s.record < 0) continue;
        std::string name = s.name;
        compileShader(n, reinterpret_cast<const char*>(streamBase() + s.record + ShaderRec::source), name.c_str());
    }
    w->staging = false;
    if (!w->stageErrors.empty()) {
        dropStaged();
        patch(w->bytes);
        w->mapping = &w->sources;
        return failed(joined(w->stageErrors), out);
    }
    w->stats.compiled = 0;
    commitStaged();
    w->bytes = bytes;
    w->sources = std::move(sources);
    w->mapping = &w->sources;
    if (player.paused || player.held) playerGoOn(playerMoment(), true);
    tookOver(shadersCompiled(w->stats.compiled));
    return w->stats.last = ReloadOutcome::Shaders;
}

// Anything else: the new stream from its start to the moment; back to the
// old one when one of its shaders does not compile.
ReloadOutcome rebuild(const std::vector<uint8_t>& bytes, AssemblySources& sources, std::string* out) {
    int32_t moment = playerMoment();
    bool show = player.paused || player.held;
    auto oldSnapshots = std::move(player.snapshots);
    player.snapshots.clear();
    std::vector<std::string> errors;
    if (!load(bytes)) errors.push_back(w->input + ": the stream does not fit the stream buffer");
    if (errors.empty()) {
        w->staging = true;
        w->mapping = &sources;
        w->stageErrors.clear();
        playerRunOneTimePass();
        w->staging = false;
        errors = w->stageErrors;
    }
    if (!errors.empty()) {
        dropStaged();
        load(w->bytes);
        w->mapping = &w->sources;
        playerRunOneTimePass();  // every source as it was: nothing compiles
        player.snapshots = std::move(oldSnapshots);
        playerGoOn(moment, show);
        return failed(joined(errors), out);
    }
    w->stats.compiled = 0;
    commitStaged();
    w->bytes = bytes;
    w->sources = std::move(sources);
    w->mapping = &w->sources;
    playerStartMusic();
    playerGoOn(moment, show);
    tookOver("the new stream from the same moment" +
             (w->stats.compiled ? ", " + shadersCompiled(w->stats.compiled) : std::string()));
    return w->stats.last = ReloadOutcome::Rebuilt;
}

}  // namespace

// Tries glslang's form on the whole list of lines, then the form with a parenthesis, and last
// falls back to the first line that is not empty, returning 0.
int compilerMessageLine(const std::string& messages, std::string& line) {
    line.clear();
    std::vector<std::string> lines;
    for (size_t start = 0; start < messages.size();) {
        size_t end = messages.find('\n', start);
        if (end == std::string::npos) end = messages.size();
        lines.push_back(messages.substr(start, end - start));
        start = end + 1;
    }
    // glslang: "ERROR: 0:12: 'x' : ..." (its summary lines carry no line).
    for (const std::string& l : lines) {
        size_t e = l.find("ERROR: ");
        if (e == std::string::npos) continue;
        // Searching from behind "ERROR: " skips that word's own colon: in "ERROR: 0:12:" it finds
        // the one after 0, and atoi reads 12.
        size_t colon = l.find(':', e + 7);
        if (colon == std::string::npos) continue;
        int n = std::atoi(l.c_str() + colon + 1);
        if (n > 0) {
            line = l;
            return n;
        }
    }
    // Direct3D: "name(12,5): error X3004: ...", glslang's parser "(12): error ...".
    for (const std::string& l : lines) {
        size_t paren = l.find('(');
        // Asking for "error" behind the parenthesis passes over plain warnings; "name(12,5):
        // error" gives 12.
        if (paren == std::string::npos || l.find("error", paren) == std::string::npos) continue;
        int n = std::atoi(l.c_str() + paren + 1);
        if (n > 0) {
            line = l;
            return n;
        }
    }
    for (const std::string& l : lines)
        if (!l.empty()) {
            line = l;
            break;
        }
    return 0;
}

void watchBegin(const char* input, const std::vector<uint8_t>& bytes, const AssemblySources& sources,
                InputReader reader, bool polling) {
    watchEnd();
    w = new Watch;
    w->input = input;
    w->reader = reader;
    w->bytes = bytes;
    w->sources = sources;
    w->mapping = &w->sources;
    w->watcher = std::make_unique<FileWatcher>(FileWatcher::kSettleMs, polling);
    followFiles(w->sources);
    engine().shaderCompileHook = compileHook;
    playerLoopHook = watchTick;
}

void watchEnd() {
    if (!w) return;
    engine().shaderCompileHook = nullptr;
    playerLoopHook = nullptr;
    delete w;
    w = nullptr;
}

// While a watch runs the reference points into w, so it must not be kept past watchEnd.
const ReloadStats& reloadStats() {
    static const ReloadStats none;
    return w ? w->stats : none;
}

ReloadOutcome reloadInput(std::string* out) {
    if (!w) return ReloadOutcome::Unchanged;
    std::vector<uint8_t> bytes;
    AssemblySources sources;
    std::string error;
    bool ok = w->reader(w->input.c_str(), bytes, error, &sources);
    followFiles(sources);
    if (!ok) return failed(becameNoFile(sources, error), out);
    std::vector<size_t> changed;
    if (bytes == w->bytes) {
        w->sources = std::move(sources);
        w->mapping = &w->sources;
        // Nothing to take, unless it ends a failure.
        if (!w->stats.error.empty() || w->reportedProblem) tookOver("the same as the version playing");
        return w->stats.last = ReloadOutcome::Unchanged;
    }
    if (onlyShaderTexts(w->bytes, bytes, changed)) return reloadShaders(bytes, sources, changed, out);
    return rebuild(bytes, sources, out);
}

void watchTick() {
    if (!w || !player.started) return;
    if (w->watcher->poll()) {
        reloadInput();
        return;
    }
    // A failed save is told only when no further change has followed: a
    // half-written file is usually completed within the settle time.
    if (!w->pendingError.empty() && !w->watcher->settling() &&
        w->watcher->msSinceChange() >= FileWatcher::kSettleMs * 2) {
        std::fprintf(stderr, "fx: %s\n", printable(w->pendingError, true).c_str());
        std::fflush(stderr);
        std::string first = w->pendingError.substr(0, w->pendingError.find('\n'));
        player.problem = first;
        w->pendingError.clear();
        w->reportedProblem = true;
        ++w->stats.reported;
        playerShowStatus();
    }
}
