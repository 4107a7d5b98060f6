/*
 * Gives the layer its clock and its lock through one replaceable object: Get hands out what
 * Install put in place, else a default built on first use. The base class methods share one lock
 * kept outside the object, so swapping objects doesn't replace it.
 */
#include "online/service/SystemServices.h"

#include "net/socket/Socket.h"
#include "platform/sys/Time.h"

namespace Zorv {

namespace {

// The layer's lock: ready before anything of the layer runs, destroyed at
// process exit.
struct GlobalLock {
    NetCriticalSection lock;
    GlobalLock() { InitNetCriticalSection(&lock, "CindraGlobalCrit"); }
    ~GlobalLock() { DestroyNetCriticalSection(&lock); }
};

NetCriticalSection* LayerLock() {
    static GlobalLock global;
    return &global.lock;
}

} // namespace

// Touching the lock here builds it before the first services object is finished, so at process
// exit it is destroyed after the default object.
SystemServices::SystemServices() {
    LayerLock();
}

namespace {
SystemServices* gInstalled = nullptr;
}

SystemServices& SystemServices::Get() {
    if (gInstalled != nullptr) return *gInstalled;
    static SystemServices services;
    return services;
}

SystemServices* SystemServices::Install(SystemServices* services) {
    SystemServices* previous = gInstalled;
    gInstalled = services;
    return previous;
}

void SystemServices::Destroy() {}

void SystemServices::Sleep(uint32_t ms) {
    platform::sys::SleepMs(ms);
}

uint32_t SystemServices::Now() {
    return platform::sys::TickCountMs();
}

void SystemServices::Lock() {
    EnterNetCriticalSection(LayerLock());
}

bool SystemServices::TryLock() {
    return TryEnterNetCriticalSection(LayerLock()) != 0;
}

void SystemServices::Unlock() {
    LeaveNetCriticalSection(LayerLock());
}

} // namespace Zorv
