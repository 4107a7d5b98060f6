#pragma once
// Atomic operations on words shared between threads (full barriers).
#include "platform/sys/Atomic.h"

#include <cstdint>

// Atomically adds n to *counter; returns the new value.
inline int32_t InterlockedAdd(volatile int32_t* counter, int32_t n) {
    return platform::sys::AtomicAdd(counter, n);
}

// Atomically replaces *target with value; returns the previous value.
inline int32_t AtomicExchange(volatile int32_t* target, int32_t value) {
    return platform::sys::AtomicExchange(target, value);
}
