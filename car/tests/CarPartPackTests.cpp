// The part pack loader and the part search over the test car's pack.
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "car/CarPartDatabase.h"
#include "car/CarPartDatabaseList.h"
#include "car/CarPartPack.h"
#include "car/CarSlotID.h"
#include "car/tests/support/CarPackWorld.h"
#include "car/writers/CarPartWriters.h"
#include "car/writers/TestCarWriter.h"
#include "core/Hash.h"
#include "files/Bundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace CarPartWriters;
using CarTest::OwnedChunk;

// A small pack: two car types, three parts, a hash row and a flagged row.
PartPackWriter SmallPack() {
    PartPackWriter pack;
    const uint32_t name = pack.AddString("RIM");
    // A row has 60 entries and -1 marks an unused one, so both rows are filled with -1 before a
    // single entry is set.
    std::array<int32_t, 60> hashes;
    hashes.fill(-1);
    // Entry 12 * 1 + 0 = 12 is the one GetModelNameHash(0, 1, 0) reads: LOD 1 steps over the
    // twelve entries of LOD 0.
    hashes[12 * 1 + 0] = int32_t(StringHash("RIM_L1"));
    // The first argument is the row's flag. A row with 0 holds finished hashes that the loader
    // leaves alone; a row with 1 holds string pool offsets that it turns into addresses.
    pack.AddModelRow(0, hashes);
    std::array<int32_t, 60> pool;
    pool.fill(-1);
    pool[0] = int32_t(name);
    pack.AddModelRow(1, pool);
    // B is added first and A twice, giving three parts but two car types. The tests rely on B's
    // part staying in front after the sort.
    pack.AddPart({StringHash("B"), {UpgradeGroup(83), Attribute("MODEL_TABLE_OFFSET", 0)}});
    pack.AddPart({StringHash("A"), {UpgradeGroup(83), Attribute("NAME_OFFSET", name)}});
    pack.AddPart({StringHash("A"), {UpgradeGroup(83), Attribute("MODEL_TABLE_OFFSET", 1)}});
    return pack;
}

// Byte offset of chunk n's payload inside a pack payload.
size_t PartOffset(const Bytes& payload, int n) {
    // Walks the chunks from the front, each an 8-byte {id, size} head followed by its payload.
    // With a 0x40-byte first payload, n = 0 gives 8 and n = 1 gives 8 + 0x40 + 8 = 80. Nothing is
    // bounds-checked, so the sizes of the chunks before n must still be intact.
    size_t at = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t size;
        std::memcpy(&size, &payload[at + 4], 4);
        at += 8 + size;
    }
    return at + 8;
}

// Overwrites four bytes in place and never grows the buffer, so at + 4 must not exceed its size.
// Copying bytes keeps it valid for an offset that is not word aligned.
void PutWord(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}

// Owns the chunk memory for the length of a test. The loaded database lies inside that memory, so
// each chunk has to be unloaded before it is freed; TearDown runs before the members are destroyed
// and gives that order.
struct PackLoad : ::testing::Test {
    void TearDown() override {
        // Goes over every chunk, including those the loader refused and one a test has already
        // unloaded itself, so unloading has to accept a chunk that is not in the list.
        for (auto& chunk : chunks)
            CarPartDatabaseList::UnloadCarPartDatabaseChunk(chunk->Header());
    }
    LoadedCarPartDatabase* Load(const Bytes& payload) {
        // The chunk is stored before it is loaded. Growth of the vector moves only the owning
        // pointers, so records built in earlier chunks keep their addresses.
        chunks.push_back(std::make_unique<OwnedChunk>(kCarPartDatabaseChunk, payload));
        return LoadCarPartPack(chunks.back()->Header());
    }
    std::vector<std::unique_ptr<OwnedChunk>> chunks;
};

