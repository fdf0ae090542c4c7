// Sample access to audio blocks. The playback buffer is read by the audio
// device on its own thread while passes write it, so every access to block
// memory goes through relaxed atomics (plain moves on x86): no data race,
// no cost. Channel buffers use the same accessors, so unit code need not
// know which buffer it works on.
#pragma once
#include <atomic>
#include <cstdint>

inline int16_t loadSample(const int16_t* p) {
    return std::atomic_ref<int16_t>(*const_cast<int16_t*>(p)).load(std::memory_order_relaxed);
}

inline void storeSample(int16_t* p, int16_t v) {
    std::atomic_ref<int16_t>(*p).store(v, std::memory_order_relaxed);
}

// `n` samples from `from` to `to`, each through the accessors above.
inline void copySamples(int16_t* to, const int16_t* from, int n) {
    for (int i = 0; i < n; ++i) storeSample(to + i, loadSample(from + i));
}

constexpr int kBlockFrames = 735;
constexpr int kBlockBytes = 2940;
