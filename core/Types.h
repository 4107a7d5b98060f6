#pragma once
// Basic facts the whole program relies on: stored words are little-endian and
// floats are IEEE. Stored records also hold 32-bit pointer slots: the headers
// of those records check the pointer size beside their layouts, in the i386
// build. The native x86-64 build (TARMAC_NATIVE, speed figures only) compiles
// code that reads no stored record and leaves those checks out.
#include <cstddef>
#include <cstdint>

static_assert(sizeof(int) == 4 && sizeof(short) == 2, "32-bit int and 16-bit short expected");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored words are little-endian");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double precision expected");
