#pragma once
// Memory copy and fill.
#include <cstddef>

namespace CLib {
// Fills count bytes with value.
void MemSet(void* destination, int value, size_t count);
// Copies count bytes between areas that do not overlap.
void MemCpy(void* destination, const void* source, size_t count);
} // namespace CLib

// Copies length bytes where the areas may overlap (as when a buffer's entries
// move up or down within it).
void OverlapSafeMemCpy(void* destination, const void* source, size_t length);
