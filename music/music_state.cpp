/*
 * Makes the engine's music state on first request, then returns that one.
 */
#include "music/music_state.h"

MusicState& makeMusicState() {
    Engine& e = engine();
    if (!e.music) e.music = Owned<MusicState>::make();
    return *e.music;
}
