/*
 * Wraps the assembled bytes as a stream; the size is end minus begin.
 */
#include "platform/embedded/embedded_stream.h"

extern "C" const uint8_t fx_embedded_stream_begin[];
extern "C" const uint8_t fx_embedded_stream_end[];

EmbeddedStream embeddedStream() {
    return {fx_embedded_stream_begin, size_t(fx_embedded_stream_end - fx_embedded_stream_begin)};
}
