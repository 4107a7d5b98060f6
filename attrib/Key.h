#pragma once
// Attribute keys: classes, collections, attributes and types are named by the
// 32-bit key of their name.
#include "core/Hash.h"

#include <cstdint>

namespace Attrib {

// StringToKey (core/Hash.h) gives the key of a name: the name's hash over its
// bytes without the terminator; 0 for a null or empty name.

// The key of the name taken in lower case; 0 for a null or empty name.
uint32_t HashString(const char* text);

// The key of "default", the collection every class falls back to.
inline constexpr uint32_t kDefaultCollectionKey = 0xEEC2271Au;

} // namespace Attrib
