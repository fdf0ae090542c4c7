// The music subsystem as a whole.
#pragma once

// Fresh music state for a test or a tool run: the engine's whole music
// state (sequencer, modulation slots, oscillator phases, random generator)
// as new, and zeroed audio buffers (allocated on first use; no device).
void resetMusic();

// The music's state at the start of each pass (currentChannel -1, mixerDone
// cleared); the runner calls it through the engine's hooks.
void musicBeginPass();
