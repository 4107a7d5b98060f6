/*
 * Wraps the platform lock as a recursive mutex that can also be built in caller-supplied memory.
 * Both constructors go through Init, which creates nothing and only reports whether the member
 * lock is valid.
 */
#include "core/Mutex.h"

#include <cstdint>
#include <new>

MutexParameters::MutexParameters(bool intraProcess, const char* name)
    : mIntraProcess(intraProcess), mName(name) {}

Mutex::Mutex(const MutexParameters* parameters) {
    Init(parameters);
}

Mutex::Mutex(const char* name, bool intraProcess) {
    const MutexParameters parameters(intraProcess, name);
    Init(&parameters);
}

Mutex::~Mutex() = default;

Mutex* Mutex::Construct(void* memory, const MutexParameters* parameters) {
    if (!memory || reinterpret_cast<uintptr_t>(memory) % alignof(Mutex) != 0) return nullptr;
    // The caller keeps ownership of the memory, so the mutex is ended by an explicit destructor
    // call, not by delete.
    return new (memory) Mutex(parameters);
}

// The lock exists from construction; both kinds are the same re-entrant
// intra-process lock here.
bool Mutex::Init(const MutexParameters*) {
    return mLock.IsValid();
}

int Mutex::Lock(uint32_t deadlineMs) {
    return mLock.Lock(deadlineMs);
}

int Mutex::Unlock() {
    return mLock.Unlock();
}

int Mutex::GetLockCount() const {
    return mLock.LockCount();
}
