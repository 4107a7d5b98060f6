#pragma once
// Heap allocations counted for the benchmarks that must make none: linking
// this library replaces every plain and nothrow operator new and delete of
// the program by ones that count each allocation and use malloc and free.
#include <cstdint>

// The allocations through operator new since the program started.
uint64_t CountedAllocations();
