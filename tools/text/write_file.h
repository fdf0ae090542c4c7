// Every output file the tools write goes through here: the bytes go to a new
// temporary file beside the target, which then takes the target's place in
// one step. An interrupted or failed write leaves the old file as it was and
// never a half-written one under the final name.
#pragma once
#include <cstddef>
#include <string>

// Writes `size` bytes to a temporary file with a unique name in PATH's
// folder and replaces PATH with it (an existing PATH included). On failure
// PATH is untouched, the temporary is removed, and `error` (when given)
// reads "PATH: cannot write: REASON" with the system's reason.
bool writeFileReplacing(const std::string& path, const void* data, size_t size, std::string* error = nullptr);
