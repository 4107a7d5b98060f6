#pragma once
// Writes the attribute class of smackable props and prop collections into a
// vault being built.
#include "attrib/writers/VaultWriter.h"

#include <cstdint>

namespace PropWriter {

// Byte offsets of the class's layout: the listener name text (word 4), the
// mass (word 7) and the anchor strength of a first knock (word 9).
inline constexpr uint32_t kLayoutSize = 64;
inline constexpr uint32_t kListenerOffset = 16;
inline constexpr uint32_t kMassOffset = 28;
inline constexpr uint32_t kAnchorOffset = 36;

// Defines the class (once per vault).
void DefineClass(Attrib::VaultWriter& w);

struct Prop {
    const char* name;
    float mass = 5.0f;
    uint8_t forced = 0;
    float sink[2] = {0.0f, 0.0f}; // duration, speed
    float simplifyAge = 0.0f;
    uint8_t neverBelowGround = 0;
    int32_t cost = 0;
    float explosionFactor = 0.0f;
    float anchorStrength = 0.0f;
    const char* listener = "prop"; // empty: no collision listener
};
// A prop collection, keyed by the name.
void AddProp(Attrib::VaultWriter& w, const Prop& prop);

} // namespace PropWriter
