// A pass of a whole channel chain allocates nothing. The test binary's
// global operator new counts while a flag is up.
#include <atomic>
#include <cstdlib>
#include <new>

#include "music_fixture.h"

namespace {
// Up only around the measured code, so what setup, loading and the test framework allocate is not
// counted. The tally is kept apart from the flag and survives lowering it.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Replaces the allocator of the whole test binary, not just of this test. Memory comes from
// malloc, so the delete forms below must all release with free.
void* operator new(std::size_t n) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhaustion and throw; asking for one
    // byte avoids that.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation counts once.
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using Allocation = MusicTest;

TEST_F(Allocation, PassesAllocateNothing) {
    for (int c = 0; c < 3; ++c) {
        // The second argument runs -40, 0, 40 over the three channels.
        channel(200, int8_t(c * 40 - 40));
        pattern(0, 16, 50, 120, -14);
        // Steps 0, 3, 6, 9, 12 and 15 get 40, 43, 46, 49, 52 and 55; the others get 0.
        for (int k = 0; k < 16; ++k) step(k % 3 ? 0 : uint8_t(40 + k));
        b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, 32).set<uint8_t>(EnvelopeRec::relative, 1);
        b.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, 4000).set<int16_t>(EnvelopePointRec::value, 90);
        b.add(op::Oscillator).set<uint8_t>(OscillatorRec::volume, 255).set<uint8_t>(OscillatorRec::waveform, 4);
        b.add(op::Envelope).set<uint8_t>(EnvelopeRec::slot, 0).set<uint8_t>(EnvelopeRec::trigger, 1);
        b.set<uint8_t>(EnvelopeRec::relative, 1).set<uint8_t>(EnvelopeRec::combine, CombineMultiply);
        b.add(op::EnvelopePoint).set<int32_t>(EnvelopePointRec::time, 3000).set<int16_t>(EnvelopePointRec::value, 1);
        b.add(op::Filter).set<int16_t>(FilterRec::frequency, 900).set<int16_t>(FilterRec::bandwidth, 50);
        b.add(op::Modulator).set<uint8_t>(ModulatorRec::mode, 1).set<uint8_t>(ModulatorRec::target, 1);
        b.add(op::Delay).set<uint16_t>(DelayRec::delayTime, 3000).set<int8_t>(DelayRec::feedback, 20);
        b.add(op::Modulator).set<uint8_t>(ModulatorRec::mode, 2);
        b.add(op::Chorus).set<uint8_t>(ChorusRec::voices, 3).set<uint16_t>(ChorusRec::spread, 100);
        b.add(op::Drive).set<uint8_t>(DriveRec::preGain, 30);
        b.add(op::Shaper).set<uint8_t>(ShaperRec::curve, 2);
    }
    b.add(op::Mixer);
    b.add(op::Filter).set<int16_t>(FilterRec::frequency, 5000);
    load();
    passAt(0);  // first use of anything lazily made
    allocations = 0;
    counting = true;
    for (int k = 1; k < 40; ++k) passAt(k);
    // Lowered before the check, whose own allocations would otherwise count.
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // The counter sees allocations at all.
    counting = true;
    volatile std::size_t size = 64;
    ::operator delete(::operator new(size));
    counting = false;
    // The tally was not zeroed again, so 1 also relies on the 39 passes having left it at 0.
    EXPECT_EQ(allocations.load(), 1);
}
