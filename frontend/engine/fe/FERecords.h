#pragma once
// Readers of the little-endian words and two-character tags of package
// records (the caller has checked the record's size).
#include <cstdint>
#include <cstring>

inline uint32_t FERecordU32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint16_t FERecordU16(const unsigned char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline float FERecordF32(const unsigned char* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// A record tag as stored: its two characters, the first in the low byte.
constexpr uint16_t FERecordTag(char a, char b) {
    return static_cast<uint16_t>(static_cast<unsigned char>(a) | static_cast<unsigned char>(b) << 8);
}
