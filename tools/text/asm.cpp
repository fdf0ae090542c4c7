#include "tools/text/asm.h"
