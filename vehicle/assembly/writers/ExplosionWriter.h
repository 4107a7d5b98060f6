#pragma once
// Writes the attribute class of explosions and its "default" collection
// (every explosion binds it) into a vault being built.
#include "attrib/writers/VaultWriter.h"

#include <cstdint>

namespace ExplosionWriter {

inline constexpr uint32_t kClassKey = Attrib::StringToKey("explosion");
inline constexpr uint32_t kDefaultCollection = Attrib::StringToKey("default");

// The class and its collection (once per vault).
void AddDefault(Attrib::VaultWriter& w);

} // namespace ExplosionWriter
