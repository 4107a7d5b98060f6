#pragma once
// The layer's clock and lock: the system's sleep and millisecond tick
// count, and the layer's one recursive lock (held by the hub's idle).
#include <cstdint>

namespace Zorv {

class SystemServices {
public:
    // The installed object, or the system's own.
    static SystemServices& Get();
    // Puts another object in place (null puts the system's own back) and
    // returns the one installed before; tests use it to move the clock.
    static SystemServices* Install(SystemServices* services);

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

// Installs services for a scope and puts the previous ones back after it.
class ScopedSystemServices {
public:
    explicit ScopedSystemServices(SystemServices& services) : previous_(SystemServices::Install(&services)) {}
    ~ScopedSystemServices() { SystemServices::Install(previous_); }
    ScopedSystemServices(const ScopedSystemServices&) = delete;
    ScopedSystemServices& operator=(const ScopedSystemServices&) = delete;

private:
    SystemServices* previous_;
};

} // namespace Zorv
