#pragma once
// Running loadable sound-module code: 32-bit x86 machine code executed in
// place. Module code and the host call one another with one stack argument
// (a record pointer or value), the result in EAX, EBX, ESI, EDI and EBP
// preserved. Module code keeps the stack only 4-byte aligned, so every host
// function and callback it reaches is declared TARMAC_MODULE_ENTRY, which
// realigns the stack on entry (its SSE locals would fault otherwise).
#include <cstdint>

#if defined(__i386__)
#define TARMAC_MODULE_ENTRY __attribute__((force_align_arg_pointer))
#else
#define TARMAC_MODULE_ENTRY
#endif

namespace platform::code {

// A host function as module code calls it.
using HostFunction = uint32_t (*)(void* record);

class ICodeExecutor {
public:
    virtual ~ICodeExecutor() = default;
    // Prepares a loaded module copy for running; false when it cannot be.
    virtual bool Map(void* image, uint32_t size) = 0;
    // Makes [address, address + size) runnable in place; the pages stay
    // readable and writable (records shared with the code live there).
    virtual bool MakeExecutable(void* address, uint32_t size) = 0;
    // Runs the routine at address with one argument and returns its result;
    // 0 when this executor runs no module code.
    virtual uint32_t Call(uint32_t address, uint32_t argument) = 0;
    // The address module CALLs are pointed at for each host function.
    virtual void HostTable(const HostFunction* functions, uint32_t count, uint32_t* addresses) = 0;
    // False for an executor that links modules but never runs their code.
    virtual bool RunsCode() const = 0;
};

// The i386 build: the pages made executable with mprotect and a direct call.
class NativeX86Executor final : public ICodeExecutor {
public:
    bool Map(void* image, uint32_t size) override;
    bool MakeExecutable(void* address, uint32_t size) override;
    uint32_t Call(uint32_t address, uint32_t argument) override;
    void HostTable(const HostFunction* functions, uint32_t count, uint32_t* addresses) override;
    bool RunsCode() const override { return true; }
};

// Builds that are not i386: modules load, link and unload and their
// instances live, but no update routine runs (module sounds stay silent).
class NoExecutor final : public ICodeExecutor {
public:
    bool Map(void* image, uint32_t size) override;
    bool MakeExecutable(void* address, uint32_t size) override;
    uint32_t Call(uint32_t address, uint32_t argument) override;
    void HostTable(const HostFunction* functions, uint32_t count, uint32_t* addresses) override;
    bool RunsCode() const override { return false; }
};

// The executor this build uses: the native one on i386, else NoExecutor.
ICodeExecutor& DefaultCodeExecutor();

} // namespace platform::code
