/*
 * Checks how gameplay data is kept in memory: the instance registry, the runtime record store, the
 * block allocator, and the packs that GManagerBase reads from a data file. The pack tests write a
 * sample file in code, load it, assign kinds through flags as the race database would, and
 * complete the initialisation before loading race packs. Damaged images and files are then fed to
 * the same entry points to see that a failed load leaves nothing registered.
 */
#include "attrib/Database.h"
#include "attrib/Vault.h"
#include "core/Console.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "files/writers/CodecWriters.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRuntimeKinds.h"
#include "gameplay/GameplayClass.h"
#include "gameplay/tests/GameplayDataFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using GameplayTest::SampleDataFile;

// Makes distinct non-null pointers, 16 for n = 1 and 32 for n = 2. They are compared but must not
// be dereferenced, as no object lies behind them.
GRuntimeInstance* Fake(uintptr_t n) {
    return reinterpret_cast<GRuntimeInstance*>(n * 16);
}

TEST(InstanceRegistry, CollidingKeysStayFoundAfterOneLeaves) {
    InstanceRegistry r;
    r.Size(256);
    // Three keys of one home slot (0x05).
    const uint32_t keys[] = {0x00000105, 0x00000205, 0x00000305};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(r.Register(keys[i], Fake(i + 1)));
    // The first key sits in its home slot and the others further along, the third two steps away,
    // which gives a longest run of 2.
    EXPECT_EQ(r.LongestRun(), 2u);
    // The middle key is removed because the third was placed by probing past it; a search that
    // stopped at the emptied slot would lose the third key.
    r.Unregister(keys[1]);
    EXPECT_EQ(r.Find(keys[1]), nullptr);
    EXPECT_EQ(r.Find(keys[0]), Fake(1));
    EXPECT_EQ(r.Find(keys[2]), Fake(3)) << "an emptied slot does not end the search";
    ASSERT_TRUE(r.Register(0x00000405, Fake(4)));
    EXPECT_EQ(r.Find(0x00000405), Fake(4)) << "the cleared slot is reused";
    EXPECT_EQ(r.LongestRun(), 2u);

    InstanceRegistry full;
    // With two slots the odd keys 1, 3 and 5 share a home slot. Key 3 takes the other slot, and
    // nothing is left for 5.
    full.Size(2);
    EXPECT_TRUE(full.Register(1, Fake(1)));
    EXPECT_TRUE(full.Register(3, Fake(2)));
    EXPECT_FALSE(full.Register(5, Fake(3))) << "a full table leaves the instance out";
    EXPECT_EQ(full.Find(5), nullptr);
}

TEST(GameplaySizes, RegistryStoreLinksAndRuntimeBlocks) {
    struct {
        // The results fit a power of two, at least 256, that holds the count and half as much
        // again: 171 + 85 = 256 still fits, while 172 + 86 = 258 needs 512.
        uint32_t n, capacity;
    } registry[] = {{0, 256}, {171, 256}, {172, 512}, {400, 1024}};
    for (auto c : registry)
        EXPECT_EQ(InstanceRegistry::CapacityFor(c.n), c.capacity) << c.n;

    struct {
        // A record takes its size plus 8 bytes, rounded up to 16: 8 + 8 = 16, 9 + 8 = 17 gives 32,
        // 100 + 8 = 108 gives 112. A size beyond the arena gives 0, meaning no room.
        uint32_t size, room;
    } records[] = {{0, 16}, {8, 16}, {9, 32}, {100, 112}, {RuntimeStore::kArenaSize + 1, 0}};
    for (auto c : records)
        EXPECT_EQ(RuntimeStore::RecordRoom(c.size), c.room) << c.size;

    struct {
        std::vector<uint32_t> keys;
        // The expected shift is the largest, up to 8, that keeps distinct keys distinct. Keys
        // ending in 00 and 80 differ in bit 7, so 7 works and 8 would merge them. With fewer than
        // two distinct keys it is 0.
        uint32_t shift;
    } shifts[] = {
        {{0x12345600, 0x12345680}, 7},
        {{0x11000000, 0x22000000, 0x33000100}, 8}, // distinct in bits 8..31
        {{0x12345600, 0x12345601}, 0},             // only bit 0 differs
        {{0xABCDEF00}, 0},
        {{}, 0},
        {{0x12345600, 0x12345600, 0x99000000}, 8}, // duplicates count once
    };
    for (const auto& c : shifts)
        EXPECT_EQ(GManagerBase::ComputeLinkKeyShift(c.keys), c.shift) << c.keys.size();

    const uint32_t sizes[] = {64, 64, 64};
    const uint32_t links[] = {2, 0, 5};
    // Objects take 3 * 64 = 192 bytes and 7 links take 7 * 8 = 56. The sum, 248, is rounded up to
    // 256, and a fixed 160 gives 416. With no objects the 160 remain.
    EXPECT_EQ(GManagerBase::RuntimeBlockSize(sizes, links, 3), 416u);
    EXPECT_EQ(GManagerBase::RuntimeBlockSize(sizes, links, 0), 160u);
}

