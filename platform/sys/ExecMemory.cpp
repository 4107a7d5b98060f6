/*
 * Widens a byte range to whole pages, because mprotect works on pages, and makes them readable,
 * writable and executable.
 */
#include "platform/sys/ExecMemory.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::sys {

bool MakeMemoryExecutable(void* address, size_t size) {
    if (!address || size == 0) return false;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uintptr_t page = pageSize > 0 ? uintptr_t(pageSize) : 4096u;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(address) + (size - 1);
    if (last < reinterpret_cast<uintptr_t>(address)) return false; // wraps the address space
    // With 4096-byte pages, address 0x1FFF and size 2 give begin 0x1000, last 0x2000 and end
    // 0x3000: two pages.
    const uintptr_t end = (last & ~(page - 1)) + page;
    return mprotect(reinterpret_cast<void*>(begin), end - begin, PROT_READ | PROT_WRITE | PROT_EXEC) == 0;
}

} // namespace platform::sys
