/*
 * Runs passes over a stream of variable-length records, calling the handler for each opcode the
 * runner meets. currentRecord is the shared cursor: a handler steers the pass by moving it, and
 * the runner then steps over whichever record it was left on. Block calls, returns and subtree
 * skips all rest on that rule. resetTimeline reads the stream base, so that must be set first.
 */
#include "timeline/interpreter.h"

#include <cstdio>

#include "timeline/pass_time.h"
#include "timeline/bytes.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"


void resetTimeline() {
    timeline() = TimelineState{};
    timeline().entryPoint = streamBase();
}

namespace {

inline int32_t sizeAt(const uint8_t* r) { return recordSizeAt(r); }

// The walks take the engine once and hand it down: a thread-local read per
// record would cost, where thread-local storage is emulated (mingw), more
// than many a record's handler.

// Counts a dispatch against the guard; false once the pass must stop.
inline bool admitDispatch(TimelineState& tl) {
    // A limit of 0 or less turns the guard off. With a limit of 3, the fourth dispatch is refused;
    // the count stays above the limit, so a stopped child walk stops the runner too.
    if (tl.dispatchLimit > 0 && ++tl.dispatched > tl.dispatchLimit) {
        tl.passAborted = true;
        return false;
    }
    return true;
}

inline void dispatch(Engine& e, DispatchBy by) {
    if (e.dispatchHook) e.dispatchHook(e.timeline.currentRecord, by);
    // dispatchAround replaces the call below: the handler runs only if that function runs it, as
    // dispatchHandler does.
    if (e.dispatchAround) [[unlikely]] {
        e.dispatchAround(e, by);
        return;
    }
    (*e.ops)[e.timeline.currentOp].handler();
}

// A block's number is its position among the BlockBegin records, from 0; those past the 256th get
// no entry.
void buildBlockTable() {
    timeline().blockCount = 0;
    for (uint8_t* r = streamBase(); r[0] != 0 && sizeAt(r) > 0; r += sizeAt(r)) {
        if (r[0] == op::BlockBegin && timeline().blockCount < 256)
            timeline().blockTable[timeline().blockCount++] = r;
        if (!OpTable[r[0]].handler) break;  // a walk stops at an op without handler
    }
    timeline().blockTableBuilt = true;
}

}  // namespace

// Walks stop at an op whose handler is null, so records with nothing to do still need this one.
void opNothing() {}

// Later passes start at this record. Moving the entry point off the stream base also ends progress
// counting in runPass.
void opLoopStart() { timeline().entryPoint = timeline().currentRecord; }

// Returns to the CallBlock record itself; the walk then steps over it. BlockBegin shares this
// handler, so running into the next block also ends a call. Outside a call it does nothing.
void opBlockReturn() {
    if (timeline().callDepth > 0) {
        --timeline().callDepth;
        timeline().currentRecord = timeline().callStack[timeline().callDepth].callerRecord;
    }
}

void opCallBlock() {
    if (!timeline().blockTableBuilt) buildBlockTable();
    const uint8_t* r = timeline().currentRecord;
    int32_t s = rd<int16_t>(r, CallBlockRec::windowStart);
    // Added as 32-bit: 30000 + 10000 gives 40000, which int16_t could not hold. Both ends of the
    // window are inclusive.
    int32_t e = s + int32_t(rd<int16_t>(r, CallBlockRec::windowLength));
    double t = passTime().frameTime;
    if (r[CallBlockRec::windowed] != 0 && (s > t || t > e)) return;
    uint8_t block = r[CallBlockRec::block];
    // Calls to blocks that do not exist and nesting beyond 255 are ignored.
    if (block >= timeline().blockCount || timeline().callDepth == 255) return;
    timeline().callStack[timeline().callDepth] = {timeline().currentRecord, s, e};
    ++timeline().callDepth;
    // Lands on the BlockBegin, which the walk steps over without dispatching; dispatching it would
    // return at once.
    timeline().currentRecord = timeline().blockTable[block];
}

