#pragma once
// The layer's clock and lock: the system's sleep and millisecond tick
// count, and the layer's one recursive lock (held by the hub's idle).
#include <cstdint>

namespace Zorv {

class SystemServices {
public:
    static SystemServices& Get();

    virtual void Destroy();
    virtual void Sleep(uint32_t ms);
    // Milliseconds, 32 bits, wrapping.
    virtual uint32_t Now();
    // Recursive per thread; waits.
    virtual void Lock();
    // True when taken; never waits.
    virtual bool TryLock();
    virtual void Unlock();

protected:
    SystemServices();
    virtual ~SystemServices() = default;
};

} // namespace Zorv
