// The shipped song's first 20 seconds with the unit handlers and with their
// straightforward versions: the same playback buffer, bit for bit.
#include <gtest/gtest.h>

#include <vector>

#include "app/audio_capture.h"
#include "music/audio_output.h"
#include "music/random.h"
#include "timeline/optable.h"
#include "timeline/records.h"
#include "timeline/stream.h"
#include "op_handlers.h"
#include "units_reference.h"

TEST(SongEquivalence, ShippedSongMatchesStraightforwardUnits) {
    const int32_t blocks = 1200;
    std::vector<int16_t> renders[2];
    for (int straightforward = 0; straightforward < 2; ++straightforward) {
        std::string error;
        ASSERT_TRUE(loadProjectStreamFile(FX_STREAM_PATH, &error)) << error;  // fresh unit state in the records
        OwnHandlers handlers;
        if (straightforward) {
            handlers[op::Oscillator] = ref_oscillator::run;
            handlers[op::Drive] = ref_drive::run;
            handlers[op::Shaper] = ref_shaper::run;
            handlers[op::Filter] = ref_filter::run;
            handlers[op::Chorus] = ref_chorus::run;
            handlers[op::Delay] = ref_delay::run;
        }
        fxSrand(1);
        captureAudio(blocks);
        const int16_t* p = audioOutput().playbackBuffer;
        renders[straightforward].assign(p, p + size_t(blocks) * kBlockFrames * 2);
    }
    size_t nonzero = 0;
    for (int16_t v : renders[0]) nonzero += v != 0;
    EXPECT_GT(nonzero, renders[0].size() / 2);  // the song is playing
    ASSERT_EQ(renders[0].size(), renders[1].size());
    for (size_t i = 0; i < renders[0].size(); ++i)
        ASSERT_EQ(renders[0][i], renders[1][i]) << "frame " << i / 2;
}
