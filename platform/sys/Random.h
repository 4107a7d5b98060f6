#pragma once
// Random bytes from the operating system's generator, for secrets (session
// keys, nonces, padding) that must not be predictable.
#include <cstddef>

namespace platform::sys {

// Fills count bytes; false when the system's generator fails (the buffer's
// contents are then unspecified and must not be used).
bool OsRandomBytes(void* buffer, size_t count);

} // namespace platform::sys
