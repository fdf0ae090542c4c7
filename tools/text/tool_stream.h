// How the tools load a stream: a file is checked before anything runs it;
// without a path, the embedded stream is used.
#pragma once
#include <string>

// Fills the op table, loads the stream (file when `path` is non-null, else the
// embedded one), validates a file stream, resets the runner and arms the
// dispatch guard. On failure returns false with every problem in `error`,
// one per line, each naming the byte offset.
bool loadToolStream(const char* path, std::string& error);