TEST_F(PackLoad, BuildsTheRecordOverItsHeaderAndConvertsFlaggedRowsOnce) {
    // A copy, because the totals are shared by the whole process and the loads below change them.
    // Comparing differences keeps the counts independent of what was there before.
    const CarPartDatabaseList::Totals before = CarPartDatabaseList::GetTotals();
    LoadedCarPartDatabase* first = Load(SmallPack().Payload());
    ASSERT_NE(first, nullptr);
    // The 8 bytes skipped are the id and size of the first inner chunk. The record is laid over
    // the pack itself and lives only as long as the chunk does.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(first), chunks[0]->Payload() + 8) << "the header's payload";
    EXPECT_EQ(first->mPartCount, 3u);
    EXPECT_EQ(first->mCarTypeCount, 2);
    // Sorted by car-type index: B's part first.
    EXPECT_EQ(first->CarTypeHashAt(first->mParts[0].mCarTypeIndex), StringHash("B"));
    // RIM was the first string added and sits at the start of the pool, so its converted entry
    // equals the pool's own address.
    EXPECT_EQ(first->mModelRows[1].mEntries[0],
              int32_t(reinterpret_cast<uintptr_t>(first->mStorage.mStrings)));
    // The entry is a signed 32-bit value holding an address. Going through uint32_t first keeps an
    // address with its top bit set from being sign-extended where pointers are wider.
    EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(first->mModelRows[1].mEntries[0]))), "RIM");
    EXPECT_EQ(first->mModelRows[0].mEntries[12], int32_t(StringHash("RIM_L1"))) << "hash rows stay hashes";
    // Loading the same chunk again changes nothing.
    const int32_t converted = first->mModelRows[1].mEntries[0];
    EXPECT_EQ(LoadCarPartPack(chunks[0]->Header()), first);
    // A second conversion would take the stored address for a pool offset and spoil it.
    EXPECT_EQ(first->mModelRows[1].mEntries[0], converted);

    LoadedCarPartDatabase* second = Load(SmallPack().Payload());
    ASSERT_NE(second, nullptr);
    // Part indexes run on across databases: the first pack takes 0 to 2, so the second starts at
    // 3. The absolute value needs no other database to be loaded at this point.
    EXPECT_EQ(second->mFirstPartIndex, 3u);
    EXPECT_EQ(CarPartDatabaseList::Current(), second);
    const CarPartDatabaseList::Totals& totals = CarPartDatabaseList::GetTotals();
    // Three load calls count as two databases, since the repeated load of the first chunk adds
    // nothing.
    EXPECT_EQ(totals.mDatabases, before.mDatabases + 2);
    EXPECT_EQ(totals.mParts, before.mParts + 6);
    EXPECT_EQ(totals.mBytes, before.mBytes + 2 * chunks[0]->Size());
    // Removes the older database while the newer one stays, so the remaining one must be
    // renumbered from 0 and only its three parts stay counted.
    CarPartDatabaseList::UnloadCarPartDatabaseChunk(chunks[0]->Header());
    EXPECT_EQ(second->mFirstPartIndex, 0u);
    EXPECT_EQ(CarPartDatabaseList::GetTotals().mParts, before.mParts + 3);
}

TEST_F(PackLoad, RefusesADamagedPackAndKeepsNothingOfIt) {
    const Bytes good = SmallPack().Payload();
    // Chunk 0 is the header, 2 the attribute lists and 6 the parts. The offsets are measured on
    // the undamaged pack and hold for each copy until a case changes its length.
    const size_t header = PartOffset(good, 0), lists = PartOffset(good, 2), parts = PartOffset(good, 6);
    // Each case breaks one rule of the format. The counts go just one past the truth: 4 for three
    // parts, 3 for two rows, 3 for two car types. Car-type indexes 0 and 1 are valid, so 2 is the
    // first bad one. A row takes 4 + 60 * 4 = 244 bytes, so 244 + 4 reaches the first entry of the
    // second, flagged row. Cutting at parts - 8 removes the seventh chunk together with its head.
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"part count past its chunk", [&](Bytes& b) { PutWord(b, header + kCarPartPackPartCountOffset, 4); }},
        {"row count past its chunk", [&](Bytes& b) { PutWord(b, header + kCarPartPackRowCountOffset, 3); }},
        {"hash count past its chunk", [&](Bytes& b) { PutWord(b, header + kCarPartPackHashCountOffset, 3); }},
        {"a list count past the lists", [&](Bytes& b) { b[lists] = 0x7F; }},
        {"a list names a missing attribute", [&](Bytes& b) { b[lists + 2] = 0x40; }},
        {"a car-type index past the table", [&](Bytes& b) { b[parts + 1] = 2; }},
        {"parts out of order", [&](Bytes& b) { b[parts + 32 + 1] = 0; }},
        {"a flagged row past the pool", [&](Bytes& b) { PutWord(b, PartOffset(b, 4) + 244 + 4, 0x100); }},
        {"a short header",
         [&](Bytes& b) {
             // Two head words and eight zero words: a header chunk that truthfully states a
             // payload of 0x20 bytes.
             const uint32_t shortHeader[2 + 8] = {kPackPartIds[0], 0x20};
             Bytes cut(reinterpret_cast<const uint8_t*>(shortHeader),
                       reinterpret_cast<const uint8_t*>(shortHeader) + sizeof(shortHeader));
             // Skips the old header's 0x40 payload bytes and appends the chunks after it
             // unchanged.
             cut.insert(cut.end(), b.begin() + std::ptrdiff_t(header + 0x40), b.end());
             b = cut;
         }},
        {"six chunks", [&](Bytes& b) { b.resize(parts - 8); }},
    };
    const CarPartDatabaseList::Totals before = CarPartDatabaseList::GetTotals();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Damage is done to a fresh copy, so no case inherits the fault of the one before.
        Bytes damaged = good;
        c.damage(damaged);
        EXPECT_EQ(Load(damaged), nullptr);
        // Checked after every case, so a refused pack that was still counted shows up under its
        // own trace.
        EXPECT_EQ(CarPartDatabaseList::GetTotals().mDatabases, before.mDatabases);
    }
}

