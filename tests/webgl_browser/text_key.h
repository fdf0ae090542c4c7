// The key of one translation in the recorded table: FNV-1a over the stage,
// the profile and the whole HLSL text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/gl/hlsl_compile.h"

inline uint64_t textKey(gfx::Stage stage, hlsl::Profile profile, const char* text, size_t length) {
    uint64_t h = (1469598103934665603ull ^ uint64_t(stage)) * 1099511628211ull;
    h = (h ^ uint64_t(profile)) * 1099511628211ull;
    for (size_t i = 0; i < length; ++i) h = (h ^ uint8_t(text[i])) * 1099511628211ull;
    return h;
}
