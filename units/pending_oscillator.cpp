// Not built yet: moves to its own file when it is.
#include "timeline/optable.h"

void opOscillator() {}
