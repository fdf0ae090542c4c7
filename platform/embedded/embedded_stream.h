// The stream the build embeds, as the program is linked: the assembled
// project (stream.cpp, with the stream assembled into the program),
// resource RAW 107 on Windows (platform/win32/embedded_resource.cpp), or
// none at all (no_stream.cpp: empty, for the programs that embed none).
#pragma once

#include "timeline/stream.h"

EmbeddedStream embeddedStream();
