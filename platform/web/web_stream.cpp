// The page's embedded stream: the bytes web/embed_stream.py wrote out.
#include "platform/embedded/embedded_stream.h"
#include "timeline/stream.h"

extern "C" const uint8_t fx_web_stream[];
extern "C" const size_t fx_web_stream_size;

EmbeddedStream embeddedStream() { return {fx_web_stream, fx_web_stream_size}; }
