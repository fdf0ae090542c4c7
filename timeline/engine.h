// The engine: every piece of state that the stream runner, the music and
// the renderer carry, in one value. Code reaches it through engine(), the
// engine bound to the calling thread; handlers keep their shape (no
// arguments, the current record, the shared state) and read that state
// through it. Two engines side by side are two values, each bound to the
// thread that runs it.
//
// EngineState is what carries from one pass to the next: a snapshot is a
// copy of it, and putting the copy back plays the next frame as the first
// time (the stream's bytes, where the units keep their memories, and the
// blocks of audio go with it, in app/snapshot.h). The rest of the engine is
// what a snapshot leaves: the buffers, the graphics objects and the hooks.
//
// The runner's parts are defined here; the music's and the renderer's are
// owned here but defined in their own folders (music/music_state.h,
// render/renderer.h), each made by its subsystem the first time it is asked
// for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "timeline/optable.h"
#include "timeline/owned.h"

struct CallFrame {
    uint8_t* callerRecord;
    int32_t windowStart;
    int32_t windowEnd;
};

struct TimelineState {
    uint8_t* entryPoint = nullptr;
    uint8_t* currentRecord = nullptr;
    uint8_t currentOp = 0;
    uint8_t* blockTable[256] = {};
    int blockCount = 0;  // BlockBegin records found by the table scan (capped at 256)
    bool blockTableBuilt = false;
    CallFrame callStack[256] = {};
    uint8_t callDepth = 0;
    int32_t progress = 0;
    int64_t passesBegun = 0;  // since resetTimeline: tells one pass's dispatches from the next
    // Guard for streams read from files: a pass that dispatches more records
    // than this stops, and `passAborted` says so until resetTimeline (one
    // tick runs several passes: the start-up tick runs five).
    int64_t dispatchLimit = 0;  // 0: no limit
    int64_t dispatched = 0;
    bool passAborted = false;
};

// The time of the pass. The clock that paces the passes (the player's
// counter, or a capture's virtual time) fixes it at the start of each pass;
// the music start sets the lookahead and the playing and priming flags.
struct PassTime {
    double frameTime = 0;    // frames of 1/60 s since the clock origin
    int32_t frameIndex = 0;  // floor of frameTime
    int32_t audioFrame = 0;  // block synthesised in the pass: lookahead + frameTime, truncated
    int32_t lookahead = 0;   // blocks the music runs ahead of the picture (3 once it plays)
    int32_t playing = 0;     // written only by the music start
    int32_t priming = 0;
    // Set by the music start: the clock takes a fresh origin in the next pass.
    bool resetOrigin = false;
};

// How a record came to be dispatched, for the observers below.
enum class DispatchBy : uint8_t { Runner, ChildWalk, CountingWalk };

struct MusicState;     // music/music_state.h
struct AudioOutput;    // music/audio_output.h
struct MixerBlock;     // music/mixer.h
class SeekLane;        // music/seek_lane.h
struct UnitScratch;    // units/unit_scratch.h
struct RenderHistory;  // render/renderer.h
struct Renderer;
struct ShaderFailure;
struct FrameClock;     // app/clock.h (an engine carries it; the runner never reads it)

// What the runner calls in the layers above it, at the points the pass
// order gives. The application fills them (installEngineHooks,
// app/engine_hooks.h); a hook left unset is skipped.
struct EngineHooks {
    void (*renderBeginPass)() = nullptr;  // currentTarget -1, targetCount 0, shaderCount 0
    void (*renderEndPass)() = nullptr;    // ResetTarget, then bind back buffer with main depth
    void (*musicBeginPass)() = nullptr;   // currentChannel -1, mixerDone cleared
    // Fixes frameTime, frameIndex and audioFrame for the pass, after the
    // runner's counting walk: the clock that paces the passes.
    void (*updateFrameTimes)() = nullptr;
    // The one-time pass's progress after each record it ran: `done` records
    // of the `total` its counting walk found (the title's "Precalcing N%").
    void (*passProgress)(int32_t done, int32_t total) = nullptr;
};

// The hooks every new engine starts with; installEngineHooks sets them once
// at start-up, before the program makes its engines.
EngineHooks& defaultEngineHooks();

struct EngineState {
    TimelineState timeline;
    PassTime passTime;
    Owned<MusicState> music;    // sequencer, modulation, phases, random generator
    Owned<RenderHistory> view;  // camera, scope, blend
};

struct Engine : EngineState {
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The project stream: one zero-filled buffer of StreamCapacity bytes at
    // streamBase, its loaded records first (timeline/stream.h).
    uint8_t* streamBase = nullptr;
    size_t streamSize = 0;
    struct FreeBuffer {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, FreeBuffer> streamBuffer;
    // The stream as loaded, which snapshots keep their differences from
    // (app/snapshot.h).
    std::vector<uint8_t> streamReference;

