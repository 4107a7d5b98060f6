#pragma once
// What the object model asks of the localiser: packed texts decoded through
// the loaded language table.
#include <cstdint>

// Decodes a packed 8-bit text into at most count - 1 UCS-2 characters and a
// terminator; false (nothing written) while no language table is loaded.
bool LocalizerUnpackText(const char* text, uint16_t* out, uint32_t count);
