// Writing a whole output file through a temporary beside it, so a failed
// write leaves neither a partial file nor a damaged old one.
#pragma once
#include <cstddef>

// Writes `size` bytes to PATH.tmp, then renames it to PATH; false (with the
// temporary removed) when any step fails.
bool writeFileReplacing(const char* path, const void* data, size_t size);