    Owned<AudioOutput> audio;   // the channel blocks and the playback buffer
    Owned<Renderer> renderer;   // the graphics objects and the per-pass state
    Owned<UnitScratch> scratch; // the units' working memory within one block
    Owned<FrameClock> clock;    // what paces the passes and fixes their time

    // What the runner calls above it (copied from defaultEngineHooks() when
    // the engine is made).
    EngineHooks hooks;

    // The handlers the runner dispatches to: the op table, or a test's copy
    // of it with some handlers of its own.
    const OpInfoTable* ops = &OpTable;

    // Observer of dispatches, for the trace tool (nullptr normally).
    void (*dispatchHook)(const uint8_t* record, DispatchBy by) = nullptr;
    // Runs each dispatched handler in place of the runner, for the profile
    // tool and a seek's passes (nullptr normally). It gets this engine,
    // finds the record in its currentRecord and must call the handler once
    // (through `ops`).
    void (*dispatchAround)(Engine& e, DispatchBy by) = nullptr;
    // A seek's worker runs the music alone: the graphics' pass begin and end
    // and the progress are left out.
    bool passMusicOnly = false;
    // Told about every block the Mixer mixes (the stems tool).
    void (*mixerBlockHook)(const MixerBlock& block) = nullptr;
    // The units and the Mixer ask it where they would begin, in a seek's
    // worker (nullptr everywhere else).
    SeekLane* seekLane = nullptr;
    // While set, draws, copies, clears and mipmap generation are skipped;
    // every other piece of state advances as usual (captures that seek).
    bool renderSuppressDrawing = false;
    // Told about every shader that did not make it into its slot.
    void (*shaderFailureHook)(const ShaderFailure& failure) = nullptr;
    // A player that reloads shaders: compileShader composes the source and
    // leaves the slot to the hook (render/renderer.h).
    void (*shaderCompileHook)(int n, const char* name, const char* text, const char* source, size_t length) = nullptr;
    // Where the scope finds audio block b (nullptr: the playback buffer).
    const int16_t* (*scopeBlockSource)(int32_t block) = nullptr;
    // Run by renderPresent just before and just after the device presents
    // the back buffer: the authoring player's overlay draws itself over the
    // finished frame, then puts the frame's own picture back (nullptr
    // normally: the presentation and the captures present nothing else).
    void (*beforePresentHook)() = nullptr;
    void (*afterPresentHook)() = nullptr;
};

// The engine bound to this thread. A thread that never bound one gets a
// fresh engine of its own the first time it asks, kept until the process
// ends (as every object of the program is).
//
// mingw's thread_local goes through emulated storage (a call, a lock and
// Windows' own thread-local lookup at every read), which the handlers'
// many reads made a cost of its own: on Windows the binding lives in one
// of the thread's own slots in its environment block instead, which a read
// takes with two loads.
namespace engine_detail {
#if defined(_WIN32) && defined(__x86_64__)
constexpr unsigned kNoSlot = ~0u;
constexpr unsigned kDirectSlots = 64;  // TEB.TlsSlots; later indexes lie elsewhere
extern unsigned slot;                  // the TlsAlloc index; kNoSlot until the first binding
Engine* currentSlow();
void setCurrent(Engine* e);
inline Engine* current() {
    const unsigned i = __atomic_load_n(&slot, __ATOMIC_RELAXED);
    if (i < kDirectSlots) [[likely]] {
        void** teb;
        __asm__("movq %%gs:0x30, %0" : "=r"(teb));  // NT_TIB.Self
        return static_cast<Engine*>(teb[0x1480 / sizeof(void*) + i]);  // TEB.TlsSlots[i]
    }
    return currentSlow();
}
#else
extern thread_local Engine* currentEngine;
inline Engine* current() { return currentEngine; }
inline void setCurrent(Engine* e) { currentEngine = e; }
#endif
Engine& freshForThread();
}  // namespace engine_detail
inline Engine& engine() {
    Engine* e = engine_detail::current();
    if (!e) [[unlikely]] e = &engine_detail::freshForThread();
    return *e;
}

// Binds an engine to the calling thread for the binding's life; the engine
// bound before comes back after it.
class BindEngine {
public:
    explicit BindEngine(Engine& e) : previous_(engine_detail::current()) { engine_detail::setCurrent(&e); }
    ~BindEngine() { engine_detail::setCurrent(previous_); }
    BindEngine(const BindEngine&) = delete;
    BindEngine& operator=(const BindEngine&) = delete;

private:
    Engine* previous_;
};
