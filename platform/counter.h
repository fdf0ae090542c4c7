// The clock seam: a monotonic high-resolution counter and its frequency.
#pragma once
#include <cstdint>

namespace platform {

class Counter {
public:
    virtual ~Counter() = default;
    // QueryPerformanceFrequency: false when the counter has no frequency.
    virtual bool frequency(int64_t& ticksPerSecond) = 0;
    // QueryPerformanceCounter.
    virtual int64_t now() = 0;
};

// A counter that tests and the offline tools set by hand.
class ManualCounter : public Counter {
public:
    int64_t ticksPerSecond = 1000000;
    int64_t value = 0;
    bool hasFrequency = true;
    bool frequency(int64_t& f) override { f = ticksPerSecond; return hasFrequency; }
    int64_t now() override { return value; }
};

}  // namespace platform
