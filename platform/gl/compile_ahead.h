// Compiles done ahead of their calls, for the GL-family devices: the
// stream's shader texts compiled on threads before the pass that compiles
// them one after another.
#pragma once
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gl/hlsl_compile.h"

namespace hlsl {

// Compiles done ahead of their calls, on threads: a device keeps one and
// answers a compile of the same stage, text and profile from it, which
// gives what compileStage would have given then.
class CompileAhead {
public:
    // Both stages of each text, on up to `threads` threads; returns once
    // all are done. With fewer than two threads (and in wasm, whose
    // allocator serialises the threads) nothing is kept and the calls
    // compile as they come. What an earlier call kept is dropped.
    void compile(const std::vector<std::string>& sources, Profile profile, int threads);
    // The kept result of this call, taken out; false when none was kept.
    bool take(gfx::Stage stage, const char* source, size_t length, Profile profile, bool* ok, CompiledStage* out,
              std::string* messages);
    size_t kept() const;

private:
    struct Result {
        bool ok = false;
        CompiledStage stage;
        std::string messages;
    };
    using Key = std::tuple<int, int, std::string>;  // stage, profile, text
    mutable std::mutex lock_;
    std::map<Key, Result> kept_;
};

}  // namespace hlsl
