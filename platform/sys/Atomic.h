#pragma once
// Atomic operations on plain words shared between threads. All are full
// barriers (sequentially consistent).
#include <cstdint>

namespace platform::sys {

// Adds n and returns the new value.
inline int32_t AtomicAdd(volatile int32_t* target, int32_t n) {
    return __atomic_add_fetch(target, n, __ATOMIC_SEQ_CST);
}
// Stores value and returns the previous value.
inline int32_t AtomicExchange(volatile int32_t* target, int32_t value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline void* AtomicExchangePointer(void* volatile* target, void* value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
// A read that sees every write made before the matching AtomicStore.
inline int32_t AtomicLoad(const volatile int32_t* source) {
    return __atomic_load_n(source, __ATOMIC_SEQ_CST);
}
inline void AtomicStore(volatile int32_t* target, int32_t value) {
    __atomic_store_n(target, value, __ATOMIC_SEQ_CST);
}

} // namespace platform::sys
