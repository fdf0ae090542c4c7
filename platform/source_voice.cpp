#include "platform/source_voice.h"

#include <algorithm>
#include <cstring>

#include "music/samples.h"

namespace platform {

bool SourceVoice::submit(const SubmitBuffer& buffer) {
    // A frame is 4 bytes, two 16-bit channels, so 4096 bytes give 1024 frames.
    uint32_t frames = buffer.audioBytes / 4;
    if (!buffer.audioData || buffer.playBegin >= frames) return false;
    uint32_t tail = tail_.load(std::memory_order_relaxed);
    // Slots in [head, tail) may be read by the audio side; never touch them.
    if (tail - head_.load(std::memory_order_acquire) >= kMaxQueuedBuffers) return false;
    slots_[tail % kMaxQueuedBuffers] = buffer;
    // The release publishes the filled slot: beginNext reads tail_ with acquire and so sees the
    // whole buffer.
    tail_.store(tail + 1, std::memory_order_release);
    return true;
}

bool SourceVoice::continueIn(const SubmitBuffer& buffer) {
    if (!running() || !haveCurrent_) return false;
    SubmitBuffer b = buffer;
    b.playBegin = cur_.pos;
    if (b.playBegin >= b.audioBytes / 4) return false;
    // The audio side is held off: its state is this side's until the
    // callback runs again, and the request is seen there first.
    stop();
    flush();
    if (!submit(b)) {
        start();
        return false;
    }
    start();
    return true;
}

void SourceVoice::flush() {
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    // A voice stopped before the flush loses its playing buffer too. At tail 5 the request is 11
    // when running and 10 when stopped.
    uint64_t keep = running_.load(std::memory_order_relaxed) ? 1 : 0;
    flushRequest_.store((tail << 1) | keep, std::memory_order_release);
}

uint32_t SourceVoice::buffersQueued() const {
    return tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire);
}

void SourceVoice::applyFlush() {
    uint64_t request = flushRequest_.load(std::memory_order_acquire);
    if (request == flushSeen_) return;
    flushSeen_ = request;
    uint32_t below = uint32_t(request >> 1);
    bool keepCurrent = (request & 1) != 0;
    uint32_t head = head_.load(std::memory_order_relaxed);
    // The signed difference survives wrap-around: below 2 with head 0xFFFFFFFF gives 3, still
    // ahead.
    if (int32_t(below - head) <= 0) return;  // nothing submitted before the flush is left
    if (keepCurrent && haveCurrent_) {
        // The playing buffer finishes; the ones queued behind it are gone.
        dropBelow_ = below;
        return;
    }
    haveCurrent_ = false;
    head_.store(below, std::memory_order_release);
}

bool SourceVoice::beginNext() {
    uint32_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    const SubmitBuffer& b = slots_[head % kMaxQueuedBuffers];
    uint32_t frames = b.audioBytes / 4;
    Current c;
    c.samples = reinterpret_cast<const int16_t*>(b.audioData);
    c.pos = b.playBegin;
    // A playLength of 0 means up to the end. With 1000 frames and playBegin 200, a length of 300
    // ends at 500 and one of 900 is cut to 1000.
    c.playEnd = b.playLength ? std::min(frames, b.playBegin + b.playLength) : frames;
    // A loop region that the play position never reaches, or an empty one,
    // plays as no loop.
    c.loopBegin = b.loopBegin;
    c.loopEnd = b.loopLength ? std::min(c.playEnd, b.loopBegin + b.loopLength) : c.playEnd;
    // These are jumps back, so a count of 2 plays the region three times, the last pass running on
    // to playEnd.
    c.loopsLeft = b.loopCount;
    if (c.loopEnd <= c.loopBegin || c.loopEnd <= c.pos) c.loopsLeft = 0;
    cur_ = c;
    haveCurrent_ = true;
    return true;
}

void SourceVoice::render(int16_t* out, int frames) {
    applyFlush();
    int done = 0;
    if (running_.load(std::memory_order_acquire)) {
        while (done < frames) {
            if (!haveCurrent_ && !beginNext()) break;
            Current& c = cur_;
            uint32_t end = c.loopsLeft ? c.loopEnd : c.playEnd;
            // Stops at the nearer of block end and region end: if 256 frames are wanted and 100
            // are left, the next buffer supplies the other 156.
            uint32_t n = std::min<uint32_t>(uint32_t(frames - done), end - c.pos);
            const int16_t* src = c.samples + size_t(c.pos) * 2;
            int16_t* dst = out + size_t(done) * 2;
            for (uint32_t i = 0; i < n * 2; ++i) dst[i] = loadSample(src + i);
            c.pos += n;
            done += int(n);
            framesPlayed_.fetch_add(n, std::memory_order_relaxed);
            if (c.pos < end) continue;
            if (c.loopsLeft) {
                c.pos = c.loopBegin;
                if (c.loopsLeft != kLoopInfinite) --c.loopsLeft;
                continue;
            }
            // The buffer has ended: on to the next one that was not flushed.
            haveCurrent_ = false;
            uint32_t head = head_.load(std::memory_order_relaxed) + 1;
            // With buffer 3 playing and a flush at tail 6, head_ goes from 3 straight to 6 instead
            // of 4.
            if (int32_t(dropBelow_ - head) > 0) head = dropBelow_;
            // From here submit may overwrite the slot.
            head_.store(head, std::memory_order_release);
        }
        if (haveCurrent_) position_.store(cur_.pos, std::memory_order_relaxed);
    }
    std::memset(out + size_t(done) * 2, 0, size_t(frames - done) * 4);
}

}  // namespace platform
