/*
 * Checks the career part of the data layer by writing a career record, either directly or through
 * numbered ids, and then comparing what the ids, the command objects and the record answer. Each
 * test starts on a newly created record. Entering a hub through the career data comes before many
 * of the steps, because the hub decides whether markers, repair costs and damage levels answer at
 * all and where they are kept. Commands are built with their inputs, run with Execute, and then
 * read through their public fields. Statistics sent out by commands end up in a recording double.
 */
#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALHub.h"
#include "frontend/dal/tests/DALCareerData.h"
#include "frontend/dal/tests/DALWorld.h"
#include "game/events/Events.h"
#include "game/main/StartupOptions.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace DALTest;
using namespace DALCareerCommands;

// Keeps added and set statistics in separate lists in call order, so a test can compare a whole
// sequence and notice an extra call as well as a wanted one.
class RecordingStatistics final : public DALCareerStatistics {
public:
    void AddStat(int id, float value) override { added.push_back({id, value}); }
    void SetStat(int id, float value) override { set.push_back({id, value}); }
    void Submit() override { ++submits; }
    std::vector<std::pair<int, float>> added, set;
    int submits = 0;
};

// The record pointer is valid only between SetUp and TearDown. Tests change the record in place,
// so nothing may keep it longer.
class Career : public World {
protected:
    void SetUp() override {
        World::SetUp();
        // A record left by earlier code is dropped first, so the test does not inherit its cash,
        // flags or maps.
        DestroyFECareer();
        record = CreateFECareer();
        DALHub::ResetWords();
    }
    void TearDown() override {
        DestroyFECareer();
        // The achievements test switches on a global startup word, which must not reach the tests
        // after it.
        ResetStartupOptions();
        World::TearDown();
    }
    // A car of the career table (kind 0, mode 0, player 0) with a value.
    void CareerCar(int32_t handle, int32_t value) {
        // The handle and the value must sit at the same indices, since together they describe one
        // car.
        record->mTables[0].mHandles[0][0] = handle;
        record->mTables[0].mValues[0][0] = value;
    }
    CareerData data;
    FECareer* record = nullptr;
    RecordingStatistics statistics;
    // Declared after the double it refers to. Members are destroyed in reverse order, so the
    // installation ends while the double still exists.
    DALCareerStatisticsService::Scoped statisticsInstalled{statistics};
};

TEST_F(Career, RepairCostsFollowTheDamageBands) {
    data.Enter(kCareerHubA); // a career hub that is no challenge
    CareerCar(7, 10000);
    // The car is worth 10000, so the costs read as shares of its value: 1 percent at damage 1.0, 2
    // percent at 1.5, 6 percent at 2.5 and a flat 30 percent from 3.0. A straight line from 100 to
    // 200 would give 146 at 1.23; the expected 140 pins the rounding down to a coarser step.
    const struct {
        float damage;
        int32_t cost;
    } cases[] = {{0.99f, 0}, {1.0f, 100}, {1.23f, 140}, {1.5f, 200}, {2.5f, 600}, {3.0f, 3000}, {4.0f, 3000}};
    for (const auto& c : cases) {
        GetCarRepairCost cost(7, c.damage, 0);
        ASSERT_TRUE(cost.Execute());
        EXPECT_EQ(cost.mCost, c.cost) << c.damage;
    }
    // A car the table does not hold, the other entry, a challenge hub and a
    // hub of another kind cost nothing.
    GetCarRepairCost unknown(8, 2.5f, 0), otherEntry(7, 2.5f, 1);
    unknown.Execute();
    otherEntry.Execute();
    EXPECT_EQ(unknown.mCost + otherEntry.mCost, 0);
    data.Enter(kLevelHub);
    GetCarRepairCost levels(7, 2.5f, 0);
    levels.Execute();
    EXPECT_EQ(levels.mCost, 0);
}