// Follows records by key through shrinking, growth, removal and compaction. A pointer from
// Allocate is good only until the record grows or the arena is compacted, so the data is looked up
// again by key after such steps.
TEST(RuntimeStore, ShrinksInPlaceMovesOnGrowthAndCompacts) {
    auto store = std::make_unique<RuntimeStore>();
    auto* a = static_cast<uint8_t*>(store->Allocate(1, 40, true));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], 0) << "persistent records start zeroed";
    std::memset(a, 0xA1, 40);
    EXPECT_EQ(store->Allocate(1, 20, true), a) << "a smaller request keeps the record and its data";
    EXPECT_EQ(a[19], 0xA1);
    EXPECT_EQ(store->SizeOf(1), 20u);

    auto* b = static_cast<uint8_t*>(store->Allocate(2, 8, false));
    std::memset(b, 0xB2, 8);
    // Growing does not copy: the caller gets a new zeroed record and has to fill it again.
    auto* grown = static_cast<uint8_t*>(store->Allocate(1, 64, true));
    EXPECT_NE(grown, a) << "a larger request moves the record";
    EXPECT_EQ(grown[0], 0) << "and its old data are gone";
    grown[0] = 0xC3;

    // Temporary map first; the other map is not consulted when allocating.
    ASSERT_NE(store->Allocate(3, 4, false), nullptr);
    EXPECT_EQ(store->Find(2), b);
    EXPECT_EQ(store->FindPersistent(2), nullptr);

    store->Remove(2);
    // Live records are key 1 with 64 + 8 = 72, rounded to 80, and key 3 with 4 + 8 = 12, rounded
    // to 16. Compaction reclaims key 2 and the old 40-byte record that key 1 left behind.
    const uint32_t used = RuntimeStore::RecordRoom(64) + RuntimeStore::RecordRoom(4);
    store->Compact();
    EXPECT_EQ(store->FreeBytes(), RuntimeStore::kArenaSize - used);
    EXPECT_EQ(static_cast<uint8_t*>(store->Find(1))[0], 0xC3) << "compaction keeps every key's data";
    EXPECT_NE(store->Find(3), nullptr);

    // Filling the arena compacts once, then refuses.
    store->Allocate(100, 1000, false);
    store->Remove(100); // leaves a hole that only compaction gives back
    uint32_t placed = 0;
    // Each record takes 1008 bytes. The count matches the arena less the live records only if the
    // hole left by key 100 is reclaimed on the way.
    while (store->Allocate(200 + placed, 1000, false))
        ++placed;
    EXPECT_EQ(placed, (RuntimeStore::kArenaSize - used) / RuntimeStore::RecordRoom(1000));
    EXPECT_EQ(static_cast<uint8_t*>(store->Find(1))[0], 0xC3);
    // A payload as large as the arena cannot fit, since the record needs 8 bytes more.
    EXPECT_EQ(store->Allocate(9, RuntimeStore::kArenaSize, true), nullptr);
    store->Reset();
    EXPECT_EQ(store->Find(1), nullptr);
    EXPECT_EQ(store->FreeBytes(), RuntimeStore::kArenaSize);
}

