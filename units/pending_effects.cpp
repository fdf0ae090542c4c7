// Effect ops not built yet: each moves to its own file when it is.
#include "timeline/optable.h"

void opDrive() {}
void opShaper() {}
void opFilter() {}
void opChorus() {}
void opDelay() {}
