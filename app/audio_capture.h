// Offline audio capture: the deterministic pass schedule run for a number of
// blocks, and the captured blocks as a WAV file image.
#pragma once
#include <cstdint>
#include <vector>

constexpr int32_t kMaxCaptureBlocks = 36000;  // blocks the playback buffer holds

// A capture length in seconds, as the audio commands take it: a number above
// 0 and at most the playback buffer's 600 s, as blocks (ceil(seconds x 60)).
// False for anything else.
bool parseCaptureSeconds(const char* text, int32_t& blocks);

// Fresh runner (keeping its dispatch guard), clock and music state (no audio
// device), with the clock on virtual time: the start of every capture.
void resetForCapture();

// Runs the capture schedule on the loaded stream: the start-up tick (one-time
// pass and music start), the origin pass and steady passes 0 .. blocks - 4,
// so that blocks 0 .. blocks - 1 of the playback buffer are final. Resets
// the clock and the music state first (no audio device). `progress`, when
// given, is called after every steady pass with (done, total). Returns -1
// when every pass ran to its end, else the audio block of the first pass the
// runner's dispatch guard stopped (its block may be incomplete).
int32_t captureAudio(int32_t blocks, void (*progress)(int32_t done, int32_t total, void* user) = nullptr,
                  void* user = nullptr);

// 44.1 kHz 16-bit stereo WAV bytes of blocks 0 .. blocks - 1 of the playback buffer.
std::vector<uint8_t> playbackWav(int32_t blocks);
// The same for blocks first .. first + blocks - 1.
std::vector<uint8_t> playbackWav(int32_t first, int32_t blocks);
// The same for `blocks` blocks of samples laid out like the playback buffer.
std::vector<uint8_t> blocksWav(const int16_t* samples, int32_t blocks);
