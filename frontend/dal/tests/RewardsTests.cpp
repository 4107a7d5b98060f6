// The rewards layer.
#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALRewards.h"
#include "frontend/dal/tests/DALWorld.h"

#include <gtest/gtest.h>

namespace {

using namespace DALTest;

// Gives every test a new career on top of the base world. The base has to be set up first and torn
// down last, since the career is destroyed and created between the two.
class Rewards : public World {
protected:
    void SetUp() override {
        World::SetUp();
        DestroyFECareer();
        career = CreateFECareer();
    }
    void TearDown() override {
        DestroyFECareer();
        World::TearDown();
    }
    FEMarkerManager& Markers() { return *GetFEMarkerManager(); }
    int Owned(int type) { return Markers().CountMarkersOfType(type); }
    FECareer* career = nullptr;
};

TEST_F(Rewards, IdsAnswerCountsOwnershipAndIcons) {
    // Count 3 in list 2 is what id 16000 must return for argument 2. The single marker 16 makes id
    // 16002 answer 1 for type 16 and 0 for type 15.
    Markers().mRewards[2].count = 3;
    Markers().AddMarker(16);
    const struct {
        int id, a;
        bool answered;
        int value;
    } cases[] = {
        {16000, 2, true, 3},
        {16000, 4, false, -1},
        {16001, 0, false, -1},
        {16002, 16, true, 1},
        {16002, 15, true, 0},
        {16003, 12, true, int(StringHash("CASH_ICON"))},
        {16003, 18, true, int(StringHash("MARKER_FREE_PACKAGE"))},
        {16003, 13, false, -1},
    };
    for (const auto& c : cases) {
        // Starts at -1, so the unanswered rows also prove that the output is left untouched.
        int v = -1;
        EXPECT_EQ(Dal().GetInt(c.id, &v, c.a, -1, -1), c.answered) << c.id << " " << c.a;
        EXPECT_EQ(v, c.value) << c.id << " " << c.a;
    }
    float f = 0.0f;
    EXPECT_FALSE(Dal().GetFloat(16000, &f, 0, -1, -1));
    EXPECT_FALSE(Dal().SetInt(16000, 1, 0, -1, -1));
}

TEST_F(Rewards, ListsCopyWithinTheirRoomAndMarkersAreUsedOnce) {
    FEMarkerManager::RewardList& list = Markers().mRewards[1];
    list.count = 9; // a damaged save
    for (int i = 0; i < FEMarkerManager::kRewardEntries; ++i)
        list.entries[i] = {{uint32_t(i), 7u, 8u}};
    DL_RW_GetListOfRewards copy(1);
    ASSERT_TRUE(copy.Execute());
    // The list claims 9 entries but the copy stops at 5, so the last one is entry 4, whose first
    // word is its own index.
    EXPECT_EQ(copy.mCount, 5);
    EXPECT_EQ(copy.mEntries[4][0], 4u);
    EXPECT_EQ(copy.mEntries[4][2], 8u);
    EXPECT_FALSE(DL_RW_GetListOfRewards(4).Execute());

    Markers().AddMarker(15);
    Markers().AddMarker(16);
    EXPECT_FALSE(DL_RW_UtilizePlayerMarker(17).Execute()) << "none owned: nothing changes";
    EXPECT_EQ(Markers().Owned().size(), 2u);
    // Type 15 drops from one to none while marker 16 stays, so using a marker removes only its own
    // type.
    EXPECT_TRUE(DL_RW_UtilizePlayerMarker(15).Execute());
    EXPECT_EQ(Owned(15), 0);
    EXPECT_EQ(Owned(16), 1);
}

} // namespace
