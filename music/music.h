// The music subsystem as a whole.
#pragma once

// Fresh music state for a test or a tool run: sequencer, modulation slots,
// oscillator phases, and zeroed audio buffers (allocated on first use; no
// device).
void resetMusic();
