#include "timeline/pass_time.h"

