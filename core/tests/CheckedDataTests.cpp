/*
 * Checks bounds-checked reads, array ranges and offset fixups on one 16-byte block, mostly at its
 * edges and where 32-bit sums wrap. Refused calls have to leave their output or the word in the
 * block as it was.
 */
#include "core/CheckedData.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckedData, ReadsAndFixupsStayInsideTheBlock) {
    // Words are little-endian: 78 56 34 12 reads as 0x12345678.
    alignas(4) uint8_t block[16] = {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0, 0, 8, 0, 0, 0, 1, 2, 3, 4};
    uint32_t u = 0;
    EXPECT_TRUE(CheckedData::ReadU32(block, 16, 0, &u));
    EXPECT_EQ(u, 0x12345678u);
    int16_t s = 0;
    EXPECT_TRUE(CheckedData::ReadI16(block, 16, 4, &s));
    EXPECT_EQ(s, -1);
    u = 7;
    // Four bytes at 13 would end at 17. At 0xFFFFFFFE the end wraps to 2, which a plain sum would
    // accept.
    EXPECT_FALSE(CheckedData::ReadU32(block, 16, 13, &u));
    EXPECT_FALSE(CheckedData::ReadU32(block, 16, 0xFFFFFFFEu, &u));
    EXPECT_EQ(u, 7u);

    struct Range {
        uint32_t size, offset, count, element;
        bool inside;
    };
    // An empty array may start at the end, 16, but not at 17. 0x40000001 elements of 4 bytes wrap
    // to 4 bytes, which would seem to fit.
    const Range ranges[] = {
        {16, 0, 4, 4, true},   {16, 12, 1, 4, true},           {16, 16, 0, 4, true},
        {16, 13, 1, 4, false}, {16, 4, 0x40000001u, 4, false}, {16, 17, 0, 1, false},
    };
    for (const Range& r : ranges)
        EXPECT_EQ(CheckedData::ArrayInside(r.size, r.offset, r.count, r.element), r.inside)
            << r.offset << " " << r.count;

    CheckedData::CheckedReader reader(block, 16);
    EXPECT_EQ(reader.ReadU32(), 0x12345678u);
    reader.Skip(8);
    EXPECT_EQ(reader.ReadU32(), 0x04030201u);
    EXPECT_FALSE(reader.Failed());
    // A failed read gives 0 and leaves the position at 16, so Failed() is what tells it from a
    // real zero.
    EXPECT_EQ(reader.ReadU8(), 0u);
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.Position(), 16u);

    // The word at 8 holds the offset 8: two u32 fit there, three do not.
    uint32_t* slot = reinterpret_cast<uint32_t*>(block + 8);
    // The refused count comes first, because a successful fixup replaces the offset in the slot
    // with an address.
    EXPECT_FALSE(CheckedData::FixupOffset<uint32_t>(block, 16, slot, 3));
    EXPECT_EQ(*slot, 8u);
    EXPECT_TRUE(CheckedData::FixupOffset<uint32_t>(block, 16, slot, 2));
    EXPECT_EQ(*slot, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block + 8)));
    // The target is base plus offset: 4 - 4 is the block's start, 4 - 5 falls before it.
    EXPECT_EQ(CheckedData::ResolveArray<uint32_t>(block, 16, 4, -4, 1), reinterpret_cast<uint32_t*>(block));
    EXPECT_EQ(CheckedData::ResolveArray<uint32_t>(block, 16, 4, -5, 1), nullptr);
    EXPECT_EQ(CheckedData::ResolveArray<uint32_t>(block, 16, 0, 2, 1), nullptr); // misaligned
}

} // namespace
