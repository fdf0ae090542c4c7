// Mute and solo in the authoring player: what is heard, apart from what is
// rendered.
//
// While any channel is muted or soloed, the Mixer's hook writes, for every
// block it mixes, the heard block into a buffer of its own (as long as the
// playback buffer): the listened channels' terms summed, scaled by the
// master gain and clipped as the mix is (music/mixer.h; with one channel
// listened to, its stem). The engine, its playback buffer, the stream and
// every capture stay as they are: a Modulator reads a channel's block as
// before, the scope reads the mix. The voice plays the heard buffer then,
// and the playback buffer again once nothing is muted or soloed.
//
// A change while playing moves the voice to the other buffer at the frame
// it has reached (SDL's device: between two callbacks, not a frame left
// out nor played twice; a device that cannot tell restarts the voice at
// the sample the frame clock is at), and leaves the clock alone; the blocks the
// passes have already mixed ahead of the voice (three) are heard as they
// were mixed, so the change is heard with the latency of every other
// change the music makes. Paused or held, nothing plays; the next start of
// the voice takes the buffer then listened to.
#pragma once
#include <cstdint>

#include "app/overlay_model.h"
#include "platform/audio_device.h"

// The channels listened to now.
const Listening& listening();

// Listens to `l` from now on (the hook in place or removed, the voice on
// the buffer that is heard when it plays).
void setListening(const Listening& l);

// The block of what is heard that the voice plays at block `b` (nullptr
// while nothing is muted or soloed, or beyond the buffer).
const int16_t* heardBlock(int32_t b);

// The heard blocks fromBlock .. fromBlock + 2, which the voice starts
// with, were written by the hook with the channels listened to now (true
// while nothing is muted or soloed).
bool heardAhead(int32_t fromBlock);

// The voice's buffer from block `fromBlock`, as submitPlayback describes it
// (the heard buffer while listening is active), and started with `start`.
// Blocks fromBlock .. fromBlock + 2 that the hook did not write with the
// channels listened to now are taken from the mix.
void submitVoice(int32_t fromBlock, bool start);

// A new stream took over: the heard blocks written for the one before are
// no longer what it plays.
void listeningStreamChanged();

// The state before any mute or solo (the hook removed, the heard buffer
// kept for the next use).
void resetListening();
