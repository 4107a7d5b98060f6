// A race day taken into a custom slot brings that slot's node on the
// race-day map up to date (its play mode, name and events); the career map
// and a missing map screen are left alone.
#include "frontend/screens/online/FEOnlineSharing.h"

#include "frontend/dal/tests/DALRaceDayData.h"
#include "frontend/screens/career/FEHubMap.h"
#include "frontend/screens/career/FEMapScreen.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using Gameplay::GHubRecord;

// A logged-in service holding one shared race day of two events.
class OneRaceDay final : public OnlineSharing {
public:
    bool IsLoggedIn() override { return true; }
    bool HasShareClient() override { return true; }
    bool SharedRaceDay(int, GHubRecord& out, char* id, size_t size) override {
        out = record;
        std::snprintf(id, size, "%s", record.GetGUID());
        return true;
    }
    GHubRecord record;
};

class RaceDayTakerMap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.loaded);
        sharing.record.SetRaceName("Sunday");
        sharing.record.SetGUID("00010002000300040005");
        sharing.record.SetTrack(DALTest::kTrackA);
        values.values[19003] = 1; // a save device
        records.images[FEMapScreen::kRaceDayPackage] = screentest::PackageBuilder(FEMapScreen::kRaceDayPackage).Build();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(FEMapScreen::kRaceDayPackage, 0);
        cFEng::Get()->UpdateEngineNow();
    }
    void TearDown() override {
        screen.reset();
        map.reset();
        parent.reset();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
    }
    // The map flow at the entry with one node per custom slot, and its
    // screen.
    void OpenMap(int entry) {
        parent = std::make_unique<flowtest::Parent>();
        map = std::make_unique<FEHubMapStateManager>(parent.get(), entry);
        MapTierEntry tier;
        for (int slot = 0; slot < FEMapHubFlags::kCustomSlots; ++slot) {
            MapHubEntry node;
            node.hub = &data.Slot(slot);
            node.number = FEMapHubFlags::kFirstCustomNumber + slot;
            node.key = 0x100u + uint32_t(slot);
            tier.hubs.push_back(node);
        }
        map->GetTiers().push_back(tier);
        const char* p = FEMapScreen::kRaceDayPackage;
        screen = std::make_unique<FEMapScreen>(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
        screen->LoadTiers(&map->GetTiers(), 0, false);
    }
    // The taker in store mode up to the slot it found, the race day stored
    // there as the save would, then the stored notice's button (24).
    int Take() {
        auto* flow = new FEOnlineDownloadRaceDayStateManager(nullptr, 3, 1);
        parent->PushChild(flow, 0);
        const int slot = flow->TargetSlot();
        EXPECT_GE(slot, 0);
        if (slot < 0) return slot;
        GHubRecord stored = sharing.record;
        stored.SetLoaded(true);
        data.Slot(slot).SetHubRecord(stored);
        flow->SetSubState(24);
        EXPECT_EQ(16, flow->GetSubState());
        return slot;
    }
    const MapHubEntry& Node(int slot) { return map->GetTiers()[0].hubs[size_t(slot)]; }

    DALTest::RaceDayData data;
    OneRaceDay sharing;
    OnlineSharingService::Scoped sharingInstalled{sharing};
    screentest::Values values;
    ScopedScreenDataAccess access{values};
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    std::unique_ptr<flowtest::Parent> parent;
    std::unique_ptr<FEHubMapStateManager> map;
    std::unique_ptr<FEMapScreen> screen;
};

TEST_F(RaceDayTakerMap, TheStoredSlotsNodeShowsTheRaceDayOnTheRaceDayMap) {
    OpenMap(1);
    const int slot = Take();
    ASSERT_GE(slot, 0);
    EXPECT_NE(0u, Node(slot).flags & DALHubCommands::kMapHubPlain) << "a solo race day";
    EXPECT_EQ(data.Slot(slot).GetNameHash(), Node(slot).nameHash);
    EXPECT_EQ(0u, Node(slot == 0 ? 1 : 0).flags) << "other slots untouched";
}

TEST_F(RaceDayTakerMap, TheCareerMapIsLeftAlone) {
    OpenMap(0);
    const int slot = Take();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(0u, Node(slot).flags);
    EXPECT_EQ(0u, Node(slot).nameHash);
}

} // namespace
