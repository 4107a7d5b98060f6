/*
 * Checks a search by byte key over fixed-size records, and the bookkeeping that re-bases pointers
 * after memory blocks have moved. The second test records moved ranges, relocates single
 * addresses, then runs the same relocation over a replacement table. The recorded ranges outlive
 * the calls that made them, so the test forgets them at the end and checks that an address then
 * comes back unchanged.
 */
#include "render/resources/StreamingPacks.h"

#include "render/resources/Textures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace render {
namespace {

TEST(StreamingPack, ByteKeySearchFindsTheFirstOfEqualKeys) {
    // Records of 4 bytes, the key in byte 2.
    const uint8_t records[5][4] = {{0, 0, 1, 0}, {1, 0, 3, 0}, {2, 0, 3, 0}, {3, 0, 7, 0}, {4, 0, 9, 0}};
    struct Case {
        uint8_t key;
        int32_t count, offset, size;
        int expected; // record index, -1: none
    };
    const Case cases[] = {
        {3, 5, 2, 4, 1},  {9, 5, 2, 4, 4}, {1, 5, 2, 4, 0}, {4, 5, 2, 4, -1}, {3, 0, 2, 4, -1}, // no records
        {3, 5, 4, 4, -1}, // record size not larger than the key offset
    };
    for (const Case& c : cases) {
        const void* found = eFindByteKey(c.key, records, c.count, c.offset, c.size);
        EXPECT_EQ(found, c.expected < 0 ? nullptr : records[c.expected]) << int(c.key) << " " << c.offset;
    }
    // A null record array with a count of 5 gives null, so the pointer is tested before the count
    // is used.
    EXPECT_EQ(eFindByteKey(3, nullptr, 5, 2, 4), nullptr);
    EXPECT_EQ(eGetFrameAllocatorDefaultSize(77), 0x280000);
}

TEST(StreamingPack, MovedRangesReBasePointersAndReplacementTables) {
    std::vector<uint8_t> block(256);
    uint8_t* a = block.data();
    RecordMovedRange(a, 64, 1000);
    RecordMovedRange(a + 64, 64, 1000); // the same distance extends the record
    // Bytes 128 to 191 stay unrecorded and the distance differs, so this opens a second record.
    RecordMovedRange(a + 192, 32, -8);
    EXPECT_EQ(MovedRangeCount(), 2);
    auto moved = [](void* p) { return reinterpret_cast<uintptr_t>(eRelocatePointer(p)); };
    EXPECT_EQ(moved(a + 100), reinterpret_cast<uintptr_t>(a + 100) + 1000);
    EXPECT_EQ(moved(a + 200), reinterpret_cast<uintptr_t>(a + 200) - 8);
    EXPECT_EQ(moved(a + 150), reinterpret_cast<uintptr_t>(a + 150)); // between the ranges
    EXPECT_EQ(moved(a + 300), reinterpret_cast<uintptr_t>(a + 300)); // past them

    // A replacement table's resolved pointer inside a moved block moves too.
    eReplacementTextureTable::Entry entries[2];
    eReplacementTextureTable table;
    table.Init(entries, 2);
    entries[0].resolved = reinterpret_cast<TextureInfo*>(a + 8);
    // Offset 160 lies in the unrecorded gap, so this entry keeps its address.
    entries[1].resolved = reinterpret_cast<TextureInfo*>(a + 160);
    // No table is passed in: tables are found through what Init registered, hence the Release
    // before the local entries die.
    eRelocateReplacementTables([](void* p, void*) { return eRelocatePointer(p); }, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(entries[0].resolved), reinterpret_cast<uintptr_t>(a + 8) + 1000);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(entries[1].resolved), reinterpret_cast<uintptr_t>(a + 160));
    table.Release();
    ForgetMovedRanges();
    EXPECT_EQ(moved(a + 8), reinterpret_cast<uintptr_t>(a + 8));
}

} // namespace
} // namespace render
