// The presentation controller's reset over the selection sets, and the map
// manager built over the map collections of the gameplay data.
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "core/Hash.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GManager.h"
#include "gameplay/GMapManager.h"
#include "gameplay/GPresentationController.h"
#include "gameplay/GameplayServices.h"
#include "gameplay/GameplayStartup.h"
#include "gameplay/tests/GameplayDataFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace GameplayTest;

// The log that the fakes and hooks below append to, in call order. The test compares it whole, so
// it is cleared before each step, and a missing, extra or misplaced call fails.
std::vector<std::string>& Heard() {
    static std::vector<std::string> heard;
    return heard;
}

// Sits in the registry of selection sets from constructor to destructor, so the scope of an object
// decides which resets reach it. The names are held as pointers and must outlive it, as the string
// literals used here do.
class Groups final : public ISelectionSet {
public:
    Groups(std::vector<const char*> names, uint32_t seenBefore)
        : mNames(std::move(names)), mSeenBefore(seenBefore) {
        Register(this);
    }
    ~Groups() override { Unregister(this); }
    // The cast holds because the consumer passed during a reset is the controller itself; another
    // kind of consumer would break it. The count is logged before this set adds its names, so it
    // shows what earlier sets left.
    void AddSelectionSets(ISelectionConsumer& consumer, bool full) override {
        auto& controller = static_cast<GPresentationController&>(consumer);
        // A seenBefore of 0 skips the lookup. For the race set below, the career set has already
        // added A and B, so the entry reads "part 2 seen".
        Heard().push_back(std::string(full ? "full" : "part") + " " + std::to_string(controller.Count()) +
                          (mSeenBefore && controller.IsSelected(mSeenBefore) ? " seen" : ""));
        for (const char* name : mNames)
            consumer.AddSelection(name);
    }

private:
    std::vector<const char*> mNames;
    uint32_t mSeenBefore;
};

class ResetWorld final : public GameplayWorld {
public:
    void ResetWorldCollision() override { Heard().push_back("collision"); }
    void RebuildRaceRoutes() override { Heard().push_back("routes"); }
};

TEST(PresentationController, GathersEverySetAndResetsTheWorldOnlyWhenFull) {
    EventSys::InitQueues();
    Heard().clear();
    const uint32_t crowd =
        Hermes::SubscribeFunction([](const Hermes::Message&) { Heard().push_back("crowd"); },
                                  Hermes::MNotifyCrowdInit::kKind, Hermes::Ports::kGameplay);
    EResetProps::SetAction([](EResetProps&) { Heard().push_back("props"); });
    ResetWorld world;
    GameplayWorldService::Scoped scope{world};
    {
        // The second set sees the first one's groups, each group once.
        Groups career({"SCENERY_GROUP_A", "SCENERY_GROUP_B"}, 0);
        Groups race({"SCENERY_GROUP_A"}, StringHash("SCENERY_GROUP_B"));
        GPresentationController::Reset(false);
        EventSys::PumpGeneralQueue();
        // Reset(false) still visits the sets and notifies the crowd, but it calls neither hook of
        // the world and no prop reset arrives.
        EXPECT_EQ(Heard(), (std::vector<std::string>{"part 0", "part 2 seen", "crowd"}));
        EXPECT_EQ(GPresentationController::Get().Count(), 0u) << "empty between resets";
        EXPECT_FALSE(GPresentationController::Get().IsSelected(StringHash("SCENERY_GROUP_A")));

        Heard().clear();
        GPresentationController::Reset(true);
        EventSys::PumpGeneralQueue();
        // The crowd and props hear theirs when the queues are pumped.
        EXPECT_EQ(Heard(), (std::vector<std::string>{"full 0", "full 2 seen", "collision", "routes", "crowd",
                                                     "props"}));
    }
    // The selection-set update event resets without the world.
    Heard().clear();
    InstallGameplayEvents();
    EUpdateSelectionSets::Post();
    EventSys::PumpGeneralQueue();
    // Both sets went out of scope above, so no "part" line appears and the crowd notice is the
    // sole trace of the reset.
    EXPECT_EQ(Heard(), std::vector<std::string>{"crowd"});
    // The hooks InstallGameplayEvents set go again.
    EUpdateSelectionSets::SetAction(nullptr);
    // Hooks are static state of the event types, so one left in place would still run in later
    // tests of the same program.
    EChangeState::SetAction(nullptr);
    EUpdateAchievments::SetAction(nullptr);
    EQuitToFE::SetAction(nullptr);
    EGTriggerInternal::SetImmediate(nullptr);
    EReloadGame::SetImmediate(nullptr);
    EResetProps::SetAction(nullptr);
    Hermes::Unsubscribe(crowd);
    EventSys::InitQueues();
}

