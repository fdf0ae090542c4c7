// Channels, pattern liveness and note location.
#include "music_fixture.h"

using Channels = MusicTest;

TEST_F(Channels, StepLengthsWithSwing) {
    pattern(0, 32, 1, 120, -28);
    load();
    const uint8_t* p = streamBase;
    PatternTiming t = patternTiming(p);
    EXPECT_EQ(t.stepLength, 5512.5f);
    EXPECT_EQ(t.cycleLength, 176400.0f);
    EXPECT_EQ(t.lengthOf(0), 7056.0f);
    EXPECT_EQ(t.lengthOf(1), 3969.0f);
    EXPECT_EQ(t.lengthOf(2), 7056.0f);
    EXPECT_EQ(t.lengthOf(0) + t.lengthOf(1), 11025.0f);  // start of step 2
}