TEST(PackChunks, ARefusedPackRefusesItsBundle) {
    // The loaders are registered statically and survive the link.
    ASSERT_NE(FindChunkLoader(kCarPartDatabaseChunk), nullptr);
    // A linker may drop an object file of a static library that nothing refers to, and its static
    // registration with it; a null here would show that.
    ASSERT_NE(FindChunkLoader(kCarPartTableChunk), nullptr);
    ASSERT_NE(FindChunkLoader(kCarPartTablePairChunk), nullptr);
    Bytes payload = SmallPack().Payload();
    // Claims 99 parts where the pack has three.
    PutWord(payload, PartOffset(payload, 0) + kCarPartPackPartCountOffset, 99);
    Bytes bundle;
    // The bundle is a single chunk: this id and size, then the damaged pack as payload.
    const uint32_t head[2] = {kCarPartDatabaseChunk, uint32_t(payload.size())};
    bundle.insert(bundle.end(), reinterpret_cast<const uint8_t*>(head),
                  reinterpret_cast<const uint8_t*>(head) + 8);
    bundle.insert(bundle.end(), payload.begin(), payload.end());
    // Words rather than bytes give the block 4-byte alignment. Dividing by 4 and adding 1 always
    // leaves enough room: 10 bytes get 3 words, 12 bytes get 4.
    std::vector<uint32_t> block(bundle.size() / 4 + 1);
    std::memcpy(block.data(), bundle.data(), bundle.size());
    // The loader takes the block and its size by address, so both have to be variables.
    void* memory = block.data();
    int size = int(bundle.size());
    const int databases = CarPartDatabaseList::GetTotals().mDatabases;
    EXPECT_FALSE(LoadChunksInPlace(&memory, &size, 0, "CARS\\TEST.BUN"));
    EXPECT_EQ(CarPartDatabaseList::GetTotals().mDatabases, databases);
}

TEST(PackChunks, KeepsTheAddressesOfTheTwoSmallTables) {
    // The pair is two tables of 0x80 bytes each, hence 0x100; the 0x40 bytes of the short one do
    // not even fill the first. The loaders return 1 for a chunk they accept and 0 for one they
    // refuse.
    OwnedChunk table(kCarPartTableChunk, Bytes(16, 1));
    OwnedChunk pair(kCarPartTablePairChunk, Bytes(0x100, 2));
    OwnedChunk shortPair(kCarPartTablePairChunk, Bytes(0x40, 3));
    ASSERT_EQ(LoadChunkWithRegisteredLoader(table.Header()), 1);
    ASSERT_EQ(LoadChunkWithRegisteredLoader(pair.Header()), 1);
    EXPECT_EQ(LoadChunkWithRegisteredLoader(shortPair.Header()), 0);
    // The getters point into the chunks themselves, so the chunks must outlive their use. Coming
    // after the short pair, these checks also show that a refused chunk does not replace the
    // address already kept.
    EXPECT_EQ(GetCarPartTable(), table.Payload());
    EXPECT_EQ(GetCarPartTablePair(1), pair.Payload() + 0x80);
    UnloadChunkWithRegisteredLoader(table.Header());
    UnloadChunkWithRegisteredLoader(pair.Header());
    EXPECT_EQ(GetCarPartTable(), nullptr);
    EXPECT_EQ(GetCarPartTablePair(0), nullptr);
}

