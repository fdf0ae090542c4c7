/*
 * Reports that no stream is built in: null data, size zero.
 */
#include "timeline/stream.h"

EmbeddedStream embeddedStream() { return {nullptr, 0}; }
