// Little-endian, unaligned field access into stream records.
#pragma once
#include <cstdint>
#include <cstring>

template <typename T>
inline T rd(const uint8_t* p, int offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof(T));
    return v;
}

template <typename T>
inline void wr(uint8_t* p, int offset, T v) {
    std::memcpy(p + offset, &v, sizeof(T));
}
