#pragma once
// Locks: the recursive Mutex with a timed lock, and the CriticalSection.
#include "platform/sys/CriticalSection.h"
#include "platform/sys/Mutex.h"

#include <cstdint>

struct MutexParameters {
    // Defaults: intra-process, no name.
    explicit MutexParameters(bool intraProcess = true, const char* name = nullptr);

    bool mIntraProcess;
    const char* mName;
};

// A recursive mutex. Callers may build one in 48 bytes of their own memory
// (placement new). Every mutex of this system is intra-process; the name is
// not used.
class Mutex {
public:
    // Null parameters: the intra-process defaults.
    explicit Mutex(const MutexParameters* parameters = nullptr);
    Mutex(const char* name, bool intraProcess);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Builds a mutex in the caller's memory (at least sizeof(Mutex) bytes,
    // aligned for it); null when the memory is missing or misaligned.
    static Mutex* Construct(void* memory, const MutexParameters* parameters);

    // Creates the lock; false when it could not be created.
    bool Init(const MutexParameters* parameters);

    // Takes the mutex, waiting until the absolute deadline in tick-count
    // milliseconds (the all-ones value: no time-out). Returns the new lock
    // count, -2 on time-out, -1 on error.
    int Lock(uint32_t deadlineMs = platform::sys::kInfinite);
    // Returns the new lock count, -1 when the caller does not hold it.
    int Unlock();
    // 0 when unlocked.
    int GetLockCount() const;

private:
    platform::sys::Mutex mLock;
};
static_assert(sizeof(Mutex) <= 48, "callers build a Mutex in 48 bytes of their own");

// A re-entrant lock record; Enter waits without limit.
class CriticalSection {
public:
    void Enter() { mLock.Enter(); }
    void Leave() { mLock.Leave(); }

private:
    platform::sys::CriticalSection mLock;
};
