/*
 * Defines the one PassTime that all ops share, initially zero.
 */
#include "timeline/pass_time.h"

PassTime passTime;
