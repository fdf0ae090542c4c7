// The project stream of the Windows programs: resource RAW 107.
#include "platform/embedded/embedded_stream.h"
#include "platform/win32/resource_stream.h"

EmbeddedStream embeddedStream() { return platform::moduleResource(107, "RAW"); }
