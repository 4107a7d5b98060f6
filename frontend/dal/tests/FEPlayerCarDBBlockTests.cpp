/*
 * Tests the validation of a raw car database block. The bytes of a freshly built database are
 * copied into a vector, a short inventory list is written into them at fixed offsets, and each
 * case then damages one field, which CheckBlock must refuse. Values exactly at the limits must
 * pass, and so must the undamaged block.
 */
#include "frontend/dal/FEPlayerCarDB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Block = std::vector<uint8_t>;

// Built on the heap, as the database takes more than 589,000 bytes.
Block FreshBlock() {
    auto db = std::make_unique<FEPlayerCarDB>();
    const auto* p = reinterpret_cast<const uint8_t*>(db.get());
    return Block(p, p + sizeof(FEPlayerCarDB));
}

void Put16(Block& b, size_t offset, uint16_t v) {
    std::memcpy(&b[offset], &v, 2);
}
void Put32(Block& b, size_t offset, uint32_t v) {
    std::memcpy(&b[offset], &v, 4);
}

// The areas follow each other without gaps: 410 entries of 24 bytes end at 9840, 80 records of
// 6232 at 508400 and 80 career records of 64 at 513520.
constexpr size_t kRecords = 9840;
constexpr size_t kRecordSize = 6232;
constexpr size_t kCareers = 508400;
constexpr size_t kNodes = 513520;

size_t NodeAt(int i) {
    return kNodes + size_t(i) * 8;
}

// A block whose record 2 holds the list 7 -> 9 -> 11.
Block BlockWithList() {
    Block b = FreshBlock();
    Put16(b, kRecords + 2 * kRecordSize, 7);
    for (int n : {7, 9, 11}) {
        // A listed node needs a part other than 0xFFFF, the mark of a free node; the link sits at
        // byte 6 and 0x3FFF ends the list.
        Put16(b, NodeAt(n), uint16_t(0x100 + n));
        Put16(b, NodeAt(n) + 6, n == 11 ? 0x3FFF : uint16_t(n + 2));
    }
    return b;
}

TEST(FEPlayerCarDBBlock, FreshAndListBlocksPass) {
    EXPECT_TRUE(FEPlayerCarDB::CheckBlock(FreshBlock().data(), FEPlayerCarDB::kBlockSize));
    const Block b = BlockWithList();
    EXPECT_TRUE(FEPlayerCarDB::CheckBlock(b.data(), b.size()));
    // Career records as construction leaves them (own index 0) are in range.
    EXPECT_EQ(b[kCareers + 5 * 64], 0);
}

TEST(FEPlayerCarDBBlock, RefusesEveryIndexOutOfRange) {
    struct Case {
        const char* what;
        std::function<void(Block&)> damage;
    };
    const size_t record0 = kRecords;
    // The first blueprint follows the two 2-byte list heads.
    const size_t bp0 = record0 + 4;
    const Case cases[] = {
        {"entry record index 80", [](Block& b) { b[20] = 80; }},
        {"entry career index 254", [](Block& b) { b[24 * 409 + 21] = 254; }},
        {"record own index 80", [&](Block& b) { b[record0 + 6112] = 80; }},
        {"career own index 100", [](Block& b) { b[kCareers + 64 * 79] = 100; }},
        {"inventory head 9500", [&](Block& b) { Put16(b, record0, 9500); }},
        {"second head 0x3FFE", [&](Block& b) { Put16(b, record0 + 2, 0x3FFE); }},
        {"free node next 9500", [](Block& b) { Put16(b, NodeAt(9499) + 6, 9500); }},
        {"active slot 3", [&](Block& b) { Put32(b, record0 + 6208, 3); }},
        {"vinyl count 21", [&](Block& b) { Put32(b, bp0 + 1084, 21); }},
        {"decal count 21 in slot 2", [&](Block& b) { Put32(b, bp0 + 2 * 1964 + 1372, 21); }},
        {"listed node next out of range", [](Block& b) { Put16(b, NodeAt(11) + 6, 9600); }},
        {"looping list", [](Block& b) { Put16(b, NodeAt(11) + 6, 7); }},
        {"node linked to itself", [](Block& b) { Put16(b, NodeAt(9) + 6, 9); }},
        {"two lists share a node", [](Block& b) { Put16(b, kRecords + 3 * kRecordSize, 9); }},
        {"listed node marked free", [](Block& b) { Put16(b, NodeAt(9), 0xFFFF); }},
    };
    for (const Case& c : cases) {
        // A new block for each case, so that only one fault can cause the refusal.
        Block b = BlockWithList();
        c.damage(b);
        EXPECT_FALSE(FEPlayerCarDB::CheckBlock(b.data(), b.size())) << c.what;
    }
    // Limits themselves pass: 79, 255, count 20, slot 2, next 9499.
    Block b = BlockWithList();
    b[20] = 79;
    // 255 means no career record, which is why it passes while 254 is refused above.
    b[21] = 255;
    Put32(b, bp0 + 1084, 20);
    Put32(b, record0 + 6208, 2);
    Put16(b, NodeAt(11) + 6, 9499);
    // Node 9499 now ends the list, so it needs a part; its link is still 0x3FFF from construction.
    Put16(b, NodeAt(9499), 0x123);
    EXPECT_TRUE(FEPlayerCarDB::CheckBlock(b.data(), b.size()));
}

TEST(FEPlayerCarDBBlock, RefusesWrongSizeOrNoData) {
    const Block b = FreshBlock();
    // The size must match exactly: one byte less and one byte more are both refused.
    EXPECT_FALSE(FEPlayerCarDB::CheckBlock(b.data(), b.size() - 1));
    EXPECT_FALSE(FEPlayerCarDB::CheckBlock(nullptr, b.size()));
    Block bigger = b;
    bigger.push_back(0);
    EXPECT_FALSE(FEPlayerCarDB::CheckBlock(bigger.data(), bigger.size()));
}

} // namespace
