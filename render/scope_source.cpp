// The scope's view of the playback buffer, which the audio output owns.
#include "music/audio_output.h"
#include "render/renderer.h"

const int16_t* playbackScopeBlock(int32_t block) {
    const int16_t* playback = audioOutput().blockBuffers[kMasterChannel];
    if (!playback || block < 0 || uint32_t(block) >= kPlaybackBlocks) return nullptr;
    return playback + size_t(block) * (kBlockBytes / 2);
}
