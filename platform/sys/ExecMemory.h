#pragma once
#include <cstddef>

namespace platform::sys {

// Makes the pages covering [address, address + size) readable, writable and
// executable (module code is run in place). False on failure.
bool MakeMemoryExecutable(void* address, size_t size);

} // namespace platform::sys
