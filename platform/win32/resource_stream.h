// Resources of the executable's own module.
#pragma once
#include "timeline/stream.h"

namespace platform {

// The bytes of resource `id` of type `type` (FindResourceA, LoadResource,
// SizeofResource, LockResource); {nullptr, 0} when there is none.
EmbeddedStream moduleResource(int id, const char* type);

}  // namespace platform
