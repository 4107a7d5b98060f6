/*
 * Checks car-type file sizes and wheel variants, a ride's detail ranges by slot, a part's layout
 * flag, vinyl texture states and the list of loaded part databases. Tests build their own records,
 * vaults and chunks in memory and then query them through the normal functions. The car-type
 * table, render option 5 and the database list outlive a single test, so each is unloaded,
 * restored or unlinked before its test ends.
 */
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "car/CarPart.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/vinyl/VinylTextureTable.h"
#include "files/bFile.h"
#include "platform/fs/tests/TempFolder.h"
#include "render/handoff/RenderOptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A car-type table of the given records as a chunk payload, kept aligned.
class TypeTable {
public:
    explicit TypeTable(const std::vector<CarTypeInfo>& records) {
        mBytes.assign(16 + records.size() * sizeof(CarTypeInfo), 0);
        // Moves up to the next 16-byte boundary inside the 16 spare bytes: an address ending in 8
        // moves by 8, an aligned one by 0.
        uint8_t* start = mBytes.data() + (16 - reinterpret_cast<uintptr_t>(mBytes.data()) % 16) % 16;
        std::memcpy(start, records.data(), records.size() * sizeof(CarTypeInfo));
        // A constructor cannot return the result, so it is kept for the test to assert through
        // Loaded().
        mLoaded = CarTypeDatabase::LoadTable(start, uint32_t(records.size() * sizeof(CarTypeInfo)));
    }
    // Runs before mBytes is released, so the table is unloaded while its source bytes still exist.
    ~TypeTable() { CarTypeDatabase::UnloadTable(); }
    bool Loaded() const { return mLoaded; }

private:
    std::vector<uint8_t> mBytes;
    bool mLoaded = false;
};

// Fields not given stay zero. The strings are copied without a length check, so each must fit its
// array together with its terminator.
CarTypeInfo Record(const char* base, uint32_t hash, uint8_t wheelVariants, const char* file) {
    CarTypeInfo info = {};
    std::strcpy(info.mBaseName, base);
    std::strcpy(info.mFileName, file);
    info.mCarTypeHash = hash;
    info.mWheelVariants = wheelVariants;
    return info;
}

TEST(CarTypes, FileSizesAndWheelVariants) {
    platform::fs::testing::TempFolder folder;
    bSetDataFolder(folder.Path().c_str());
    folder.Write("CARS/ONE/EXTRA.BIN", std::string(300, 'x'));
    TypeTable table({Record("ONE", 1, 1, "CARS\\ONE\\EXTRA.BIN"), Record("TWO", 2, 0, ""),
                     Record("THREE", 3, 0, "CARS\\THREE\\MISSING.BIN")});
    ASSERT_TRUE(table.Loaded());
    EXPECT_EQ(CarTypeDatabase::GetCarTypeFileSize(0), 0u) << "before the look-up";
    CarTypeDatabase::InitCarTypeFileSizes();
    // The record spells the path with backslashes and the file was written with forward slashes;
    // the look-up has to find it all the same.
    EXPECT_EQ(CarTypeDatabase::GetCarTypeFileSize(0), 300u);
    EXPECT_EQ(CarTypeDatabase::GetCarTypeFileSize(1), 0u);
    EXPECT_EQ(CarTypeDatabase::GetCarTypeFileSize(2), 0u);
    // Index 3 is one past the last record and gives 0, just as a missing file does.
    EXPECT_EQ(CarTypeDatabase::GetCarTypeFileSize(3), 0u);

    struct Case {
        uint32_t carType;
        int n, kept;
    };
    // Type 1 has mWheelVariants 1 and still keeps variant 3, so the field works as a switch and
    // not as an upper limit. With 0 there, or for the unknown type 99, the variant stays 0.
    const Case cases[] = {{1, 3, 3}, {2, 3, 0}, {99, 3, 0}};
    for (const Case& c : cases) {
        RideInfo ride;
        ride.Init(c.carType, 0, false, nullptr);
        ride.SetWheelVariant(c.n);
        EXPECT_EQ(ride.GetWheelVariant(), c.kept) << c.carType;
        RideInfo copy(ride);
        EXPECT_EQ(copy.GetWheelVariant(), c.kept) << "copies keep it";
    }
}

