// Music ops not built yet: each moves to its own file when it is.
#include "app/clock.h"
#include "timeline/interpreter.h"
#include "timeline/optable.h"

void opChannel() {}
void opPattern() {}
void opEnvelope() {}
void opModulator() {}
void opMixer() {}
void musicBeginPass() {}
void startMusic(int32_t) {}
