#pragma once
// Helpers for handling secrets: comparisons whose time does not depend on
// where the inputs differ, and wiping that the compiler cannot drop.
#include <cstddef>

// True when the two blocks of length bytes are equal. Every byte is looked
// at whatever the contents, so MAC and hash checks leak no timing.
bool ConstantTimeEqual(const void* a, const void* b, size_t length);

// Overwrites length bytes with zeros, also when the block is about to go out
// of scope (key schedules, secrets, cipher states).
void SecureWipe(void* block, size_t length);
