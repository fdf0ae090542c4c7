#include <gtest/gtest.h>

#include <vector>

#include "platform/source_voice.h"

namespace {

using platform::SourceVoice;
using platform::SubmitBuffer;

// A buffer whose frame i holds (base + i, -(base + i)).
struct TestBuffer {
    std::vector<int16_t> samples;
    explicit TestBuffer(int frames, int base = 1) {
        for (int i = 0; i < frames; ++i) {
            samples.push_back(int16_t(base + i));
            samples.push_back(int16_t(-(base + i)));
        }
    }
    SubmitBuffer desc(uint32_t playBegin = 0, uint32_t playLength = 0, uint32_t loopBegin = 0,
                      uint32_t loopLength = 0, uint32_t loopCount = 0) const {
        SubmitBuffer b;
        b.audioData = reinterpret_cast<const uint8_t*>(samples.data());
        b.audioBytes = uint32_t(samples.size() * 2);
        b.playBegin = playBegin;
        b.playLength = playLength;
        b.loopBegin = loopBegin;
        b.loopLength = loopLength;
        b.loopCount = loopCount;
        b.endOfStream = true;
        return b;
    }
};

// The left samples of `frames` rendered frames (right must mirror them).
std::vector<int> play(SourceVoice& v, int frames) {
    std::vector<int16_t> out(size_t(frames) * 2, 99);
    v.render(out.data(), frames);
    std::vector<int> left;
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(out[2 * i + 1], -out[2 * i]) << "frame " << i;
        left.push_back(out[2 * i]);
    }
    return left;
}

using V = std::vector<int>;

}  // namespace

TEST(SourceVoice, PlayRegionsAndLoops) {
    TestBuffer buf(6);  // frames hold 1..6
    const struct {
        const char* name;
        SubmitBuffer desc;
        V heard;  // 16 frames, in chunks of 5 so loops cross callback edges
    } rows[] = {
        {"whole buffer", buf.desc(), {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"from play begin", buf.desc(4), {5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"play length", buf.desc(1, 3), {2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The music start's buffer: play from a block on, then the whole
        // buffer once more (loop count 1), then the end.
        {"whole loop once more", buf.desc(2, 0, 0, 6, 1), {3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}},
        {"inner loop twice", buf.desc(0, 0, 1, 2, 2), {1, 2, 3, 2, 3, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}},
        {"loop to the end", buf.desc(0, 0, 4, 0, 1), {1, 2, 3, 4, 5, 6, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"endless loop", buf.desc(0, 0, 0, 3, platform::kLoopInfinite), {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1}},
        {"loop behind the start", buf.desc(4, 0, 0, 2, 1), {5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.name);
        SourceVoice v;
        ASSERT_TRUE(v.submit(r.desc));
        v.start();
        V heard;
        for (int chunk = 0; chunk < 4; ++chunk) {
            V part = play(v, chunk == 3 ? 1 : 5);
            heard.insert(heard.end(), part.begin(), part.end());
        }
        EXPECT_EQ(heard, r.heard);
    }
}

TEST(SourceVoice, StopStartAndQueueOrder) {
    TestBuffer a(3, 1), b(2, 10);
    SourceVoice v;
    ASSERT_TRUE(v.submit(a.desc()));
    ASSERT_TRUE(v.submit(b.desc()));
    EXPECT_EQ(play(v, 2), (V{0, 0}));  // created stopped
    v.start();
    EXPECT_EQ(play(v, 2), (V{1, 2}));
    v.stop();
    EXPECT_EQ(play(v, 2), (V{0, 0}));
    v.start();  // resumes where it stopped, then the next buffer
    EXPECT_EQ(play(v, 4), (V{3, 10, 11, 0}));
    EXPECT_EQ(v.framesPlayed(), 5u);
    EXPECT_EQ(v.buffersQueued(), 0u);
}

TEST(SourceVoice, FlushDropsQueuedBuffersAndTheCurrentOneOnlyWhenStopped) {
    TestBuffer a(4, 1), b(2, 10), c(2, 20);
    {
        // As the music start does it: stop, flush, submit anew, start.
        SourceVoice v;
        v.submit(a.desc());
        v.start();
        EXPECT_EQ(play(v, 1), (V{1}));
        v.stop();
        v.flush();
        v.submit(b.desc(1));
        v.start();
        EXPECT_EQ(play(v, 3), (V{11, 0, 0}));
    }
    {
        // A started voice finishes the buffer it plays; the queued ones go.
        SourceVoice v;
        v.submit(a.desc());
        v.submit(b.desc());
        v.start();
        EXPECT_EQ(play(v, 1), (V{1}));
        v.flush();
        v.submit(c.desc());
        EXPECT_EQ(play(v, 6), (V{2, 3, 4, 20, 21, 0}));
    }
}

TEST(SourceVoice, RefusesWhatItCannotPlay) {
    TestBuffer a(4);
    SourceVoice v;
    EXPECT_FALSE(v.submit(a.desc(4)));  // play begin at the end
    SubmitBuffer none = a.desc();
    none.audioData = nullptr;
    EXPECT_FALSE(v.submit(none));
    for (uint32_t i = 0; i < platform::kMaxQueuedBuffers; ++i) ASSERT_TRUE(v.submit(a.desc()));
    EXPECT_FALSE(v.submit(a.desc()));
    EXPECT_EQ(v.buffersQueued(), platform::kMaxQueuedBuffers);
}

TEST(SourceVoice, ContinuesInAnotherBufferAtTheFrameItReached) {
    SourceVoice v;
    TestBuffer a(100, 1), b(100, 1001);
    EXPECT_FALSE(v.continueIn(b.desc()));  // nothing plays
    ASSERT_TRUE(v.submit(a.desc(10)));
    ASSERT_TRUE(v.submit(a.desc(0)));  // queued behind: dropped by the move
    EXPECT_FALSE(v.continueIn(b.desc()));  // stopped
    v.start();
    EXPECT_EQ(play(v, 5), (std::vector<int>{11, 12, 13, 14, 15}));
    ASSERT_TRUE(v.continueIn(b.desc(70)));  // its play position is not looked at
    EXPECT_TRUE(v.running());
    EXPECT_EQ(play(v, 3), (std::vector<int>{1016, 1017, 1018}));
    EXPECT_EQ(v.position(), 18u);
    std::vector<int> rest = play(v, 90);
    EXPECT_EQ(rest[81], 1100);
    EXPECT_EQ(rest[82], 0);  // b's end, and nothing queued behind it
}