void runPass() {
    Engine& e = engine();
    TimelineState& tl = e.timeline;
    ++tl.passesBegun;
    tl.progress = 0;
    tl.dispatched = 0;
    int32_t recordCount = 0;

    if (tl.entryPoint == e.streamBase) {
        uint8_t* cursor = e.streamBase;
        for (;;) {
            tl.currentRecord = cursor;
            uint8_t opc = cursor[0];
            if (opc == 0 || opc == op::TimelineEnd || opc == op::LoopStart || !OpTable[opc].handler) break;
            if (!admitDispatch(tl)) break;
            tl.currentOp = opc;
            // Only ops that move the cursor between blocks are run here, so called blocks are
            // counted without drawing or sound.
            if (opc == op::CallBlock || opc == op::BlockBegin || opc == op::BlockEnd) {
                dispatch(e, DispatchBy::CountingWalk);
                cursor = tl.currentRecord;
            }
            cursor += sizeAt(cursor);
            ++recordCount;
        }
        // The runner gets the full dispatch budget, not what counting left over.
        tl.dispatched = 0;
    }

    const EngineHooks& hooks = e.hooks;
    if (!e.passMusicOnly && hooks.renderBeginPass) hooks.renderBeginPass();
    if (hooks.musicBeginPass) hooks.musicBeginPass();
    if (hooks.updateFrameTimes) hooks.updateFrameTimes();

    tl.currentRecord = tl.entryPoint;
    for (;;) {
        uint8_t opc = tl.currentRecord[0];
        if (opc == 0 || opc == op::TimelineEnd || !OpTable[opc].handler) break;
        if (!admitDispatch(tl)) break;
        tl.currentOp = opc;
        dispatch(e, DispatchBy::Runner);
        // Must read currentRecord again, since the handler may have moved it.
        tl.currentRecord += sizeAt(tl.currentRecord);
        if (tl.entryPoint == e.streamBase) {
            ++tl.progress;
            if (!e.passMusicOnly && hooks.passProgress) hooks.passProgress(tl.progress, recordCount);
        }
    }

    if (!e.passMusicOnly && hooks.renderEndPass) hooks.renderEndPass();
}

void runChildren() {
    Engine& e = engine();
    TimelineState& tl = e.timeline;
    uint8_t* owner = tl.currentRecord;
    int8_t level = OpTable[owner[0]].level;
    uint8_t* cursor = owner + sizeAt(owner);
    uint8_t* last = owner;
    // Visits deeper descendants too, not just direct children. A Channel (level 2) covers Pattern
    // (3) and Step (4) and stops at a Mixer (2). Opcode 0 has level 0, which ends the walk at the
    // stream's end.
    while (OpTable[cursor[0]].level > level) {
        if (!admitDispatch(tl)) break;
        tl.currentRecord = cursor;
        tl.currentOp = cursor[0];
        dispatch(e, DispatchBy::ChildWalk);
        last = cursor;
        cursor += sizeAt(cursor);
    }
    // The walk ends on the last record it ran, wherever that record's
    // handler left currentRecord, so the runner resumes after the subtree.
    tl.currentRecord = last;
}

void passOverChildren() {
    uint8_t* owner = timeline().currentRecord;
    const int8_t level = OpTable[owner[0]].level;
    uint8_t* last = owner;
    // Must keep the same level test as runChildren. Nothing here counts against the dispatch
    // guard.
    for (uint8_t* cursor = owner + sizeAt(owner); OpTable[cursor[0]].level > level; cursor += sizeAt(cursor))
        last = cursor;
    timeline().currentRecord = last;
}

void skipTagRecords() {
    uint8_t* cursor = timeline().currentRecord + sizeAt(timeline().currentRecord);
    uint8_t* last = nullptr;
    while (cursor[0] == op::Step || cursor[0] == op::Envelope || cursor[0] == op::EnvelopePoint) {
        last = cursor;
        cursor += sizeAt(cursor);
    }
    // Stops on the last skipped record, not after it, because the walk adds that record's size
    // next. With none to skip, the cursor stays put.
    if (last) timeline().currentRecord = last;
}