TEST_F(Career, IdsReadAndWriteTheRecord) {
    // The 16-bit slider stands for -1 to 1, so its lowest value reads as -1. Writing 2.0 is
    // clamped to the top, 32767, and still succeeds.
    record->mSlider = -32768;
    EXPECT_EQ(Float(6000), -1.0f);
    EXPECT_TRUE(Dal().SetFloat(6000, 2.0f, -1, -1, -1));
    EXPECT_EQ(record->mSlider, 32767);
    // NaN fails every ordered comparison, so a plain clamp can let it through, and converting it
    // to an integer is undefined. The write has to refuse it.
    EXPECT_FALSE(Dal().SetFloat(6000, std::nanf(""), -1, -1, -1));

    record->mCash = 1000;
    struct Garage final : DALScreens {
        int32_t PendingPurchasesTotal() override { return 250; }
        void EnterHubMapCarSelect(int, int) override {}
        bool IsInStateOfType(int) override { return false; }
    } garage;
    DALScreensService::Scoped garageInstalled(garage);
    // Reading gives the cash less the pending purchases, 1000 - 250 = 750, while adding works on
    // the stored cash, 1000 + 50 = 1050. Reading a value and writing it back would therefore lose
    // the pending amount.
    EXPECT_EQ(Int(6005), 750);
    EXPECT_TRUE(Dal().AddInt(6005, 50, -1, -1, -1));
    EXPECT_EQ(record->mCash, 1050);

    EXPECT_FALSE(Dal().SetInt(6007, 0, -1, -1, -1)) << "0 is not handled";
    EXPECT_TRUE(Dal().SetInt(6007, 5, -1, -1, -1));
    EXPECT_TRUE(Dal().SetInt(6032, 1, -1, -1, -1));
    // Both writes share one flags word, as bits 0 and 7. The 5 written above leaves bit 2 clear,
    // so it counts only as a yes and is not stored as a number.
    EXPECT_EQ(record->mFlags, 1u | 1u << 7);
    EXPECT_EQ(Int(6032), 1);
    EXPECT_EQ(Int(6031), 0);

    EXPECT_TRUE(Dal().SetInt(6013, 0x5, -1, -1, -1));
    // The index argument of the read is a mask: 5 & 4 gives 4.
    EXPECT_EQ(Int(6013, 0x4), 4);
    EXPECT_TRUE(Dal().AddInt(6014, 9, -1, -1, -1)) << "any add counts one";
    EXPECT_EQ(Int(6014), 1);

    // Here the value written is the number of the bit to set, so 100 sets bit 100 and leaves 101
    // clear.
    EXPECT_TRUE(Dal().SetInt(6019, 100, -1, -1, -1));
    EXPECT_EQ(Int(6019, 100), 1);
    EXPECT_EQ(Int(6019, 101), 0);
    // Starts at 7 so that the check below can show that refused reads leave the caller's variable
    // alone.
    int v = 7;
    EXPECT_FALSE(Dal().GetInt(6019, &v, FECareer::kBitArrayBytes * 8, -1, -1));
    EXPECT_FALSE(Dal().SetInt(6019, -1, -1, -1, -1));
    EXPECT_FALSE(Dal().GetInt(6002, &v, 2, -1, -1)) << "players are 0 and 1";
    EXPECT_EQ(v, 7);

    // The stored text answers only in a race and for a buffer of 64.
    EXPECT_TRUE(Dal().SetString(6052, "note", 0, -1, -1, -1));
    char text[64];
    // The buffer has the required size, so it is the lack of a race that makes this fail.
    EXPECT_FALSE(Dal().GetString(6052, text, sizeof(text), -1, -1, -1));
}