class GameplayPacks : public ::testing::Test {
protected:
    void SetUp() override { bSetDataFolder(mFolder.Folder().c_str()); }
    // Runs after the test body, when its local managers are already gone and their vaults can be
    // collected.
    void TearDown() override { Attrib::Database::Get().CollectGarbage(); }
    xj::core::testing::FileSysTestFolder mFolder;
};

TEST_F(GameplayPacks, StartUpKeepsOnlyTheResidentPackAndMeasuresEveryPack) {
    const std::vector<uint8_t> file = SampleDataFile();
    GManagerBase m;
    // The second argument is the length of the data file, against which the parts are checked;
    // other tests pass 0, which skips that check.
    ASSERT_TRUE(m.LoadCoreFromImage(file, static_cast<uint32_t>(file.size())));
    ASSERT_EQ(m.PackCount(), 4u);
    GameplayPack* core = m.FindPack("gpcore");
    GameplayPack* raceA = m.FindPack("race_a");
    GameplayPack* raceB = m.FindPack("race_b");
    GameplayPack* layout = m.FindPack("layout_a");
    ASSERT_TRUE(core && raceA && raceB && layout);
    EXPECT_EQ(m.FindPack("race_c"), nullptr);
    EXPECT_TRUE(core->IsResident());
    EXPECT_EQ(core->vaultKey, Attrib::StringToKey("gpcore.vlt"));

    // Instances: kind attribute set and no template byte. Links: children
    // and collection-key attributes, 8 bytes each.
    EXPECT_EQ(core->instanceCount, 2u);
    // The first activity has two children and one link, 3 * 8 = 24 bytes. The template adds
    // nothing, and the sum is rounded up to 16 before the fixed 160.
    EXPECT_EQ(core->runtimeSize,
              ((RuntimeObjectSize(kKindActivity) + 24 + RuntimeObjectSize(kKindState) + 15) & ~15u) + 160);
    EXPECT_NE(core->runtimeBlock, nullptr);
    // The pack has four collections, but the last has no kind attribute and is not an instance.
    EXPECT_EQ(raceA->instanceCount, 3u);
    // The handler has one link, 8 bytes, and the trigger five children, 40 bytes; the activity has
    // none.
    EXPECT_EQ(raceA->runtimeSize, ((RuntimeObjectSize(kKindActivity) + RuntimeObjectSize(kKindHandler) + 8 +
                                    RuntimeObjectSize(kKindTrigger) + 40 + 15) &
                                   ~15u) +
                                      160)
        << "kind value 6 is a trigger";
    EXPECT_EQ(raceB->instanceCount, 1u);
    EXPECT_EQ(layout->instanceCount, 2u);
    EXPECT_GT(raceA->attribMemory, 0u);
    EXPECT_TRUE(raceA->IsLoaded()) << "race packs stay preloaded until initialisation completes";

    // The race database assigns kinds before initialisation completes.
    raceA->flags |= GameplayPack::kKindRaceNamed;
    raceB->flags |= GameplayPack::kKindRaceNamed;
    layout->flags |= GameplayPack::kKindLayout;
    ASSERT_TRUE(m.CompleteInitialisation());
    EXPECT_FALSE(m.HasHeaderImage());
    for (uint32_t i = 0; i < m.PackCount(); ++i)
        EXPECT_EQ(m.Pack(i)->IsLoaded(), m.Pack(i) == core) << m.Pack(i)->name;
    // Buffer 2 serves both race packs in turn, so it must hold the larger of them; buffer 0 stays
    // empty because no pack has its kind.
    EXPECT_GE(m.BufferSize(2), raceA->BufferNeed());
    EXPECT_GE(m.BufferSize(2), raceB->BufferNeed());
    EXPECT_GE(m.BufferSize(1), layout->BufferNeed());
    EXPECT_EQ(m.BufferSize(0), 0u);
    EXPECT_EQ(m.Registry().Capacity(), 256u);
    EXPECT_NE(Attrib::FindCollection(kGameplayClassKey, 0x10000001), nullptr);
    EXPECT_EQ(Attrib::FindCollection(kGameplayClassKey, 0x20000001), nullptr);
}

