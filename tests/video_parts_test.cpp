// The parallel capture's split of a frame range: the first parts, and where
// a running part is split when a process is free.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <vector>

#include "tools/support/part_runner.h"

TEST(VideoParts, FirstSplitIsContiguousAndEven) {
    const struct {
        long first, end;
        int count;
        std::vector<long> starts;  // each part's start, then the range's end
    } rows[] = {
        {1920, 1930, 3, {1920, 1923, 1926, 1930}},
        {0, 7800, 4, {0, 1950, 3900, 5850, 7800}},
        {0, 2, 7, {0, 1, 2}},  // never an empty part
        {5, 6, 1, {5, 6}},
        {10, 20, 0, {10, 20}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.first << ":" << r.end << " in " << r.count);
        std::vector<FramePart> parts = equalParts(r.first, r.end, r.count);
        ASSERT_EQ(parts.size() + 1, r.starts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].start, r.starts[i]);
            EXPECT_EQ(parts[i].end, r.starts[i + 1]);
        }
    }
}

TEST(VideoParts, SplitBalancesTheNewProcessStart) {
    const struct {
        long next, end;
        double perFrame, start, minGain;
        long split;
    } rows[] = {
        {100, 200, 1.0, 0.0, 10.0, 150},   // halves when a process starts at once
        {100, 200, 1.0, 20.0, 10.0, 160},  // 60 s each: the new one needs 20 s first
        {100, 200, 0.5, 20.0, 10.0, 170},
        {100, 120, 1.0, 0.0, 15.0, 120},   // 10 s gained is not worth it
        {100, 110, 1.0, 30.0, 0.0, 110},   // the start costs more than the rest
        {100, 104, 10.0, 0.0, 0.0, 102},   // two frames of margin for the part's own
        {100, 102, 10.0, 0.0, 0.0, 102},
        {100, 200, 0.0, 0.0, 0.0, 200},    // no measure of the part's speed yet
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.next << ":" << r.end << " at " << r.perFrame << " s, start " << r.start);
        EXPECT_EQ(balancedSplit(r.next, r.end, r.perFrame, r.start, r.minGain), r.split);
    }
}
#endif