// A result of 1 means the slot has a range of its own, written to both outputs. A result of 0 must
// leave the outputs alone.
TEST(RideLodRanges, SlotsDriverDetailAndTheCarDetailOption) {
    struct Case {
        const char* what;
        int slot, option, driverDetail, lodLimit1;
        bool flag;
        int result, first, second;
    };
    const Case cases[] = {
        {"damage front", kCarSlotDamage0Front, 0, 0, 0, false, 1, 0, 0},
        {"damage rear right", kCarSlotDamage0RearRight, 1, 0, 0, false, 1, 0, 0},
        {"spoiler", kCarSlotSpoiler, 0, 0, 0, false, 1, 0, 0},
        {"driver hidden", kCarSlotDriver, 0, 2, 0, false, 1, 0, 0},
        {"driver low only", kCarSlotDriver, 0, 1, 0, true, 1, 0, 2},
        {"driver with flag", kCarSlotDriver, 0, 0, 0, true, 1, 1, 2},
        {"driver without flag", kCarSlotDriver, 0, 0, 0, false, 1, 2, 2},
        {"detail option, second limit set", kCarSlotDriver, 1, 0, 3, false, 1, 2, 2},
        {"detail option, second limit 0", kCarSlotDriver, 1, 1, 0, false, 1, 0, 0},
        {"other slot", kCarSlotBody, 0, 0, 0, false, 0, -7, -7},
    };
    // The option is global, so the value found here is put back after the loop.
    const int32_t saved = RenderPlatform::GetOption(5);
    for (const Case& c : cases) {
        RenderPlatform::SetOption(5, c.option);
        RideInfo ride;
        ride.mDriverDetail = uint8_t(c.driverDetail);
        ride.mLodLimits[1] = c.lodLimit1;
        // No expected range contains -7, so finding it afterwards proves that nothing was written.
        int first = -7, second = -7;
        EXPECT_EQ(ride.GetSlotLodRange(c.slot, &first, &second, c.flag), c.result) << c.what;
        EXPECT_EQ(first, c.first) << c.what;
        EXPECT_EQ(second, c.second) << c.what;
    }
    RenderPlatform::SetOption(5, saved);
}

// Only a present part whose collection holds 1 in the flag word counts as flagged. The value 2
// must give false, so a plain non-zero test would not do.
TEST(CarPartLayout, WordFiveOfTheGeneratedLayout) {
    using Attrib::Test::VaultWriter;
    VaultWriter w("layouttest");
    // The class is given its layout size here because both collections store a word inside that
    // layout below.
    w.AddClass(kCarPartClassKey, CarPart::kLayoutSize);
    const uint32_t flagged = Attrib::StringToKey("exhaust_tips"),
                   plain = Attrib::StringToKey("exhaust_plain");
    w.AddCollection(kCarPartClassKey, flagged);
    w.AddCollection(kCarPartClassKey, plain);
    w.SetLayout(kCarPartClassKey, flagged, CarPart::kLayoutFlagOffset, uint32_t(1));
    w.SetLayout(kCarPartClassKey, plain, CarPart::kLayoutFlagOffset, uint32_t(2));
    Attrib::Test::LoadedVault vault("layouttest", w.Build());
    ASSERT_NE(vault.Get(), nullptr);

    CarPart part;
    part.Clear();
    part.mPresent = 1;
    part.mCollection = Attrib::FindCollection(kCarPartClassKey, flagged);
    ASSERT_NE(part.mCollection, nullptr);
    EXPECT_TRUE(CarPart::HasLayoutFlag(&part));
    part.mCollection = Attrib::FindCollection(kCarPartClassKey, plain);
    EXPECT_FALSE(CarPart::HasLayoutFlag(&part)) << "word 5 is 2";
    part.mCollection = nullptr;
    EXPECT_FALSE(CarPart::HasLayoutFlag(&part)) << "no collection";
    // The flagged collection is put back first, so absence is the only thing left that can make
    // the answer false.
    part.mCollection = Attrib::FindCollection(kCarPartClassKey, flagged);
    part.mPresent = 0;
    EXPECT_FALSE(CarPart::HasLayoutFlag(&part)) << "absent";
    EXPECT_FALSE(CarPart::HasLayoutFlag(nullptr));
}

TEST(VinylTextureTable, InvalidateAndStates) {
    // Keys 10 and 20 start in state 2 and key 30 in state 1; 30 is also the vinyl the builder is
    // working on.
    VinylTextureEntry entries[] = {{10, 2, {}}, {20, 2, {}}, {30, 1, {}}};
    VinylTextureBuilder builder;
    builder.buildingKey = 30;
    builder.state = 3;
    builder.stage = 7;
    VinylTextureTable table;
    table.Bind(entries, 3, &builder);
    EXPECT_TRUE(table.HasState(2, 20));
    EXPECT_FALSE(table.HasState(1, 20));
    EXPECT_FALSE(table.HasState(0, 25)) << "no entry";

    // 20 has an entry and 25 has none. The missing key must be passed over without disturbing its
    // neighbours.
    const uint32_t keys[] = {20, 25};
    table.Invalidate(keys, 2);
    EXPECT_TRUE(table.HasState(0, 20));
    EXPECT_TRUE(table.HasState(2, 10));
    EXPECT_FALSE(builder.finished) << "not the vinyl being built";
    EXPECT_EQ(builder.state, 3);

    const uint32_t building[] = {30};
    // Invalidating the key being built also ends the build: the builder is marked finished, and
    // its state and stage return to 0.
    table.Invalidate(building, 1);
    EXPECT_TRUE(table.HasState(0, 30));
    EXPECT_TRUE(builder.finished);
    EXPECT_EQ(builder.state, 0);
    EXPECT_EQ(builder.stage, 0);

    // A table that was never bound must accept the same calls, do nothing and report no state.
    VinylTextureTable empty;
    empty.Invalidate(keys, 2);
    EXPECT_FALSE(empty.HasState(0, 20));
}

} // namespace

