#pragma once
// Bounded copies of the layer's fixed-size texts.
#include <cstdint>

namespace Utilities {

// Copies source into destination of size bytes, always terminated (a null
// source gives an empty text). A source of size bytes or more is cut to
// size - 1 and the truncation is logged with the texts.
void StringCopy(char* destination, int32_t size, const char* source);

// The same for secrets (passwords, keys): the truncation line gives only the
// lengths, never the text.
void StringCopySecret(char* destination, int32_t size, const char* source);

} // namespace Utilities
