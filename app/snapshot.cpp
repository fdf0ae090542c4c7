/*
 * Saves and restores engine state as differences against one shared reference copy of the loaded
 * stream. snapshotBegin sets that copy, and every later call measures pages against it, so a
 * snapshot only makes sense with the reference it was made from. Taking one compares the stream
 * page by page, copies the engine state and then the audio blocks; restoring rebuilds the stream
 * from reference plus stored pages, then puts back state and audio. When a record is replaced,
 * reference and existing snapshots are patched separately.
 */
#include "app/snapshot.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "music/audio_output.h"
#include "music/channels.h"
#include "music/modulation.h"
#include "music/oscillator_state.h"
#include "music/random.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"
#include "timeline/pass_time.h"
#include "timeline/stream.h"

namespace {

constexpr size_t kPage = 4096;
constexpr int kBlockSamples = kBlockBytes / 2;
// Records lie inside the loaded bytes of a checked stream; the margin covers
// the largest record of one that was not checked (the embedded one).
constexpr size_t kStreamMargin = 400000;

// The stream as loaded: the engine's, the base of every snapshot's pages.
std::vector<uint8_t>& reference() { return engine().streamReference; }

// Stream bytes past this limit are neither compared nor restored.
size_t coveredBytes() { return std::min(StreamCapacity, streamSize() + kStreamMargin); }

}  // namespace


void snapshotBegin() {
    reference().assign(streamBase(), streamBase() + coveredBytes());
}

namespace {

// The blocks of a snapshot, from the channel blocks and the playback buffer.
void keepBlocks(EngineSnapshot& s, const int16_t* const* channelBlocks, const int16_t* playback) {
    // Leaves both sample vectors empty, which restoreSnapshot takes as the sign to leave the audio
    // buffers alone.
    if (!playback) return;
    s.channelBlocks.resize(size_t(kChannelCount) * kBlockSamples);
    for (int ch = 0; ch < kChannelCount; ++ch)
        for (int i = 0; i < kBlockSamples; ++i)
            s.channelBlocks[size_t(ch) * kBlockSamples + i] = loadSample(channelBlocks[ch] + i);
    // Reads s.frame, so the caller sets it first. A negative frame counts as block 0, and near the
    // end fewer than three blocks are kept: from block kPlaybackBlocks - 1, just one.
    int32_t first = std::max(s.frame, 0);
    int32_t last = std::min<int32_t>(first + 3, int32_t(kPlaybackBlocks));
    const int16_t* p = playback + size_t(first) * kBlockSamples;
    for (size_t i = 0; i < size_t(last - first) * kBlockSamples; ++i) s.playbackAhead.push_back(loadSample(p + i));
}

}  // namespace

std::unique_ptr<EngineSnapshot> makeSnapshot(int32_t frame, const EngineState& state, const uint8_t* stream,
                                             const int16_t* const* channelBlocks, const int16_t* playback) {
    auto s = std::make_unique<EngineSnapshot>();
    s->frame = frame;
    // The reference keeps the size it had at snapshotBegin; the smaller of the two keeps memcmp
    // inside it. With no reference yet, no page is stored.
    size_t covered = std::min(coveredBytes(), reference().size());
    for (size_t at = 0; at < covered; at += kPage) {
        size_t n = std::min(kPage, covered - at);
        if (std::memcmp(stream + at, reference().data() + at, n) == 0) continue;
        s->pageIndex.push_back(uint32_t(at / kPage));
        s->pages.insert(s->pages.end(), stream + at, stream + at + n);
    }
    s->state = state;
    keepBlocks(*s, channelBlocks, playback);
    return s;
}