// ---- the search over the test car's pack

uint32_t NameOf(const CarPart* part) {
    // Maps no part to 0, which lets the case table write "nothing found" as a name hash of 0.
    return part != nullptr ? part->GetPartNameHash() : 0;
}

TEST(PartSearch, ChainOrderOverridesAfterAndLevels) {
    CarTest::PackWorld world;
    ASSERT_TRUE(world.Loaded());
    using namespace TestCarWriter;
    const uint32_t body = StringHash("TESTCAR_KIT00_BODY"), wide = StringHash("TESTCAR_KIT02_BODY"),
                   base = StringHash("BASE_BODY");
    // In these searches a name of 0 matches any name and a level of -1 any level.
    const CarPart* ownBody = CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotBody, 0, -1);
    const CarPart* sportWheel = CarPartDatabase::GetCarPart("test", kSecondCar, 95, 0, -1);
    // A null after starts at the front of the chain; otherwise the search resumes behind that
    // part. BASE_BODY exists at levels 0 and 2, so filter 2 still finds the name while 5 finds
    // none.
    const struct {
        const char* what;
        uint32_t carType;
        int slot;
        uint32_t name;
        const CarPart* after;
        int level;
        uint32_t found;
    } cases[] = {
        {"the car type's own parts come first", kTestCar, kCarSlotBody, 0, nullptr, -1, body},
        {"then the next in the pack", kTestCar, kCarSlotBody, 0, ownBody, -1, wide},
        {"a base type through the chain", kTestCar, kCarSlotBody, base, nullptr, -1, base},
        {"the base type serves the second car", kSecondCar, kCarSlotBody, base, nullptr, -1, base},
        {"the second car's own body", kSecondCar, kCarSlotBody, 0, nullptr, -1, StringHash("TESTCAR2_BODY")},
        {"the override record wins", kSecondCar, 95, 0, nullptr, -1, StringHash("SPORT_WHEEL")},
        {"no wheel in the default chain", kTestCar, 95, 0, nullptr, -1, 0},
        {"after a part outside the chain", kTestCar, kCarSlotBody, 0, sportWheel, -1, 0},
        {"the level filter", kTestCar, kCarSlotBody, base, nullptr, 2, base},
        {"no part of that level", kTestCar, kCarSlotBody, base, nullptr, 5, 0},
        {"a slot of another group finds nothing", kTestCar, kCarSlotSpoiler, body, nullptr, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CarPart* part =
            CarPartDatabase::NewGetCarPart("test", c.carType, c.slot, c.name, c.after, c.level);
        EXPECT_EQ(NameOf(part), c.found);
        if (part != nullptr) {
            EXPECT_EQ(part->mPresent, 1) << "handed out marked";
            // Holds for the TESTCAR_KIT02_BODY result too: this search does not take a kit number
            // from the part's name.
            EXPECT_EQ(part->mKitNumber, 0);
        }
    }
    // The level-2 base body follows the level-0 one.
    const CarPart* level0 = CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotBody, base, 0);
    // With the same name and any level, resuming after the level-0 part must reach its level-2
    // namesake instead of returning the same part again.
    const CarPart* level2 = CarPartDatabase::NewGetCarPart("test", kTestCar, kCarSlotBody, base, level0, -1);
    ASSERT_NE(level2, nullptr);
    EXPECT_EQ(level2->GetSearchLevel(), 2);
    // Any name is accepted here, so null means the level-2 base body is the last body in the whole
    // chain.
    EXPECT_EQ(CarPartDatabase::NewGetCarPart("test", kTestCar, kCarSlotBody, 0, level2, -1), nullptr);
    // The part handed out carries the slot's first part collection.
    EXPECT_EQ(ownBody->mCollection, Attrib::FindCollection(kCarPartClassKey, Part("testcar_body")));
}

