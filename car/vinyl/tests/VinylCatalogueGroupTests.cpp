/*
 * Checks how the catalogue finds a car's vinyl groups and their entries, and that freeing a shape
 * list gives its pool memory back. The catalogue tests build a small payload from Spec, bind it to
 * the shared VinylCatalogue and query it by car, group and entry number. The catalogue is one
 * instance for all these tests, so a test that binds a payload clears it again before the bytes go
 * away. The shape list test stands apart and compares the pool's free total before and after.
 */
#include "car/vinyl/VinylShapeData.h"
#include "car/writers/VinylWriters.h"
#include "core/MemoryPool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kCarA = 0x100, kCarB = 0x200;
constexpr uint32_t kHoods = 0x10, kStripes = 0x20, kFlames = 0x30, kNumbers = 0x40;

// Car A: groups hoods (records 0-1) and stripes (record 2) in table B,
// flames (with a "none" entry) and numbers in table E. Car B: stripes only
// (record 3).
VinylWriters::CatalogueSpec Spec() {
    VinylWriters::CatalogueSpec spec;
    spec.cars = {{kCarA, 0, 2, 0, 2, 1.0f, 1.0f}, {kCarB, 2, 3, 2, 2, 2.0f, 1.0f}};
    // Stripes is listed once for each car, so a search that ignored the car's range could answer
    // car B with record 2 instead of 3.
    spec.groups = {{kHoods, 0, 2}, {kStripes, 2, 3}, {kStripes, 3, 4}};
    spec.records = {{11, {1, 2, 3, 4, 5}},
                    {12, {6, 7, 8, 9, 10}},
                    {13, {11, 12, 13, 14, 15}},
                    {14, {16, 17, 18, 19, 20}}};
    // Flames takes pairs 0 and 1, numbers pair 2. A pair names its record by id, not by position,
    // so flames lists id 13 before id 12.
    spec.groupsB = {{kFlames, 0, 2, 0x77, 0}, {kNumbers, 2, 3, 0, 0}};
    spec.pairs = {{13, 500}, {12, 501}, {14, 502}};
    return spec;
}

struct CatalogueGroups : ::testing::Test {
    void SetUp() override {
        bytes = VinylWriters::CataloguePayload(Spec());
        ASSERT_TRUE(VinylCatalogue::Get().Bind(bytes.data(), uint32_t(bytes.size())));
    }
    void TearDown() override { VinylCatalogue::Get().Clear(); }
    VinylWriters::Bytes bytes;
};

TEST_F(CatalogueGroups, GroupsAndCountsPerCar) {
    VinylCatalogue& c = VinylCatalogue::Get();
    const VinylCatalogue::Group* hoods = c.GetGroup(kCarA, kHoods);
    ASSERT_NE(hoods, nullptr);
    EXPECT_EQ(hoods->first, 0u);
    EXPECT_EQ(c.GetGroup(kCarA, kHoods), hoods) << "the same answer through the cache";
    EXPECT_EQ(c.GetGroup(kCarB, kStripes)->first, 3u) << "each car searches its own range";
    EXPECT_EQ(c.GetGroup(kCarB, kHoods), nullptr);
    EXPECT_EQ(c.GetGroup(0x999, kHoods), nullptr);
    EXPECT_EQ(c.GetCount(kCarA, kHoods), 2);
    EXPECT_EQ(c.GetCount(kCarA, kFlames), 0);
    EXPECT_NE(c.GetGroupB(kCarA, kNumbers), nullptr);
    EXPECT_EQ(c.GetGroupB(kCarB, kNumbers), nullptr);
}

