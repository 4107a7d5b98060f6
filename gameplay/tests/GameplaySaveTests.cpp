#include "gameplay/GManager.h"
#include "gameplay/RaceProgressTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(GManagerSaveBlock, RoundTripsAndRefusesForeignBlocks) {
    GManager& m = GManager::Get();
    m.SavedState()[0] = 0x42;
    m.SavedState()[GManager::kStateSize - 1] = 0x24;
    std::vector<uint8_t> block(GManager::kSaveBlockSize);
    m.WriteSaveBlock(block.data(), GManager::kSaveBlockSize);
    ResetGameplaySaveState();
    EXPECT_EQ(m.SavedState()[0], 0);
    ASSERT_TRUE(m.ReadSaveBlock(block.data(), GManager::kSaveBlockSize));
    EXPECT_EQ(m.SavedState()[0], 0x42);
    EXPECT_EQ(m.SavedState()[GManager::kStateSize - 1], 0x24);

    for (size_t word = 0; word < 3; ++word) {
        std::vector<uint8_t> bad = block;
        bad[word * 4] ^= 1;
        ResetGameplaySaveState();
        EXPECT_FALSE(m.ReadSaveBlock(bad.data(), GManager::kSaveBlockSize)) << word;
        EXPECT_EQ(m.SavedState()[0], 0) << word;
    }
    EXPECT_FALSE(m.ReadSaveBlock(block.data(), GManager::kSaveBlockSize - 1));
    EXPECT_EQ(m.SavedState()[0], 0) << "a short block leaves the state alone";
    const uint32_t runs = m.RunCounter();
    m.CountRun();
    EXPECT_EQ(m.RunCounter(), runs + 1);
    m.ResetState();
    EXPECT_EQ(m.RunCounter(), 0u);
}

TEST(RaceProgressTable, SavesAtMostItsCapacityAndLoadsOverACleanTable) {
    RaceProgressTable table(3);
    EXPECT_EQ(table.GetSaveSize(), 3u * 28);
    table.MarkCompleted(10, 1);
    table.MarkCompleted(11, 3);
    table.FindOrAdd(12)->bestTopSpeed = 6150;

    std::vector<uint8_t> out(5 * 28, 0xEE);
    uint8_t* w = out.data();
    table.Save(w, 5);
    EXPECT_EQ(w - out.data(), 3 * 28);
    EXPECT_EQ(out[3 * 28], 0xEE);

    RaceProgressTable other(3);
    other.MarkCompleted(99, 1);
    const uint8_t* r = out.data();
    other.Load(r, 2);
    EXPECT_EQ(r - out.data(), 2 * 28);
    EXPECT_TRUE(other.TestFlags(11, 0x02));
    EXPECT_EQ(other.Record(2).key, 0u) << "cleared, not copied";
    EXPECT_FALSE(other.TestFlags(99, 0x01)) << "the old contents are gone";

    table.Reset();
    EXPECT_EQ(table.Record(0).key, 0u);
    EXPECT_EQ(table.Record(2).bestTopSpeed, 0u);
}

} // namespace
