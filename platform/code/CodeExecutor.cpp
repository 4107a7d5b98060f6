/*
 * Runs module code in place on i386 and elsewhere only goes through the motions: both executors
 * check the image and fill the host table alike, but NoExecutor's Call returns 0.
 * DefaultCodeExecutor picks between them at compile time.
 */
#include "platform/code/CodeExecutor.h"

#include "platform/sys/ExecMemory.h"

#include <cstdint>

namespace platform::code {

namespace {

// Keeps the low 32 bits: the whole address on i386, only part of it on a 64-bit build.
uint32_t AddressOf(HostFunction f) {
    return uint32_t(reinterpret_cast<uintptr_t>(f));
}

} // namespace

// The sum is taken in 64 bits so it cannot wrap: 0x1000 bytes at 0xFFFFF000 end exactly at 4 GiB
// and pass, one byte more fails.
bool NativeX86Executor::Map(void* image, uint32_t size) {
    // The copy runs where it was loaded: its addresses fit the 32-bit slots.
    return image != nullptr && size != 0 &&
           uint64_t(reinterpret_cast<uintptr_t>(image)) + size <= 0x100000000ull;
}

bool NativeX86Executor::MakeExecutable(void* address, uint32_t size) {
    return platform::sys::MakeMemoryExecutable(address, size);
}

uint32_t NativeX86Executor::Call(uint32_t address, uint32_t argument) {
#if defined(__i386__)
    using Routine = uint32_t (*)(uint32_t);
    return reinterpret_cast<Routine>(uintptr_t(address))(argument);
#else
    (void)address;
    (void)argument;
    return 0;
#endif
}

void NativeX86Executor::HostTable(const HostFunction* functions, uint32_t count, uint32_t* addresses) {
    for (uint32_t i = 0; i < count; ++i)
        addresses[i] = AddressOf(functions[i]);
}

bool NoExecutor::Map(void* image, uint32_t size) {
    return image != nullptr && size != 0;
}

bool NoExecutor::MakeExecutable(void*, uint32_t) {
    return true;
}

uint32_t NoExecutor::Call(uint32_t, uint32_t) {
    return 0;
}

void NoExecutor::HostTable(const HostFunction* functions, uint32_t count, uint32_t* addresses) {
    // The links are written as on the native build; nothing ever follows them.
    for (uint32_t i = 0; i < count; ++i)
        addresses[i] = AddressOf(functions[i]);
}

ICodeExecutor& DefaultCodeExecutor() {
#if defined(__i386__)
    // Built on the first call and shared by all callers.
    static NativeX86Executor executor;
#else
    static NoExecutor executor;
#endif
    return executor;
}

} // namespace platform::code