#include "car/CarPartDatabaseList.h"

namespace {

// Databases are linked in load order and the newest one serves the parts. Unloading finds a
// database by its chunk's payload address, removes its share of the totals and leaves the others
// linked.
TEST(CarPartDatabaseList, UnloadingAChunkUnlinksItsDatabasesAndTheirCounts) {
    using namespace CarPartDatabaseList;
    const int16_t listsA[] = {1, 0};
    const CarPartAttribute recordsA[] = {{0x10, 5}};
    const int16_t listsB[] = {2, 0, 1};
    const CarPartAttribute recordsB[] = {{0x10, 7}, {0x20, 8}};
    uint8_t chunkA[16] = {}, chunkB[16] = {};
    reinterpret_cast<ChunkHeader*>(chunkA)->id = kCarPartDatabaseChunk;
    reinterpret_cast<ChunkHeader*>(chunkB)->id = kCarPartDatabaseChunk;
    LoadedCarPartDatabase a, b;
    // The payload follows the 8-byte chunk header, and this address is what ties the database to
    // its chunk on unloading.
    a.mChunkData = chunkA + 8;
    a.mStorage.mLists = listsA;
    a.mStorage.mListWords = 2;
    a.mStorage.mRecords = recordsA;
    a.mStorage.mRecordCount = 1;
    b.mChunkData = chunkB + 8;
    b.mStorage.mLists = listsB;
    b.mStorage.mListWords = 3;
    b.mStorage.mRecords = recordsB;
    b.mStorage.mRecordCount = 2;

    // Other databases may already be linked, so the totals are compared with this starting point.
    const Totals before = GetTotals();
    Link(&a);
    Link(&b);
    // Linking again changes nothing: the totals grow by 2 databases and 1 + 2 = 3 records, and the
    // first database does not become the newest.
    Link(&a);
    EXPECT_EQ(GetTotals().mDatabases, before.mDatabases + 2);
    EXPECT_EQ(GetTotals().mRecords, before.mRecords + 3);
    // The pack loaded last serves the parts copied out of the database.
    EXPECT_EQ(GetCarPartAttributeStorage(), &b.mStorage);
    CarPart part;
    part.Clear();
    part.mPresent = 1;
    // Set after Clear, which would otherwise leave the part without a list. Position 0 is valid in
    // both databases, so the value read, 7 or 5, tells which one answered.
    part.mAttributeList = 0;
    EXPECT_EQ(part.GetAttributeInt(0x10, 0), 7u);

    uint8_t other[16] = {};
    // A chunk with another id is not this unloader's to handle, so it answers 0.
    reinterpret_cast<ChunkHeader*>(other)->id = 0x34600;
    EXPECT_EQ(UnloadCarPartDatabaseChunk(reinterpret_cast<ChunkHeader*>(other)), 0);
    EXPECT_EQ(UnloadCarPartDatabaseChunk(reinterpret_cast<ChunkHeader*>(chunkA)), 1);
    EXPECT_EQ(GetTotals().mDatabases, before.mDatabases + 1);
    EXPECT_EQ(GetTotals().mListWords, before.mListWords + 3);
    EXPECT_EQ(GetCarPartAttributeStorage(), &b.mStorage) << "the next database serves the parts";
    EXPECT_EQ(part.GetAttributeInt(0x10, 0), 7u);
    EXPECT_EQ(UnloadCarPartDatabaseChunk(reinterpret_cast<ChunkHeader*>(chunkB)), 1);
    EXPECT_EQ(GetTotals().mRecords, before.mRecords);
    EXPECT_EQ(GetCarPartAttributeStorage(), nullptr) << "no storage left pointing at unloaded data";
    // With no storage left the caller's default comes back instead of the 7 read before.
    EXPECT_EQ(part.GetAttributeInt(0x10, 9), 9u);
}

} // namespace
