// A fresh engine for the authoring player, paced by a manual counter.
#pragma once

#include "app/clock.h"
#include "music/audio_output.h"
#include "music/music.h"
#include "platform/audio_device.h"
#include "platform/counter.h"
#include "render/renderer.h"
#include "timeline/interpreter.h"

// Runner, renderer and music as at start-up, the clock started on `counter`
// (600,000 ticks a second, at 0) and the audio output on `device`.
inline bool freshPlayerEngine(platform::ManualCounter& counter, platform::AudioDevice* device) {
    resetTimeline();
    resetRenderer();
    resetMusic();
    counter.ticksPerSecond = 600000;
    counter.value = 0;
    resetClock(&counter);
    if (!startClock()) return false;
    initAudio(device);
    return true;
}
