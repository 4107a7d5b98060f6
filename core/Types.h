#pragma once
// Basic facts the whole program relies on: stored records hold 32-bit pointer
// slots and little-endian words, and are used in place.
#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4, "tarmac is a 32-bit program: stored records hold 32-bit pointer slots");
static_assert(sizeof(long) == 4 && sizeof(int) == 4 && sizeof(short) == 2, "ILP32 data model expected");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stored words are little-endian");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double precision expected");