TEST_F(CatalogueGroups, EntriesOfBothLists) {
    VinylCatalogue& c = VinylCatalogue::Get();
    uint32_t id = 0, value = 0, words[5] = {};
    ASSERT_TRUE(c.GetEntry(kCarA, kHoods, 1, &id, words));
    EXPECT_EQ(id, 12u);
    EXPECT_EQ(words[4], 10u);
    EXPECT_FALSE(c.GetEntry(kCarA, kHoods, 2, &id, words)) << "past the group";
    EXPECT_FALSE(c.GetEntry(kCarA, kFlames, 0, &id, words)) << "not a first-list group";

    struct Case {
        uint32_t group;
        int n;
        bool found;
        uint32_t id, value, word0, word2;
    };
    // The "none" entry takes number 0 and moves the pairs up by one: number 1 is pair 0, and
    // number 3 is past the end. Its word 2 is the bit pattern of 1.0f.
    const Case cases[] = {
        {kFlames, 0, true, 0, 0x77, 0, 0x3F800000u}, // the "none" entry
        {kFlames, 1, true, 13, 500, 11, 13},
        {kFlames, 2, true, 12, 501, 6, 8},
        {kFlames, 3, false, 0, 0, 0, 0},
        {kNumbers, 0, false, 0, 0, 0, 0}, // record 14 is car B's, not car A's
        {kHoods, 0, false, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        // Neither output is ever expected to be 0xFFFF, so a call that succeeds without writing
        // them fails the comparisons below.
        id = value = 0xFFFF;
        const bool found = c.GetEntryB(kCarA, k.group, k.n, &id, &value, words);
        EXPECT_EQ(found, k.found) << k.group << " " << k.n;
        if (!found || !k.found) continue;
        EXPECT_EQ(id, k.id);
        EXPECT_EQ(value, k.value);
        EXPECT_EQ(words[0], k.word0);
        EXPECT_EQ(words[2], k.word2);
    }
}

TEST(CatalogueGroupRanges, GroupRangesPastTheirTablesAreNeverRead) {
    VinylWriters::CatalogueSpec spec = Spec();
    spec.groups[0].last = 900;  // past table C
    spec.groupsB[0].last = 900; // past table F
    // With no extra first entry the numbers match the pairs, making 3 the first past the table's
    // end.
    spec.groupsB[0].hasNone = 0;
    VinylWriters::Bytes bytes = VinylWriters::CataloguePayload(spec);
    VinylCatalogue& c = VinylCatalogue::Get();
    ASSERT_TRUE(c.Bind(bytes.data(), uint32_t(bytes.size())));
    uint32_t id = 0, value = 0, words[5] = {};
    // The range 0 to 900 is cut to the four records, so number 3 still answers and number 4 does
    // not.
    EXPECT_TRUE(c.GetEntry(kCarA, kHoods, 3, &id, words));
    EXPECT_EQ(id, 14u);
    EXPECT_FALSE(c.GetEntry(kCarA, kHoods, 4, &id, words));
    EXPECT_FALSE(c.GetEntry(kCarA, kHoods, 899, &id, words));
    EXPECT_FALSE(c.GetEntryB(kCarA, kFlames, 3, &id, &value, words));
    EXPECT_FALSE(c.GetEntryB(kCarA, kFlames, -1, &id, &value, words));
    c.Clear();
}

} // namespace

TEST(VinylShapeLists, FreeingReturnsEveryRecordBufferAndTheList) {
    const int before = GetPoolTotalFree(0);
    auto* list = static_cast<VinylShapeList*>(PoolMalloc(sizeof(VinylShapeList), 0));
    ASSERT_NE(list, nullptr);
    list->head = nullptr;
    for (int i = 0; i < 3; ++i) {
        auto* r = static_cast<VinylShapeListRecord*>(PoolMalloc(sizeof(VinylShapeListRecord), 0));
        ASSERT_NE(r, nullptr);
        r->first = PoolMalloc(64 + 16 * i, 0);
        r->second = i == 1 ? nullptr : PoolMalloc(200, 0); // a record without its second buffer
        r->next = list->head;
        list->head = r;
    }
    // Without this, the equality below could hold because nothing was taken from the pool.
    EXPECT_LT(GetPoolTotalFree(0), before);
    FreeVinylShapeList(list);
    EXPECT_EQ(GetPoolTotalFree(0), before);
    FreeVinylShapeList(nullptr);
}
