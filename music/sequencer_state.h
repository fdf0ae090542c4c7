// The sequencer's state: the channel and note context of a pass
// (music/channels.h).
#pragma once
#include <cstdint>

constexpr float kNoNote = 23814000.0f;  // noteStart when no note has started

struct ChannelState {
    uint8_t sounding[32] = {};  // entry 31 (master) is set by the Mixer
    int8_t pan[32] = {};
    uint8_t mixVolume[32] = {};
    uint8_t solo[32] = {};
    double patternEnd[32] = {};
    // The Channel record that last opened each channel (names for the tools).
    const uint8_t* record[32] = {};
};

struct NoteState {
    float noteStart = kNoNote;
    uint8_t noteGate = 0;
    const uint8_t* nextStep = nullptr;  // a Step record; nullptr when the pattern has none
    float nextStepStart = 0;
    uint8_t hasRelease = 0;
    float noteLength = 0;
};

struct SequencerState {
    int32_t currentChannel = -1;
    // A Channel op beyond the 31st (or after the Mixer) opened a channel the
    // model has no room for: every music and unit op under it does nothing.
    bool channelIgnored = false;
    bool mixerDone = false;
    const uint8_t* currentPattern = nullptr;  // the Pattern record made live last
    ChannelState channels;
    NoteState note;
};
