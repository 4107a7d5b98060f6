#pragma once
// A process-wide word of the car renderer that an in-game cinematic saves
// as it starts, clears while most scenes play and puts back as it ends.
#include <cstdint>

namespace render {
inline uint32_t CarPresentationWord = 0;
} // namespace render