TEST_F(Career, MarkersCountTheOwnedListInCareerHubs) {
    FEMarkerManager& markers = *GetFEMarkerManager();
    data.Enter(kCareerHubA);
    EXPECT_FALSE(Dal().AddInt(6017, -1, -1, -1, -1)) << "no repair marker to use";
    EXPECT_FALSE(Dal().SetInt(6017, 3, -1, -1, -1)) << "not in a career hub";
    markers.AddMarker(kRepairMarker);
    markers.AddMarker(kTotalRepairMarker);
    markers.AddMarker(kRepairMarker);
    EXPECT_EQ(Int(6017), 2);
    EXPECT_EQ(Int(6018), 1);
    EXPECT_FALSE(Dal().AddInt(6017, 2, -1, -1, -1)) << "only -1 in a career hub";
    EXPECT_TRUE(Dal().AddInt(6017, -1, -1, -1, -1));
    // The list was repair, total repair, repair. Using one marker takes the later repair entry,
    // and the rest keep their order.
    EXPECT_EQ(markers.Owned(), (std::vector<int32_t>{kRepairMarker, kTotalRepairMarker}));
    // Markers from a save: a list longer than the owned list may be is
    // refused and changes nothing; type 0 is dropped.
    const std::vector<int32_t> loaded(FEMarkerManager::kMaxOwned + 1, kRepairMarker);
    EXPECT_FALSE(markers.Restore(loaded.data(), uint32_t(loaded.size()), nullptr));
    EXPECT_EQ(markers.Owned().size(), 2u);
    const int32_t saved[3] = {kRepairMarker, 0, kTotalRepairMarker};
    ASSERT_TRUE(markers.Restore(saved, 3, nullptr));
    EXPECT_EQ(markers.Owned(), (std::vector<int32_t>{kRepairMarker, kTotalRepairMarker}));
    // Elsewhere the record's words count, per player.
    data.Enter(kLevelHub);
    EXPECT_TRUE(Dal().SetInt(6018, 4, 1, -1, -1));
    EXPECT_TRUE(Dal().AddInt(6018, -1, 1, -1, -1));
    EXPECT_EQ(Int(6018, 1), 3);
    EXPECT_EQ(Int(6018, 0), 0);

    // The first-day flow adds three of each while fewer than 25 are owned.
    for (int i = 0; i < 23; ++i)
        markers.AddMarker(kTotalRepairMarker);
    DDayFlowDone done;
    done.Execute();
    EXPECT_EQ(markers.CountMarkersOfType(kRepairMarker), 4);
    EXPECT_EQ(markers.CountMarkersOfType(kTotalRepairMarker), 25);
    EXPECT_EQ(record->mCarSelectPassed, 1);
    EXPECT_EQ(GetFEStats()->mCareer[12], 1.0f);

    // Leaving the car select of a career hub grants its markers.
    data.Enter(kCareerHubA);
    ExitForwardFromCarSelect exit;
    exit.Execute();
    // Two repair markers are granted, from 4 to 6, while the total repair markers stay at 25.
    EXPECT_EQ(markers.CountMarkersOfType(kRepairMarker), 6);
    EXPECT_EQ(markers.CountMarkersOfType(kTotalRepairMarker), 25);
}

TEST_F(Career, DamageMapsHoldLevelsOutsideCareerHubs) {
    EXPECT_FALSE(Dal().SetInt(6021, 2, 5, 0, -1)) << "no hub outside the front end";
    data.Enter(kLevelHub);
    int level = -1;
    // The read itself adds car 5 to player 0's map, so even asking about a car can use up an
    // entry.
    EXPECT_TRUE(Dal().GetInt(6021, &level, 5, 0, -1));
    EXPECT_EQ(level, 0) << "an absent car joins the map with level 0";
    EXPECT_TRUE(Dal().SetInt(6021, 2, 5, 0, -1));
    EXPECT_EQ(Int(6021, 5, 0), 2);
    EXPECT_EQ(Float(6024, 5), 2.0f) << "b = -1 reads player 0";
    // The float id writes the same level as the int id: 3.4 is stored as the whole level 3, here
    // for player 1.
    EXPECT_TRUE(Dal().SetFloat(6024, 3.4f, 5, 1, -1));
    EXPECT_EQ(Int(6021, 5, 1), 3);
    EXPECT_FALSE(Dal().SetInt(6021, 4, 5, 0, -1)) << "levels are 0-3";
    EXPECT_FALSE(Dal().SetInt(6021, 1, 5, 2, -1)) << "players are 0 and 1";
    // With car 5 these four cars make five entries, which fills player 0's map. A sixth car is
    // then refused for reading too, because a read would have to add it.
    for (int32_t car = 10; car < 14; ++car)
        EXPECT_TRUE(Dal().SetInt(6021, 1, car, 0, -1));
    EXPECT_FALSE(Dal().SetInt(6021, 1, 99, 0, -1)) << "the map is full";
    EXPECT_FALSE(Dal().GetInt(6021, &level, 99, 0, -1));
    // A damaged map from a save is refused by the record's check and by
    // every read.
    record->mDamageMaps[1].mCount = 9;
    EXPECT_FALSE(FECareer::Check(*record));
    EXPECT_FALSE(Dal().GetInt(6021, &level, 5, 1, -1));
    // The count is valid again, so this refusal comes from the level 7 alone, outside 0 to 3.
    // Count and levels are checked separately.
    record->mDamageMaps[1].mCount = 1;
    record->mDamageMaps[1].mLevels[0] = 7;
    EXPECT_FALSE(FECareer::Check(*record));
    record->mDamageMaps[1].Clear();
    EXPECT_TRUE(FECareer::Check(*record));
    EXPECT_EQ(DamageLevelOf(0.99f), 0);
    EXPECT_EQ(DamageLevelOf(2.0f), 2);
    EXPECT_EQ(DamageOfLevel(3), 3.0f);
}