std::unique_ptr<EngineSnapshot> makeSnapshotOfPages(int32_t frame, EngineState&& state,
                                                    const std::vector<uint32_t>& pages,
                                                    const std::function<void(uint32_t, uint8_t*)>& pageBytes,
                                                    const int16_t* const* channelBlocks, const int16_t* playback) {
    auto s = std::make_unique<EngineSnapshot>();
    s->frame = frame;
    size_t covered = std::min(coveredBytes(), reference().size());
    uint8_t page[kPage];
    // Ascending order matters: only the last covered page can be shorter than kPage, and stored
    // anywhere but last it would shift the pages after it off their k * kPage positions.
    for (uint32_t k : pages) {
        size_t at = size_t(k) * kPage;
        if (at >= covered) continue;
        size_t n = std::min(kPage, covered - at);
        std::memcpy(page, reference().data() + at, n);
        pageBytes(k, page);
        // A listed page that ends up equal to the reference is dropped, as restoring gets it from
        // there anyway.
        if (std::memcmp(page, reference().data() + at, n) == 0) continue;
        s->pageIndex.push_back(k);
        s->pages.insert(s->pages.end(), page, page + n);
    }
    s->state = std::move(state);
    keepBlocks(*s, channelBlocks, playback);
    return s;
}

size_t snapshotPageBytes() { return kPage; }

std::unique_ptr<EngineSnapshot> takeSnapshot(int32_t frame) {
    Engine& e = engine();
    musicState();  // every part the engine has made, made before the copy
    renderHistory();
    const AudioOutput& a = audioOutput();
    return makeSnapshot(frame, e, streamBase(), a.channelBuffers, a.playbackBuffer);
}

void restoreSnapshot(const EngineSnapshot& s) {
    // The reference pages first where the stream has drifted from it, then
    // the snapshot's own.
    size_t covered = std::min(coveredBytes(), reference().size());
    for (size_t at = 0; at < covered; at += kPage) {
        size_t n = std::min(kPage, covered - at);
        if (std::memcmp(streamBase() + at, reference().data() + at, n) != 0)
            std::memcpy(streamBase() + at, reference().data() + at, n);
    }
    // k is the position in storage, pageIndex[k] the place in the stream: if the second stored
    // page has index 5, bytes from 4096 in pages go to stream offset 20480.
    for (size_t k = 0; k < s.pageIndex.size(); ++k) {
        size_t at = size_t(s.pageIndex[k]) * kPage;
        size_t n = std::min(kPage, covered - at);
        std::memcpy(streamBase() + at, s.pages.data() + k * kPage, n);
    }
    // Assigns the EngineState part alone; whatever Engine adds to it stays as it is.
    static_cast<EngineState&>(engine()) = s.state;
    AudioOutput& a = audioOutput();
    if (a.playbackBuffer && !s.channelBlocks.empty()) {
        for (int ch = 0; ch < kChannelCount; ++ch)
            for (int i = 0; i < kBlockSamples; ++i)
                storeSample(a.channelBuffers[ch] + i, s.channelBlocks[size_t(ch) * kBlockSamples + i]);
        int16_t* p = a.playbackBuffer + size_t(std::max(s.frame, 0)) * kBlockSamples;
        for (size_t i = 0; i < s.playbackAhead.size(); ++i) storeSample(p + i, s.playbackAhead[i]);
    }
}

int32_t snapshotFrame(const EngineSnapshot& s) { return s.frame; }


// Bytes past the reference's end are cut off; its size never changes here.
void snapshotPatchReference(size_t offset, const uint8_t* bytes, size_t n) {
    if (offset >= reference().size()) return;
    n = std::min(n, reference().size() - offset);
    std::memcpy(reference().data() + offset, bytes, n);
}

// Patches just the overlap with pages the snapshot holds; its other pages come from the reference.
// With offset 4000 and n 200, page 0 takes the first 96 bytes and page 1 the remaining 104.
void patchSnapshot(EngineSnapshot& s, size_t offset, const uint8_t* bytes, size_t n) {
    for (size_t k = 0; k < s.pageIndex.size(); ++k) {
        size_t at = size_t(s.pageIndex[k]) * kPage;
        size_t from = std::max(at, offset), to = std::min(at + kPage, offset + n);
        if (from >= to || k * kPage + (to - at) > s.pages.size()) continue;
        std::memcpy(s.pages.data() + k * kPage + (from - at), bytes + (from - offset), to - from);
    }
}

// An estimate: pageIndex and spare vector capacity are not counted. The 2 is the bytes of one
// sample.
size_t snapshotBytes(const EngineSnapshot& s) {
    return sizeof s + sizeof(MusicState) + sizeof(RenderHistory) + s.pages.size() +
           2 * (s.channelBlocks.size() + s.playbackAhead.size());
}
