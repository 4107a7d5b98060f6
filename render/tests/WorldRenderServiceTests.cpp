// The world render service's restart reset (props, dynamic surfaces, world
// objects, the racing flag by the race status, the pending icons, the
// object record), reached from the race restart event and from the world's
// renderer seam; and the debug vehicle-cycling request.
#include "render/world/WorldRenderService.h"

#include "game/events/Events.h"
#include "game/main/Frame.h"
#include "render/handoff/RendererStart.h"
#include "render/world/HotPositions.h"
#include "world/WorldServices.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace render {
namespace {

std::vector<std::string> gCalls;

struct Props final : WorldPropsServices {
    void ResetProps() override { gCalls.push_back("props"); }
    void RefreshAll() override { gCalls.push_back("refresh"); }
};

struct Gameplay final : WorldGameplayServices {
    int state = 0;
    int GetRaceStatusState() override { return state; }
    void MarkPendingOfKind14(uint32_t key) override {
        // The key arrives unsigned; the cast makes 0xFFFFFFFF read "-1", the entry the tests
        // expect.
        gCalls.push_back("icons " + std::to_string(int32_t(key)));
    }
};

// UCOM::Object is the first base, so it is already constructed when IWorldObjectReset receives the
// pointer.
struct Listed : UCOM::Object, IWorldObjectReset {
    Listed() : IWorldObjectReset(this) {}
    void ResetForRestart() override { gCalls.push_back("object"); }
};

struct RestartReset : ::testing::Test {
    void SetUp() override {
        gCalls.clear();
        WorldObjects::Add(&listed);
    }
    // Runs before the fixture's members are destroyed, so the object leaves the list while it
    // still exists.
    void TearDown() override { WorldObjects::Remove(&listed); }
    Props props;
    Gameplay gameplay;
    // Declared after props and gameplay, so the two installers are destroyed before the objects
    // they point to.
    ScopedWorldServices<WorldPropsServices> propsInstalled{&props};
    ScopedWorldServices<WorldGameplayServices> gameplayInstalled{&gameplay};
    Listed listed;
};

TEST_F(RestartReset, ResetsInOrderAndTheRacingFlagFollowsTheRaceStatus) {
    struct Case {
        int state;
        uint32_t flagsBefore;
        uint32_t flagsAfter;
    };
    const Case cases[] = {
        {1, 0x1, 0x1 | WorldState::kRestartRacing}, // racing: set, other bits kept
        {0, 0x1 | WorldState::kRestartRacing, 0x1}, // roaming or no race: cleared
        {2, WorldState::kRestartRacing, 0},
    };
    for (const Case& c : cases) {
        gCalls.clear();
        gameplay.state = c.state;
        // The flags outlive each case. Without this, the 0x1 left by the second case would still
        // be set in the third, which expects 0.
        WorldState::ClearFlags(~0u);
        WorldState::SetFlags(c.flagsBefore);
        // None of the start values equals an expected one, so the 0, -1 and 0 checked below must
        // come from the reset.
        TheWorldObjectRecord() = {4, 77, 9};
        ResetWorldStateForRestart();
        EXPECT_EQ(gCalls, (std::vector<std::string>{"props", "object", "icons -1"})) << c.state;
        EXPECT_EQ(WorldState::GetFlags(), c.flagsAfter) << c.state;
        EXPECT_EQ(TheWorldObjectRecord().count, 0);
        EXPECT_EQ(TheWorldObjectRecord().key, -1);
        EXPECT_EQ(TheWorldObjectRecord().secondCount, 0);
    }
    WorldState::ClearFlags(~0u);
}

TEST_F(RestartReset, TheRestartEventAndTheWorldsSeamBothReset) {
    const ERestartRace::Hook before = ERestartRace::GetAction();
    int earlier = 0;
    static int* sEarlier = &earlier;
    // Set before the install, so its count shows whether the installed action still passes the
    // event on. The lambda captures nothing and reaches the counter through the static pointer.
    ERestartRace::SetAction([](ERestartRace&) { ++*sEarlier; });
    const FrameHook step = SetFrameHook(FrameStep::WorldRenderService, nullptr);
    InstallWorldRenderService();
    InstallWorldRenderService(); // a second install chains nothing twice
    // The install also sets the frame step's hook; the one taken out above goes back.
    SetFrameHook(FrameStep::WorldRenderService, step);
    ERestartRace event;
    // One event after two installs: a doubled chain would show as earlier being 2 or as repeated
    // entries in gCalls.
    ERestartRace::GetAction()(event);
    EXPECT_EQ(earlier, 1) << "the hook installed before still runs";
    EXPECT_EQ(gCalls, (std::vector<std::string>{"props", "object", "icons -1"}));
    ERestartRace::SetAction(before);

    gCalls.clear();
    ServicesForWorld().ResetWorldStateForRestart();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"props", "object", "icons -1"}));
}

TEST(DebugVehicleCycling, TheRequestLoadsTheNextVehicleOnceAndIsCleared) {
    struct Cycling final : DebugVehicleCycling {
        int loads = 0;
        void LoadNextVehicle() override { ++loads; }
    } cycling;
    DebugVehicleCyclingService::Scoped installed(cycling);
    DebugWorld* debug = CreateDebugWorld();
    ASSERT_NE(debug, nullptr);
    RunWorldRenderService();
    EXPECT_EQ(cycling.loads, 0) << "no request";
    debug->cycleVehicle = 1;
    RunWorldRenderService();
    EXPECT_EQ(cycling.loads, 1);
    // The service clears the request itself, which is why the third run leaves the count at 1.
    EXPECT_EQ(debug->cycleVehicle, 0);
    RunWorldRenderService();
    EXPECT_EQ(cycling.loads, 1);
}

} // namespace
} // namespace render