TEST(PartSearch, KitNamingIndexesAndCatalogues) {
    CarTest::PackWorld world;
    ASSERT_TRUE(world.Loaded());
    using namespace TestCarWriter;
    // Filled anew by each successful lookup below. After the car type, GetPartByIndex takes the
    // list, the index in it, the kit and the slot.
    CarPart part;
    // A wheel named after its base model is searched under its own rim.
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&part, kTestCar, 2, 0, 0, 95));
    EXPECT_EQ(part.GetPartNameHash(), StringHash("WHEEL_KIT00_RIM5"));
    EXPECT_EQ(part.mCollection, Attrib::FindCollection(kCarPartClassKey, Part("testcar_wheel")));
    // A part with a model reference is named after the car type and the kit.
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&part, kTestCar, 0, 0, 2, kCarSlotBody));
    EXPECT_EQ(part.GetPartNameHash(), StringHash("TESTCAR_KIT02_BODY"));
    // The kit comes from the argument, unlike in the plain search, which leaves it at 0.
    EXPECT_EQ(part.mKitNumber, 2);
    // Lists of naming kind 2 enumerate the database; the vinyl list goes
    // through the vinyl catalogue (the vinyls file's ids, ascending).
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&part, kTestCar, 5, 1, 0, kCarSlotBodyPaintSwatch));
    EXPECT_EQ(part.GetPartNameHash(), StringHash("SWATCH_BLUE"));
    // The index is looked up rather than written out, as it depends on which other vinyls the file
    // holds.
    const int flame = VinylCatalogueIndex::GetIndex(kFlameVinyl);
    ASSERT_GE(flame, 0);
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&part, kTestCar, 6, flame, 0, kCarSlotVectorVinyl));
    EXPECT_EQ(part.GetPartNameHash(), kFlameVinyl);
    EXPECT_FALSE(CarPartDatabase::GetPartByIndex(&part, kTestCar, 6, 0x8000, 0, kCarSlotVectorVinyl));
    EXPECT_FALSE(CarPartDatabase::GetPartByIndex(&part, kTestCar, 64, 0, 0, kCarSlotBody)) << "no such list";
    EXPECT_EQ(CarPartDatabase::FindPartIndexInSlot(kTestCar, kCarSlotVectorVinyl, kFlameVinyl), flame);
    EXPECT_EQ(
        CarPartDatabase::FindPartIndexInSlot(kTestCar, kCarSlotBodyPaintSwatch, StringHash("SWATCH_BLUE")),
        1);
    // A hash that no swatch has gives -1, since 0 is a valid index.
    EXPECT_EQ(CarPartDatabase::FindPartIndexInSlot(kTestCar, kCarSlotBodyPaintSwatch, 1234), -1);
    // By hash, tagged with a collection and kit.
    ASSERT_TRUE(CarPartDatabase::FindPartByHash(&part, "test", kTestCar, Part("generic_livery"),
                                                kCarSlotLivery, 3, StringHash("LIVERY_RACE")));
    EXPECT_EQ(part.mKitNumber, 3);
    EXPECT_EQ(part.mCollection, Attrib::FindCollection(kCarPartClassKey, Part("generic_livery")));
    EXPECT_EQ(LiveryCatalogue::GetNameHash(LiveryCatalogue::GetIndex(StringHash("LIVERY_RACE"))),
              StringHash("LIVERY_RACE"));
    // The slot collections in list order; after the last there is none.
    EXPECT_EQ(CarPartDatabase::GetSlotCollection(kTestCar, kCarSlotBody, 0),
              Attrib::FindCollection(kCarPartClassKey, Part("testcar_body")));
    // Passing a collection's key asks for the one after it, and 0 asks for the first. The body
    // slot has just one, so the second step ends the walk.
    EXPECT_EQ(CarPartDatabase::GetSlotCollection(kTestCar, kCarSlotBody, Part("testcar_body")), nullptr);
    // An instance bound to no collection makes the lookup fail, whereas a null pointer falls back
    // to the slot's first collection and so finds the KIT00 body.
    Attrib::Instance unbound;
    EXPECT_FALSE(CarPartDatabase::FindPartForCollection(&part, "test", kTestCar, kCarSlotBody, -1, &unbound));
    ASSERT_TRUE(CarPartDatabase::FindPartForCollection(&part, "test", kTestCar, kCarSlotBody, -1, nullptr));
    EXPECT_EQ(part.GetPartNameHash(), StringHash("TESTCAR_KIT00_BODY"));
}

