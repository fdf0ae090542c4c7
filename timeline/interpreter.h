// The timeline runner: passes over the stream, block calls, child walks.
#pragma once
#include <cstdint>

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

extern TimelineState timeline;

// Observer of dispatches, for the trace tool (nullptr normally).
enum class DispatchBy : uint8_t { Runner, ChildWalk, CountingWalk };
extern void (*dispatchHook)(const uint8_t* record, DispatchBy by);
// Runs each dispatched handler in place of the runner, for the profile tool
// (nullptr normally). It finds the record in currentRecord and must call
// OpTable[currentOp].handler() once.
extern void (*dispatchAround)(DispatchBy by);

// Fresh runner state with the entry point at the stream start.
void resetTimeline();

// Set in a parallel seek's worker process, whose passes run the music
// alone: the graphics' pass begin and end and the progress title are left
// out.
extern bool passMusicOnly;

void runPass();
void runChildren();
// Leaves currentRecord where runChildren would, on the last record of the
// subtree, without running any of it.
void passOverChildren();
void skipTagRecords();

// Per-pass resets and the end-of-pass target reset belong to other
// subsystems; the runner calls them at the points the pass order gives.
void renderBeginPass();  // currentTarget -1, targetCount 0, shaderCount 0
void renderEndPass();    // ResetTarget, then bind back buffer with main depth
void musicBeginPass();   // currentChannel -1, mixerDone cleared
