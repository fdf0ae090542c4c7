// The scope's view of the playback buffer, which the audio output owns.
#include "render/renderer.h"

// No audio output in this build yet: the scope reads silence.
const int16_t* playbackScopeBlock(int32_t) { return nullptr; }

const int16_t* (*scopeBlockSource)(int32_t block) = playbackScopeBlock;