TEST(PartNames, NameAndModelHashes) {
    PartPackWriter pack;
    const uint32_t rim = pack.AddString("RIM"), sport = pack.AddString("SPORT"), lods = pack.AddString("ABC");
    std::array<int32_t, 60> row;
    row.fill(-1);
    row[60 * 0 + 12 * 1 + 0] = 0x1234;
    const uint32_t hashRow = pack.AddModelRow(0, row);
    // The array is reused for the second row, so AddModelRow must already have taken the first
    // row's values; p[3] still reads 0x1234 below.
    row[60 * 0 + 12 * 1 + 0] = int32_t(rim); // a flagged row holds pool entries
    const uint32_t flaggedRow = pack.AddModelRow(1, row);
    // All seven parts share this car type, so the sort by car-type index has no cause to move them
    // and p[n] is the nth part added.
    const uint32_t car = StringHash("CAR");
    const uint32_t brand = StringHash("BRAND");
    // 0: no attributes; 1: base hash only; 2: brand + two names; 3, 4: model rows; 5, 6: LOD names.
    pack.AddPart({car, {}, 0, true});
    pack.AddPart({car, {Attribute("PART_NAME_BASE_HASH", 77)}});
    // The low half of PART_NAME_OFFSETS is the first name and the high half the second: RIM, then
    // SPORT.
    pack.AddPart({car,
                  {Attribute("PART_NAME_SELECTOR", 1), CarPartAttribute{0xEBB03E66u, brand},
                   Attribute("PART_NAME_OFFSETS", sport << 16 | rim)}});
    pack.AddPart({car, {Attribute("MODEL_TABLE_OFFSET", hashRow)}});
    pack.AddPart({car, {Attribute("MODEL_TABLE_OFFSET", flaggedRow)}});
    // LOD n picks character n of "ABC", so LOD 1 gives B. The high half 0xFFFF of the base name
    // means there is no second name.
    pack.AddPart({car,
                  {Attribute("LOD_NAME_PREFIX_SELECTOR", 0), Attribute("MAX_LOD", 2),
                   Attribute("LOD_CHARACTERS_OFFSET", lods), Attribute("LOD_BASE_NAME", 0xFFFF0000u | rim)}});
    pack.AddPart(
        {car,
         {Attribute("LOD_NAME_PREFIX_SELECTOR", 0), Attribute("MAX_LOD", 2), Attribute("MORPHTARGET_NUM", 2),
          Attribute("LOD_CHARACTERS_OFFSET", lods), Attribute("LOD_BASE_NAME", sport << 16 | rim)}});
    OwnedChunk chunk(kCarPartDatabaseChunk, pack.Payload());
    LoadedCarPartDatabase* loaded = LoadCarPartPack(chunk.Header());
    ASSERT_NE(loaded, nullptr);
    const CarPart* p = loaded->mParts;
    EXPECT_EQ(p[0].GetPartNameHash(), 0xFFFFFFFFu) << "no selector and no base hash";
    EXPECT_EQ(p[1].GetPartNameHash(), 77u) << "no selector: the base hash";
    // The pack stores BRAND only as a hash, not as a string, so the name hash is built by carrying
    // that hash on over "_RIM_SPORT".
    EXPECT_EQ(p[2].GetPartNameHash(), StringHash("BRAND_RIM_SPORT"));
    EXPECT_EQ(p[2].GetBrandHash(), brand);
    EXPECT_EQ(p[3].GetModelNameHash(0, 1, 0), 0x1234u);
    EXPECT_EQ(p[3].GetModelNameHash(0, 2, 0), 0u) << "an entry of -1";
    EXPECT_EQ(p[3].GetModelNameHash(0, -1, 0), 0u) << "LOD below 0";
    // Entry 12 of this row does hold RIM, but as a string address, which must not be handed out as
    // a hash.
    EXPECT_EQ(p[4].GetModelNameHash(0, 1, 0), 0u) << "a flagged row";
    EXPECT_EQ(p[5].GetModelNameHash(0, 1, 0), StringHash("CAR_RIM_B"));
    EXPECT_EQ(p[5].GetModelNameHash(0, 3, 0), 0u) << "past MAX_LOD";
    EXPECT_EQ(p[5].GetModelNameHash(0, 0, 2), 0u) << "a morph target without MORPHTARGET_NUM";
    // Morph target 2 is written T1, one less than the argument, and LOD 2 adds C; target 0 adds no
    // such part to the name.
    EXPECT_EQ(p[6].GetModelNameHash(0, 2, 2), StringHash("CAR_RIM_SPORT_T1_C"));
    EXPECT_EQ(p[6].GetModelNameHash(0, 0, 0), StringHash("CAR_RIM_SPORT_A"));
    // There is no fixture here to unload the chunk, so it has to be done before the chunk's memory
    // goes out of scope.
    CarPartDatabaseList::UnloadCarPartDatabaseChunk(chunk.Header());
}

} // namespace
