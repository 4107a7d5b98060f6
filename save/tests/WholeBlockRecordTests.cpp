/*
 * Saves live game state through helpers that each store one whole block, then loads it back from
 * good and damaged copies. A helper registers itself when constructed, and CareerBlock's Write and
 * Read then reach it through the record lists. The state lives outside the tests, in the gameplay
 * manager, the installed race table and the car database, so each test sets it before a load and
 * checks it afterwards. A refused load sets gMemcardLoadAborted, which has to be put back to 0
 * before the next Read.
 */
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "gameplay/GManager.h"
#include "gameplay/RaceProgressTable.h"
#include "save/MemcardSavableImpl.h"
#include "save/SaveFormat.h"
#include "save/records/WholeBlockRecords.h"
#include "save/tests/support/SaveTestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace QZ::Memcard {
namespace {

using testing::ScopedRecordLists;

// A zeroed career buffer with its own savable. Each instance owns its bytes, so a test can damage
// a copy and keep the good block for later reads.
struct CareerBlock {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kCareerDataSize, 0);
    MemcardSavableImpl impl{kFileKindCareer};
};

TEST(WholeBlockRecords, RegisterUnderTheirNames) {
    // Declared before the helpers so that it is destroyed after them.
    ScopedRecordLists lists;
    GameplayBinarySavableHelper gameplay;
    RaceDataBinarySavableHelper race;
    EXPECT_EQ(gameplay.ChunkId(), 0x3B309E09u);
    EXPECT_EQ(race.ChunkId(), 0x51A41B14u);
    ASSERT_EQ(RegisteredSavables(1).size(), 2u);
    EXPECT_EQ(RegisteredSavables(1)[0], &gameplay);
}

TEST(WholeBlockRecords, GameplayBlockRoundTripsOrIsRefused) {
    ScopedRecordLists lists;
    GameplayBinarySavableHelper gameplay;
    GManager::Get().ResetProgress();
    GManager::Get().AddSavedValue(0x33);
    CareerBlock block;
    ASSERT_GT(block.impl.Write(block.bytes.data()), 0);
    // The block record: head at 480, value at 496, length 65,536 + 4.
    uint32_t length;
    std::memcpy(&length, &block.bytes[484], 4);
    EXPECT_EQ(length, 65540u);

    // Emptying the manager first means that 0x33 can only have come from the block.
    GManager::Get().ResetProgress();
    gMemcardLoadAborted = 0;
    block.impl.Read(block.bytes.data(), 0);
    EXPECT_EQ(gMemcardLoadAborted, 0);
    EXPECT_EQ(GManager::Get().SavedValues(), std::vector<uint32_t>{0x33});

    // A foreign tag, a wrong size, or a block the gameplay manager refuses.
    for (size_t offset : {size_t(480), size_t(484), size_t(496)}) {
        CareerBlock bad;
        bad.bytes = block.bytes;
        // Flipping one bit is enough. On a little-endian machine the length 65,540 becomes 65,541,
        // which no longer matches. The manager must stay empty after each refusal.
        bad.bytes[offset] ^= 0x01;
        GManager::Get().ResetProgress();
        gMemcardLoadAborted = 0;
        bad.impl.Read(bad.bytes.data(), 0);
        EXPECT_EQ(gMemcardLoadAborted, 1) << offset;
        EXPECT_TRUE(GManager::Get().SavedValues().empty()) << offset;
    }
}

// The values alone take 16,384 * 4 = 65,536 bytes, the full block, which leaves no room for
// anything else in it. One helper's overflow fails the whole Write with -1.
TEST(WholeBlockRecords, ProgressTooLargeForItsBlockFailsTheSave) {
    ScopedRecordLists lists;
    GameplayBinarySavableHelper gameplay;
    GManager::Get().ResetProgress();
    // More saved values than the 64 KiB block holds.
    for (uint32_t i = 0; i < GameplayBinarySavableHelper::kBlockSize / 4; ++i)
        GManager::Get().AddSavedValue(i);
    CareerBlock block;
    EXPECT_EQ(block.impl.Write(block.bytes.data()), -1) << "not a good save of a blank block";
    EXPECT_TRUE(gameplay.WriteOverflowed());
    GManager::Get().ResetProgress();
}