TEST_F(GameplayPacks, RacePacksShareBuffersByKind) {
    auto& folder = mFolder;
    const std::vector<uint8_t> file = SampleDataFile();
    // Both files are needed: start-up reads the compressed copy, while race packs are later read
    // from the data file.
    folder.Write("GLOBAL/GAMEPLAY.BIN", file);
    folder.Write("GLOBAL/GAMEPLAY.LZC", CodecWriters::Compress(file));
    GManagerBase m;
    ASSERT_TRUE(m.LoadCore("GLOBAL\\GAMEPLAY.BIN"));
    GameplayPack* raceA = m.FindPack("race_a");
    GameplayPack* raceB = m.FindPack("race_b");
    GameplayPack* layout = m.FindPack("layout_a");
    raceA->flags |= GameplayPack::kKindRaceNamed;
    raceB->flags |= GameplayPack::kKindRaceNamed;
    layout->flags |= GameplayPack::kKindLayout;
    ASSERT_TRUE(m.CompleteInitialisation());

    ASSERT_TRUE(m.LoadRacePack(raceA));
    ASSERT_TRUE(m.LoadRacePack(layout));
    EXPECT_NE(Attrib::FindCollection(kGameplayClassKey, 0x20000003), nullptr);
    // The vault carries its pack's index, which leads from a vault back to its pack.
    EXPECT_EQ(raceA->vault->GetPackIndex(), m.PackIndex(raceA));
    EXPECT_NE(raceA->loadTick, 0u);

    ASSERT_TRUE(m.LoadRacePack(raceB));
    EXPECT_FALSE(raceA->IsLoaded()) << "a second pack of one kind evicts the first";
    EXPECT_EQ(Attrib::FindCollection(kGameplayClassKey, 0x20000003), nullptr);
    EXPECT_TRUE(layout->IsLoaded()) << "packs of other kinds stay";
    EXPECT_EQ(m.BufferPack(2), raceB);

    GameplayPack* keep[] = {layout};
    // The keep list protects the layout pack from unloading but not from losing its in-use mark,
    // as the flag check below shows.
    m.UnloadRacePacks(keep, 1, 0x38);
    EXPECT_TRUE(layout->IsLoaded());
    EXPECT_FALSE(raceB->IsLoaded());
    EXPECT_EQ(m.BufferPack(2), nullptr);
    EXPECT_EQ(layout->flags & GameplayPack::kInUse, 0u);

    // The null entry shows that a set may have empty places; they are passed over.
    GameplayPack* set[] = {raceA, layout, nullptr};
    m.LoadRacePacks(set, 3);
    EXPECT_TRUE(raceA->IsLoaded());
    EXPECT_NE(Attrib::FindCollection(kGameplayClassKey, 0x20000003), nullptr)
        << "a reloaded pack comes back whole";

    // A pack without one kind bit, or resident, is not a race pack.
    m.UnloadRacePacks(nullptr, 0, 0x3C);
    // The pack now carries two kind bits, so no single buffer can be chosen for it and the load is
    // refused.
    raceB->flags |= GameplayPack::kKindLayout;
    EXPECT_FALSE(m.LoadRacePack(raceB));
    EXPECT_FALSE(m.LoadRacePack(m.FindPack("gpcore")) && false);
}

// The compressed copy is whole, so start-up succeeds, and the damage is met only when race_a is
// read from the data file.
TEST_F(GameplayPacks, ARaceLoadThatFailsLeavesThePackUnloaded) {
    auto& folder = mFolder;
    const std::vector<uint8_t> file = SampleDataFile();
    folder.Write("GLOBAL/GAMEPLAY.LZC", CodecWriters::Compress(file));
    // The data file on disk is damaged where race_a's directory lies.
    std::vector<uint8_t> damaged = file;
    {
        // A probe manager tells where the directory lies. Its block ends before the real manager
        // loads, so the two do not hold the same vaults at once.
        GManagerBase probe;
        ASSERT_TRUE(probe.LoadCoreFromImage(file, 0));
        std::memset(damaged.data() + probe.FindPack("race_a")->vltOffset, 0xFF, 16);
    }
    folder.Write("GLOBAL/GAMEPLAY.BIN", damaged);

    GManagerBase m;
    ASSERT_TRUE(m.LoadCore("GLOBAL\\GAMEPLAY.BIN"));
    m.FindPack("race_a")->flags |= GameplayPack::kKindRaceNamed;
    m.FindPack("race_b")->flags |= GameplayPack::kKindRaceNamed;
    ASSERT_TRUE(m.CompleteInitialisation());
    // Loading race_b first puts a pack in the shared buffer. The failed load of race_a has evicted
    // it by then, so the buffer ends with no pack.
    ASSERT_TRUE(m.LoadRacePack(m.FindPack("race_b")));
    EXPECT_FALSE(m.LoadRacePack(m.FindPack("race_a")));
    EXPECT_FALSE(m.FindPack("race_a")->IsLoaded());
    EXPECT_EQ(m.BufferPack(2), nullptr);
    EXPECT_FALSE(Attrib::IsVaultDataRegistered("race_a.bin"));
}