TEST_F(Career, ProgressionCountsDominatedHubsAndIsClamped) {
    CalcCareerProgression none;
    none.Execute();
    EXPECT_EQ(none.mPercent, 0.0f) << "nothing dominated";
    for (int i = 0; i < data.game->GetHubCount(); ++i)
        data.MarkHub(data.game->GetHubByIndex(i)->GetCollectionKey(), 0x8);
    CalcCareerProgression all;
    all.Execute();
    EXPECT_EQ(all.mPercent, 100.0f) << "3 x 7 + 85 + 5 is clamped";
    EXPECT_EQ(all.mTierBytes[4], 3) << "the showdown tier's three hubs, no elite tier";
    EXPECT_EQ(Float(6011), 100.0f);

    // With only the start tier's hubs dominated, only their organisations
    // and the start tier count.
    data.career->ResetCareerHubEntries();
    for (uint32_t key : {kFirstChallenge, kCareerHubA})
        data.MarkHub(key, 0x8);
    CalcCareerProgression some;
    some.Execute();
    EXPECT_EQ(some.mPercent, 2.0f);
}

TEST_F(Career, QuittingAHubGivesItsReason) {
    // Reasons 29 and 30 need both the runtime flag 0x40 and the right hub. The king hub without
    // the flag and a level hub with it both fall back to 25.
    struct Case {
        uint32_t hub;
        uint32_t runtime;
        int reason;
    } cases[] = {{kShowdown1, 0x40, 29}, {kKingHub, 0x40, 30}, {kKingHub, 0, 25}, {kLevelHub, 0x40, 25}};
    for (const Case& c : cases) {
        data.SetRuntimeFlags(c.hub, c.runtime);
        data.Enter(c.hub);
        CareerHubQuitToFE quit;
        EXPECT_TRUE(quit.Execute());
        EXPECT_EQ(quit.mReason, c.reason) << std::hex << c.hub;
        ASSERT_NE(quit.mEvent, nullptr);
        EXPECT_EQ(static_cast<EQuitToFE*>(quit.mEvent)->mCause, c.reason);
    }
    // Four quits add statistic 202 just once. The submit count is a lower bound, so a quit may
    // submit more than once.
    EXPECT_EQ(statistics.added, (std::vector<std::pair<int, float>>{{202, 1.0f}}));
    EXPECT_GE(statistics.submits, 4);
    data.Enter(0);
    CareerHubQuitToFE noHub;
    noHub.Execute();
    EXPECT_EQ(noHub.mReason, 25);
}

TEST_F(Career, AchievementsFollowUnlockedTiersAndDomination) {
    data.career->FindTierEntry(kSecondTier)->flags |= 0x2;
    CareerHubQuitToFEAchievments none;
    none.Execute();
    EXPECT_EQ(statistics.set, (std::vector<std::pair<int, float>>{{192, 1.0f}}));
    // Clears the first run's entry so that the count of 8 below belongs to the second run alone.
    statistics.set.clear();
    TheStartupWords.unlockAll = true;
    for (int i = 0; i < data.game->GetHubCount(); ++i)
        data.MarkHub(data.game->GetHubByIndex(i)->GetCollectionKey(), 0x8);
    CareerHubQuitToFEAchievments all;
    all.Execute();
    EXPECT_EQ(statistics.set.size(), 8u);
    EXPECT_EQ(statistics.set.back(), (std::pair<int, float>{200, 1.0f}));
}

