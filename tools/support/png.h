// PNG files of captured frames: 8-bit RGBA, top row first, at a fast zlib
// level (captures write thousands of frames; size matters less than time).
#pragma once
#include <cstdint>
#include <string>

bool writePng(const char* path, const uint8_t* rgba, int width, int height, std::string& error);
