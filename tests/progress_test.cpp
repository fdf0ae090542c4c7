// The capture commands' progress on a fake clock: the plain form's lines
// every 10 s, the rate over the last seconds, the time left, the total.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/support/progress.h"

namespace {

struct Shown {
    std::string text;
    bool bar, last;
};

struct FakeRun {
    double now = 100;  // any start
    std::vector<Shown> shown;
    Progress progress;
    FakeRun(long total, bool bar)
        : progress("frames", total, bar, [this] { return now; },
                   [this](const std::string& t, bool b, bool l) { shown.push_back({t, b, l}); }) {}
};

TEST(Progress, PlainLinesEveryTenSecondsWithRateAndTimeLeft) {
    // 2 frames a second, an update every half second, 100 frames.
    FakeRun run(100, false);
    for (int step = 1; step <= 100; ++step) {
        run.now = 100 + 0.5 * step;
        run.progress.update(step);
    }
    ASSERT_EQ(run.shown.size(), 5u);  // at 10, 20, 30, 40 s and the final line at 50 s
    EXPECT_EQ(run.shown[0].text, "20/100 frames, 2.0 frames/s, 40 s left");
    EXPECT_EQ(run.shown[1].text, "40/100 frames, 2.0 frames/s, 30 s left");
    EXPECT_EQ(run.shown[3].text, "80/100 frames, 2.0 frames/s, 10 s left");
    EXPECT_EQ(run.shown[4].text, "100/100 frames in 50 s (2.0 frames/s)");
    for (const Shown& s : run.shown) EXPECT_FALSE(s.bar);
    EXPECT_TRUE(run.shown[4].last);
}

TEST(Progress, RateFollowsTheLastSecondsAndAStall) {
    FakeRun run(10000, false);
    // 10 frames a second for 60 s, then 1 a second: the rate is the new one
    // once the window has passed, and the time left follows it.
    long done = 0;
    for (int s = 1; s <= 60; ++s) {
        run.now = 100 + s;
        run.progress.update(done += 10);
    }
    EXPECT_DOUBLE_EQ(run.progress.rate(), 10);
    for (int s = 61; s <= 70; ++s) {
        run.now = 100 + s;
        run.progress.update(done += 1);
    }
    EXPECT_DOUBLE_EQ(run.progress.rate(), 1);
    EXPECT_EQ(run.shown.back().text, "610/10000 frames, 1.0 frames/s, 2:36:30 left");
    // Nothing more for 20 s: no rate, so no time left either.
    run.now += 20;
    run.progress.update(done);
    EXPECT_EQ(run.progress.rate(), 0);
    EXPECT_EQ(run.shown.back().text, "610/10000 frames");
}

TEST(Progress, LongRunsSkipMissedLinesAndEndOnce) {
    FakeRun run(3, false);
    run.now += 35;  // a first frame after a long seek: one line, not three
    run.progress.update(1);
    ASSERT_EQ(run.shown.size(), 1u);
    run.now += 4;  // before the next line is due at 40 s
    run.progress.update(2);
    EXPECT_EQ(run.shown.size(), 1u);
    run.now += 3723;
    run.progress.update(3);
    run.progress.update(3);
    ASSERT_EQ(run.shown.size(), 2u);
    EXPECT_EQ(run.shown[1].text.substr(0, 17), "3/3 frames in 1:0");
    EXPECT_EQ(formatDuration(3762), "1:02:42");
    EXPECT_EQ(formatDuration(59.4), "59 s");
    EXPECT_EQ(formatDuration(61), "1:01");
}

TEST(Progress, BarRedrawsAtMostTenTimesASecondAndQuietRunsShowNothing) {
    FakeRun run(1000, true);
    for (int i = 1; i <= 1000; ++i) {
        run.now = 100 + 0.001 * i;  // all in a second
        run.progress.update(i);
    }
    ASSERT_GE(run.shown.size(), 9u);
    ASSERT_LE(run.shown.size(), 12u);
    EXPECT_EQ(run.shown.back().text.substr(0, 43), "[########################################] ");
    EXPECT_TRUE(run.shown.back().last);
    for (const Shown& s : run.shown) EXPECT_TRUE(s.bar);

    FakeRun quiet(10, true);
    quiet.progress.quietFor(1);
    for (int i = 1; i <= 10; ++i) {
        quiet.now += 0.05;
        quiet.progress.update(i);
    }
    EXPECT_TRUE(quiet.shown.empty());
}

}  // namespace