TEST_F(Career, RepairsAfterARaceSpendCashAndSendTheCost) {
    Ranking online;
    OnlineRankingRequestsService::Scoped installed(online);
    data.Enter(kCareerHubA);
    record->mCash = 500;
    CareerCar(7, 10000);
    record->mHubCars[0] = 7;
    CarDamageInfoFromRace info(0);
    ASSERT_TRUE(info.Execute());
    EXPECT_EQ(info.mHandle, 7);
    EXPECT_EQ(info.mDamageLevel, 0) << "no opponent: no damage";
    // Without an opponent the command finds no damage, so level and cost are filled in by hand to
    // reach the payment step.
    info.mDamageLevel = 2;
    info.mRepairCost = 600;
    EXPECT_FALSE(info.Repair(CarDamageInfoFromRace::kPayCash)) << "too little cash";
    // The command holds its own copy of the cash, so both are raised together. Paying leaves 800 -
    // 600 = 200 in the record.
    info.mCash = record->mCash = 800;
    EXPECT_TRUE(info.Repair(CarDamageInfoFromRace::kPayCash));
    EXPECT_EQ(record->mCash, 200);
    // One entry in the list also shows that the refused payment sent nothing.
    EXPECT_EQ(online.sent, (std::vector<std::pair<std::string, uint64_t>>{{StatKey(105, nullptr), 4242}}));
    EXPECT_FALSE(info.Repair(CarDamageInfoFromRace::kUseMarker)) << "no repair marker";
}

} // namespace

namespace {

TEST_F(Career, ModeSlotsBankAndHubBytesAnswerOnlyInsideTheirRanges) {
    // The arrays are indexed by mode and then bank, while the getters take variant, bank, mode.
    // Using 3 for the mode and 1 for the bank exposes swapped indices.
    record->mTables[1].mHandles[3][1] = 42;
    record->mTables[1].mShortNames[3][1] = 7;
    record->mTables[1].mLogos[3][1] = 9;
    EXPECT_EQ(record->GetModeSlotValue(1, 1, 3), 42);
    ASSERT_NE(record->GetModeSlotPointer(1, 1, 3), nullptr);
    EXPECT_EQ(*record->GetModeSlotPointer(1, 1, 3), 7u);
    EXPECT_EQ(record->GetModeSlotThird(1, 1, 3), 9u);
    // Each row puts one index outside its range of 2 variants, 2 banks or 5 modes. The answers are
    // then -1, null and 0, so the caller can tell a missing slot from the first two.
    const struct {
        int variant, bank, mode;
    } outside[] = {{2, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, 0, 5}, {0, 0, -1}};
    for (const auto& o : outside) {
        EXPECT_EQ(record->GetModeSlotValue(o.variant, o.bank, o.mode), -1);
        EXPECT_EQ(record->GetModeSlotPointer(o.variant, o.bank, o.mode), nullptr);
        EXPECT_EQ(record->GetModeSlotThird(o.variant, o.bank, o.mode), 0u);
    }
    // The value comes first in this write. The two positions checked below that it did not touch
    // answer 5.
    record->SetBankByte(2, 1, 1);
    EXPECT_EQ(record->GetBankByte(1, 1), 2);
    EXPECT_EQ(record->GetBankByte(2, 1), 5);
    record->SetBankByte(3, 0, 2); // no bank 2: nothing
    EXPECT_EQ(record->GetBankByte(0, 0), 5);
    record->SetHubByte(1, 6);
    // This write does not take: position 2 reads 0, not 8, and position 1 keeps its 6.
    record->SetHubByte(2, 8);
    EXPECT_EQ(record->GetHubByte(1), 6);
    EXPECT_EQ(record->GetHubByte(2), 0);
}

TEST_F(Career, StatisticsAddAndSetOneByTheReadMapping) {
    FEStats& stats = *GetFEStats();
    stats.AddToStat(3, 2.5f);
    stats.AddToStat(3, 1.0f);
    // Statistic 17 lands at index 1 of the profile array, so ids are mapped to a place and are not
    // array indices. An id without a place, such as 15, drops the amount and reads as 0.
    stats.SetStatToOne(17);
    stats.AddToStat(15, 4.0f); // neither a career nor a profile statistic
    EXPECT_FLOAT_EQ(stats.GetStat(3), 3.5f);
    EXPECT_FLOAT_EQ(stats.mProfile[1], 1.0f);
    EXPECT_FLOAT_EQ(stats.GetStat(15), 0.0f);
}

} // namespace