TEST(WholeBlockRecords, RaceDataNeedsATableOfTheStoredCount) {
    ScopedRecordLists lists;
    RaceDataBinarySavableHelper race;
    // Tables of 10 and 11 records: saves made with another race count are
    // refused.
    RaceProgressTable saved(10), bigger(11);
    saved.MarkCompleted(104, 3);
    saved.FindOrAdd(105)->bestEventScore = 1200;

    // Install keeps a pointer to a local table, so the test ends by installing null.
    RaceProgressTable::Install(&saved);
    CareerBlock block;
    block.impl.Write(block.bytes.data());

    // Completing with 1 gives flags 0x21, without the 0x02 bit that the saved record for 104
    // carries. A load that went through by mistake would therefore show in record 0.
    bigger.MarkCompleted(104, 1);
    RaceProgressTable::Install(&bigger);
    gMemcardLoadAborted = 0;
    block.impl.Read(block.bytes.data(), 0);
    EXPECT_EQ(gMemcardLoadAborted, 1);
    EXPECT_EQ(bigger.Record(0).flags, 0x21u); // keeps its values

    RaceProgressTable same(10);
    RaceProgressTable::Install(&same);
    gMemcardLoadAborted = 0;
    block.impl.Read(block.bytes.data(), 0);
    EXPECT_EQ(gMemcardLoadAborted, 0);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(std::memcmp(&same.Record(i), &saved.Record(i), RaceProgressTable::kRecordSize), 0) << i;
    EXPECT_TRUE(same.TestFlags(104, 0x02));
    EXPECT_EQ(same.GetBestScore(105), 1200u);

    // Without a race database nothing is written and a load fails quietly.
    RaceProgressTable::Install(nullptr);
    // A separate block keeps the good one intact for the load below.
    CareerBlock none;
    none.impl.Write(none.bytes.data());
    uint32_t length;
    std::memcpy(&length, &none.bytes[464], 4);
    EXPECT_EQ(length, 8u);
    gMemcardLoadAborted = 0;
    block.impl.Read(block.bytes.data(), 0);
    EXPECT_EQ(gMemcardLoadAborted, 1);

    RaceProgressTable::Install(&same);
    race.SetDefaults(1);
    EXPECT_EQ(same.Record(0).key, 0u) << "the profile reset empties the table";
    RaceProgressTable::Install(nullptr);
}

TEST(WholeBlockRecords, CarDatabaseIsTakenOnlyAfterItsBlockCheck) {
    ScopedRecordLists lists;
    VehicleBinarySavableHelper vehicle;
    EXPECT_EQ(vehicle.ChunkId(), 0x47A07113u);
    CreateUserProfiles();
    FEPlayerCarDB* db = GetPlayerCarDB();
    // Stops here on null, since the database is dereferenced next.
    ASSERT_NE(db, nullptr);
    db->mBankedBounty = 1234;
    CareerBlock block;
    ASSERT_GT(block.impl.Write(block.bytes.data()), 0);
    uint32_t length;
    std::memcpy(&length, &block.bytes[484], 4);
    EXPECT_EQ(length, 589576u);

    db->mBankedBounty = 1;
    gMemcardLoadAborted = 0;
    block.impl.Read(block.bytes.data(), 0);
    EXPECT_EQ(gMemcardLoadAborted, 0);
    EXPECT_EQ(db->mBankedBounty, 1234u);

    // An index out of range in the stored block (entry 0's customisation
    // record), or a foreign tag: the live database keeps its values.
    const size_t customization = 496 + offsetof(FEPlayerCarEntry, mCustomization);
    for (size_t offset : {customization, size_t(480)}) {
        CareerBlock bad;
        bad.bytes = block.bytes;
        // The tag only needs a flipped bit, but a flipped index might still be valid, so it is set
        // to 100 outright.
        bad.bytes[offset] = offset == 480 ? bad.bytes[offset] ^ 1 : 100;
        db->mBankedBounty = 1;
        gMemcardLoadAborted = 0;
        bad.impl.Read(bad.bytes.data(), 0);
        EXPECT_EQ(gMemcardLoadAborted, 1) << offset;
        EXPECT_EQ(db->mBankedBounty, 1u) << offset;
    }
    vehicle.SetDefaults(1);
    EXPECT_EQ(db->mBankedBounty, 0u);
    // The defaults are not all zero: the handle resets to -1, so clearing the memory would not be
    // enough.
    EXPECT_EQ(db->mLastRewardHandle, -1);
}

} // namespace
} // namespace QZ::Memcard