constexpr uint32_t kMapA = 0x31000001u;
constexpr uint32_t kMapB = 0x31000002u;
constexpr uint32_t kOther = 0x31000003u;

// The map template, a map with two regions, a map without a region list, and
// a collection that is no map.
std::vector<uint8_t> MapDataFile() {
    Attrib::VaultWriter w("gpcore");
    w.AddClass(kGameplayClassKey, sizeof(GameplayLayout));
    w.Define(kGameplayClassKey, GMap::kRegionsAttribute, Attrib::StringToKey("UMath::Vector3"), 12, true);
    w.AddCollection(kGameplayClassKey, GMapManager::kMapTemplate, 0, 0);
    w.AddCollection(kGameplayClassKey, kMapA, GMapManager::kMapTemplate, 0);
    // Elements are 12 bytes, three words: region 0 gets 1, 2, 3 and region 1 gets 4, 5, 6, which
    // is why the test reads 4 and 6 from words 0 and 2 of the second region.
    const uint32_t regions[6] = {1, 2, 3, 4, 5, 6};
    w.SetArray(kGameplayClassKey, kMapA, GMap::kRegionsAttribute, 12, 2, regions);
    w.AddCollection(kGameplayClassKey, kMapB, GMapManager::kMapTemplate, 0);
    // Its parent is 0 rather than the template, and that is what keeps it out of the maps.
    w.AddCollection(kGameplayClassKey, kOther, 0, 0);
    const Attrib::VaultImage image = w.Build();
    return GameplayData::WriteDataFile({{"gpcore", image.mBin, image.mVlt}});
}

TEST(MapManager, AMapForEveryMapCollectionWithItsRegions) {
    {
        // The inner block destroys the map manager and then the gameplay manager before the
        // garbage collection at the end of the test.
        auto manager = std::make_unique<GManager>("GLOBAL\\GAMEPLAY.BIN");
        manager->Initialise();
        const std::vector<uint8_t> file = MapDataFile();
        ASSERT_TRUE(manager->LoadCoreFromImage(file, static_cast<uint32_t>(file.size())));
        // The constructor does the scan, so the core data has to be loaded first.
        GMapManager maps;
        ASSERT_EQ(maps.MapCount(), 2u) << "the template and the other collection are no maps";
        std::vector<uint32_t> keys;
        for (const auto& map : maps.Maps())
            keys.push_back(map->GetCollectionKey());
        EXPECT_EQ(keys, (std::vector<uint32_t>{kMapA, kMapB}));
        const GMap& a = *maps.Maps().front();
        ASSERT_EQ(a.RegionCount(), 2u);
        const GMapRegion& second = a.Region(1);
        EXPECT_EQ(second.map, &a);
        EXPECT_EQ(second.index, 1u);
        EXPECT_EQ(second.zero, 0u);
        EXPECT_EQ(second.element.words[0], 4u);
        EXPECT_EQ(second.element.words[2], 6u);
        EXPECT_EQ(maps.Maps().back()->RegionCount(), 0u);
    }
    Attrib::Database::Get().CollectGarbage();
}

} // namespace
