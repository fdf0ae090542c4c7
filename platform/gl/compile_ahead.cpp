/*
 * Compiles shader texts on several threads before they are asked for, and hands each result out
 * once. compile() drops the old results, lists both stages of each distinct text and lets the
 * threads draw jobs from one shared counter. take() later finds a result by stage, profile and
 * exact text and removes it from the map. The lock guards only that map, so the compiles
 * themselves run side by side.
 */
#include "platform/gl/compile_ahead.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

namespace hlsl {

void CompileAhead::compile(const std::vector<std::string>& sources, Profile profile, int threads) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        kept_.clear();
    }
#if defined(__EMSCRIPTEN__)
    // wasm's allocator takes one lock for every thread, and the compiler
    // allocates all the time: on threads there, the compiles took longer
    // than one after another.
    threads = 1;
#endif
    struct Job {
        gfx::Stage stage;
        const std::string* text;
    };
    std::vector<Job> jobs;
    for (const std::string& text : sources) {
        bool again = false;
        // Texts are compared by content, since a repeated one would only fill the same two keys
        // again.
        for (const Job& j : jobs) again = again || *j.text == text;
        if (again) continue;
        jobs.push_back({gfx::Stage::Vertex, &text});
        jobs.push_back({gfx::Stage::Pixel, &text});
    }
    threads = std::min(threads, int(jobs.size()));
    if (threads < 2) return;  // the calls compile as they come
    std::atomic<size_t> nextJob{0};
    auto work = [&] {
        // fetch_add gives each index to one thread; an index past the end stops that worker.
        for (size_t k; (k = nextJob.fetch_add(1)) < jobs.size();) {
            Result r;
            r.ok = compileStage(jobs[k].stage, jobs[k].text->data(), jobs[k].text->size(), &r.stage, &r.messages,
                                profile);
            std::lock_guard<std::mutex> hold(lock_);
            kept_[Key{int(jobs[k].stage), int(profile), *jobs[k].text}] = std::move(r);
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // fewer threads; this one works too
        }
    }
    work();
    // The workers use jobs and nextJob on this stack frame, so they must end before it does.
    for (std::thread& t : pool) t.join();
}

bool CompileAhead::take(gfx::Stage stage, const char* source, size_t length, Profile profile, bool* ok,
                        CompiledStage* out, std::string* messages) {
    std::lock_guard<std::mutex> hold(lock_);
    if (kept_.empty() || !source) return false;
    auto it = kept_.find(Key{int(stage), int(profile), std::string(source, length)});
    if (it == kept_.end()) return false;
    *ok = it->second.ok;
    *out = std::move(it->second.stage);
    if (messages) *messages = std::move(it->second.messages);
    // The stage was moved out above, so the emptied entry must not be found again.
    kept_.erase(it);
    return true;
}

size_t CompileAhead::kept() const {
    std::lock_guard<std::mutex> hold(lock_);
    return kept_.size();
}

}  // namespace hlsl
