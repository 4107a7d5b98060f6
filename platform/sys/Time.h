#pragma once
#include <cstdint>

namespace platform::sys {

// Milliseconds on a monotonic clock, truncated to 32 bits (wraps about every
// 49.7 days). Compare two readings by unsigned difference.
uint32_t TickCountMs();

} // namespace platform::sys