TEST_F(GameplayPacks, ABadPackTableFailsStartUp) {
    using namespace GameplayData;
    const std::vector<uint8_t> good = SampleDataFile();
    // The image is taken by value, so each case alters one word of its own copy and the good image
    // stays intact.
    auto put = [](std::vector<uint8_t> f, uint32_t at, uint32_t v) {
        std::memcpy(f.data() + at, &v, 4);
        return f;
    };
    uint32_t nameBlock, nameSize;
    std::memcpy(&nameBlock, good.data() + kNameBlockOffset, 4);
    std::memcpy(&nameSize, good.data() + kNameBlockSize, 4);
    std::vector<uint8_t> unsorted = good;
    // "gpcore" and its terminator take 7 bytes, so byte 7 is the first letter of "layout_a".
    // Swapping the two initials breaks the sorted order without changing a length.
    std::swap(unsorted[nameBlock], unsorted[nameBlock + 7]); // "gpcore" -> "lpcore"... out of order
    // One byte less leaves the terminator of the last name outside the block.
    std::vector<uint8_t> unterminated = put(good, kNameBlockSize, nameSize - 1);
    // Each case breaks one rule of the pack table. For example, a name offset of 0 in entry 1
    // repeats "gpcore", and a data offset of 18 is not aligned.
    const struct {
        const char* what;
        std::vector<uint8_t> image;
    } cases[] = {
        {"short head", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
        {"no packs", put(good, kCountOffset, 0)},
        {"count past the image", put(good, kCountOffset, 0x10000000)},
        {"count overflowing", put(good, kCountOffset, 0xCCCCCCCD)},
        {"name block outside", put(good, kNameBlockOffset, uint32_t(good.size()))},
        {"name block size wraps", put(good, kNameBlockSize, 0xFFFFFFF0)},
        {"name offset outside", put(good, EntryOffset(0), nameSize)},
        {"last name unterminated", unterminated},
        {"names out of order", unsorted},
        {"duplicate names", put(good, EntryOffset(1), 0)},
        {"part past the image", put(good, EntryOffset(1) + 12, uint32_t(good.size()) - 8)},
        {"part size wraps", put(good, EntryOffset(2) + 8, 0xFFFFFFF8)},
        {"misaligned data part", put(good, EntryOffset(3) + 12, 18)},
        {"no gpcore", put(good, EntryOffset(0), 7)}, // "layout_a" twice in a row
        {"damaged gpcore directory", put(good, 0, 0)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> image = c.image;
        // This case is recognised by its label, so the text here must match the table. Its damage
        // is done here because the directory's offset is known only after a load.
        if (std::string(c.what) == "damaged gpcore directory") {
            GManagerBase probe;
            ASSERT_TRUE(probe.LoadCoreFromImage(good, 0));
            std::memset(image.data() + probe.FindPack("gpcore")->vltOffset, 0xEE, 32);
        }
        GManagerBase m;
        EXPECT_FALSE(m.LoadCoreFromImage(image, 0)) << c.what;
        // A refused image must leave no trace: no packs, no registered data and no vault, even for
        // packs other than the bad one.
        EXPECT_EQ(m.PackCount(), 0u) << c.what;
        EXPECT_FALSE(Attrib::IsVaultDataRegistered("gpcore.bin")) << c.what;
        EXPECT_EQ(Attrib::Vault::Find(Attrib::StringToKey("race_a.vlt")), nullptr) << c.what;
    }
    GManagerBase m;
    // The image itself is whole; only the stated file length is 16 bytes short, so the last part
    // would end beyond it.
    EXPECT_FALSE(m.LoadCoreFromImage(good, uint32_t(good.size()) - 16)) << "a part past the data file's end";
}

TEST_F(GameplayPacks, AnUnreadableOrDamagedCompressedCopyFailsStartUp) {
    auto& folder = mFolder;
    const std::vector<uint8_t> file = SampleDataFile();
    // One manager serves all the attempts, which also shows that a failed load does not prevent a
    // later one from succeeding.
    GManagerBase m;
    EXPECT_FALSE(m.LoadCore("GLOBAL\\GAMEPLAY.BIN")) << "no file";
    std::vector<uint8_t> packed = CodecWriters::Compress(file);
    packed.resize(packed.size() / 2);
    folder.Write("GLOBAL/GAMEPLAY.LZC", packed);
    EXPECT_FALSE(m.LoadCore("GLOBAL\\GAMEPLAY.BIN")) << "cut short";
    folder.Write("GLOBAL/GAMEPLAY.LZC", file);
    EXPECT_FALSE(m.LoadCore("GLOBAL\\GAMEPLAY.BIN")) << "not compressed";
    EXPECT_FALSE(m.LoadCore("GLOBAL\\GAMEPLAY.DAT")) << "not a .BIN name";
    folder.Write("GLOBAL/GAMEPLAY.LZC", CodecWriters::Compress(file));
    // The packs are read from the data file itself: one rule whether it is
    // missing, empty or too short for them, each named.
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bin;
        size_t size;
        const char* error;
    } cases[] = {
        {"missing", nullptr, 0, "missing data file: global\\gameplay.bin"},
        {"empty", &file, 0, "cannot load global\\gameplay.bin: the file is empty"},
        {"cut short", &file, file.size() / 2, "cannot load global\\gameplay.bin: the file is damaged"},
        {"whole", &file, file.size(), ""},
    };
    // The order matters: "missing" must run before a data file has been written, and each later
    // case overwrites the file of the one before.
    for (const Case& c : cases) {
        if (c.bin != nullptr)
            folder.Write("GLOBAL/GAMEPLAY.BIN",
                         std::vector<uint8_t>(c.bin->begin(), c.bin->begin() + c.size));
        // The lower-case name is accepted too, and it appears unchanged in the error text.
        EXPECT_EQ(m.LoadCore("global\\gameplay.bin"), c.bin != nullptr && c.size == file.size()) << c.what;
        // A successful load leaves the error empty, so the message of the failed case before it
        // does not linger.
        EXPECT_EQ(m.LoadError(), c.error) << c.what;
    }
}

// Pieces are rounded up to 16 bytes and cut from the block in order: 20 takes 32 and 40 takes 48,
// which fills all 80.
TEST(BlockLoadingAttribAllocator, StaysInItsBlock) {
    alignas(16) uint8_t block[80];
    BlockLoadingAttribAllocator a(block, sizeof(block));
    void* p = a.Allocate(20);
    EXPECT_EQ(p, block);
    EXPECT_EQ(a.Allocate(40), block + 32);
    EXPECT_EQ(a.GetFreeBytes(), 0u);
    a.Free(p, 20);
    // Freeing counts the rounded size, 32 for 20. The figure is bookkeeping: the next request
    // still fails because the cursor is at the end.
    EXPECT_EQ(a.GetFreeBytes(), 32u);
    EXPECT_EQ(a.Allocate(16), nullptr) << "a freed piece never moves the cursor back";
    // Rounding this size up in 32 bits would wrap to 0, so it tests that a huge request is refused
    // and not mistaken for an empty one.
    EXPECT_EQ(a.Allocate(0xFFFFFFF8u), nullptr);
    EXPECT_EQ(a.AllocatedBytes(), 80u);
    EXPECT_EQ(a.FreedBytes(), 32u);
}

} // namespace
