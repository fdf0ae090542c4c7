// The whole state that carries from one pass to the next, taken before the
// pass of a frame and put back to play that frame again exactly as the first
// time: a copy of the engine's state (timeline/engine.h: the runner, the
// pass time, the music, the renderer's history), and of the buffers beside
// it as far as they matter: the stream's bytes (the unit memories live in
// their records) as the pages that differ, the channel blocks, and the three
// blocks of the playback buffer ahead of the frame (written by the three
// passes before it). The contents of render targets are not part of it.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "timeline/engine.h"

struct EngineSnapshot {
    int32_t frame = 0;
    EngineState state;                    // the engine's state, copied whole
    std::vector<uint32_t> pageIndex;      // stream pages that differ from the reference
    std::vector<uint8_t> pages;
    std::vector<int16_t> channelBlocks;   // the first block of every channel buffer
    std::vector<int16_t> playbackAhead;   // blocks frame .. frame + 2
};

// Copies of the stream are kept as the pages that differ from the stream as
// loaded: a unit's memory changes, its shader texts do not.
void snapshotBegin();  // after the stream is loaded: takes the reference copy

std::unique_ptr<EngineSnapshot> takeSnapshot(int32_t frame);
// A snapshot made of parts that lie apart (a seek's workers hold them): the
// state, the stream buffer's bytes, the channel blocks (kChannelCount of
// them) and the playback buffer (nullptr: none).
std::unique_ptr<EngineSnapshot> makeSnapshot(int32_t frame, const EngineState& state, const uint8_t* stream,
                                             const int16_t* const* channelBlocks, const int16_t* playback);
// The same, for a stream that differs from the one as loaded at most in the
// pages listed (ascending, in pages of snapshotPageBytes() from the buffer's
// start): `pageBytes(k, bytes)` changes the loaded bytes of page k into the
// stream's.
std::unique_ptr<EngineSnapshot> makeSnapshotOfPages(int32_t frame, EngineState&& state,
                                                    const std::vector<uint32_t>& pages,
                                                    const std::function<void(uint32_t, uint8_t*)>& pageBytes,
                                                    const int16_t* const* channelBlocks, const int16_t* playback);
size_t snapshotPageBytes();
void restoreSnapshot(const EngineSnapshot& s);
int32_t snapshotFrame(const EngineSnapshot& s);
// Replaces bytes [offset, offset + n) of the stream as loaded (the reference
// copy), and of a snapshot's copy of them: a reloaded record's new bytes.
void snapshotPatchReference(size_t offset, const uint8_t* bytes, size_t n);
void patchSnapshot(EngineSnapshot& s, size_t offset, const uint8_t* bytes, size_t n);
size_t snapshotBytes(const EngineSnapshot& s);
