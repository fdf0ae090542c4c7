/*
 * Gives programs that embed no stream an empty one: null, zero bytes.
 */
#include "platform/embedded/embedded_stream.h"

EmbeddedStream embeddedStream() { return {nullptr, 0}; }
