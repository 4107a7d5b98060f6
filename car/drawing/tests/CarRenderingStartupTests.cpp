// Car rendering installed into the renderer, the render update, the game
// flow and the render-asset commit.
#include "attrib/tests/support/VaultWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "car/CarForVehicles.h"
#include "car/CarTypeDatabase.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderingStartup.h"
#include "car/drawing/DebugVehicleSelection.h"
#include "car/drawing/SceneSway.h"
#include "car/loader/CarLoader.h"
#include "car/tests/support/CarLoadWorld.h"
#include "car/writers/TestCarWriter.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/main/GameMain.h"
#include "game/sim/SimSystem.h"
#include "render/frame/FrameServices.h"
#include "render/lighting/LightingServices.h"
#include "render/world/WorldRenderService.h"
#include "render/world/WorldRenderUpdate.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct RaceFlag : CarFrontEndData {
    int value = 0;
    // Answers for a single id and refuses any other, leaving out untouched. The test changes value
    // before each race to choose the answer.
    bool GetInt(int id, int& out) override {
        if (id != 3035) return false;
        out = value;
        return true;
    }
};

// Everything the installation put in place goes again with the test.
class Installed {
public:
    // The flow is reset before the installation, so the newly installed parts do not start in the
    // middle of a state left by an earlier test.
    Installed() {
        TheGameFlowManager().Reset();
        InstallCarRendering();
    }
    // Takes out each service, hook and action by hand. Whatever InstallCarRendering comes to
    // install needs its line here too, or it stays in place for later tests in the same process.
    // The pool settings are restored as well, because tests write to them.
    ~Installed() {
        render::FrameCarsService::Install(nullptr);
        render::CarRenderUpdatesService::Install(nullptr);
        render::CarRenderRelocationService::Install(nullptr);
        render::LightingCarsService::Install(nullptr);
        render::DebugVehicleCyclingService::Install(nullptr);
        CarEffectsService::Install(nullptr);
        ECommitRenderAssets::SetAction(nullptr);
        SetInitHook(InitStep::CarAndRenderPools, nullptr);
        Sim::SetHook(Sim::HOOK_RENDER_UPDATE, nullptr);
        TheGameFlowManager().Reset();
        TheCarPoolSettings() = CarPoolSettings{};
    }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
};

// Flow requests take effect through Service, so tests call this after each request and before they
// look at the loader. The limit of eight steps ends the loop even if the flow never settles.
void Settle() {
    GameFlowManager& flow = TheGameFlowManager();
    for (int i = 0; i < 8 && !flow.IsSettled(); ++i)
        flow.Service();
}

// Without the part models' pool no drawn car finds a model for any part:
// start-up makes it, after the steps installed at that moment before.
int gEarlierSteps = 0;
TEST(CarRenderingStartup, StartUpMakesThePartModelsPoolAfterTheEarlierSteps) {
    ShutdownCarPartModels(); // whatever an earlier test made
    gEarlierSteps = 0;
    // The count is kept in a namespace-scope variable so that the lambda needs no capture. It
    // returns true, which lets start-up go on to the step that follows.
    SetInitHook(InitStep::CarAndRenderPools, [](GameStartup&) { return ++gEarlierSteps > 0; });
    {
        // Made after the earlier hook is set, because the installation has to find that hook in
        // order to run it first.
        const Installed installed;
        // SetInitHook returns the hook it replaces, so setting null hands over the installed step
        // for a direct call. The pool is still null afterwards: installing alone does not make it.
        const InitHook step = SetInitHook(InitStep::CarAndRenderPools, nullptr);
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(CarPartModelPool(), nullptr);
        GameStartup startup;
        EXPECT_TRUE(step(startup));
        EXPECT_EQ(gEarlierSteps, 1);
        EXPECT_NE(CarPartModelPool(), nullptr);
    }
    ShutdownCarPartModels();
}

TEST(CarRenderingStartup, TheGameFlowSetsTheLoadersModeAndPoolAndReleasesItsCars) {
    CarTest::LoadWorld world;
    ASSERT_TRUE(world.Loaded());
    RaceFlag flag;
    CarFrontEndDataService::Scoped data(flag);
    const Installed installed;
    EXPECT_TRUE(render::FrameCarsService::Installed());
    EXPECT_TRUE(render::CarRenderUpdatesService::Installed());
    EXPECT_TRUE(render::CarRenderRelocationService::Installed());
    // Set after the installation but before the flow moves, as the loader's budget is taken from
    // them on entering a state. They are in kilobytes and the budget in bytes, so 64 becomes
    // 65536.
    TheCarPoolSettings().kilobytes = 64;
    TheCarPoolSettings().raceFlagKilobytes = 32;
    CarLoader& loader = TheCarLoader();

    TheGameFlowManager().LoadFrontEnd();
    Settle();
    EXPECT_EQ(loader.mMode, 0);
    EXPECT_EQ(loader.GetMemoryBudget(), 64 * 1024);
    EXPECT_EQ(CarMemoryForVehicles().GetMemoryBudget(), 64u * 1024u);

    // With the flag at 0 the race gets the ordinary pool of 64 * 1024 bytes; with 1 it gets the
    // race-flag pool of 32 * 1024.
    struct Row {
        int flag;
        int raceFlag, budget;
    } rows[] = {{0, 0, 64 * 1024}, {1, 1, 32 * 1024}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.flag);
        // Has to be set before the race is booted, since it is read on the way in. The second row
        // boots straight from one race into the next, so a changed flag must be picked up there
        // too.
        flag.value = r.flag;
        TheGameFlowManager().BootIntoRace();
        Settle();
        EXPECT_EQ(loader.mMode, 2);
        EXPECT_EQ(loader.mRaceFlag, r.raceFlag);
        EXPECT_EQ(loader.GetMemoryBudget(), r.budget);
    }

    // A car asked for is loaded by the commit of render assets and let go
    // with the track.
    RideInfo ride;
    ride.Init(TestCarWriter::kTestCar, 3, false, nullptr);
    ride.SetStockParts();
    const uint32_t handle = loader.LoadCar(ride);
    // The loader already knows the car at this point, but only the commit below makes it complete.
    ASSERT_NE(loader.FindCar(handle), nullptr);
    ECommitRenderAssets commit;
    ASSERT_NE(ECommitRenderAssets::GetAction(), nullptr);
    // The action is called directly with a commit event of the test's own, so no event needs to be
    // queued and serviced.
    ECommitRenderAssets::GetAction()(commit);
    ASSERT_NE(loader.FindCar(handle), nullptr);
    EXPECT_TRUE(IsCarComplete(*loader.FindCar(handle)));
    TheGameFlowManager().QuitRace();
    Settle();
    EXPECT_EQ(loader.FindCar(handle), nullptr);
}

TEST(CarRenderingStartup, TheCarRenderingUpdateAdvancesTheScenerySway) {
    const Installed installed;
    SceneSway::SetPhase(0);
    // Half a second at 10 degrees a second gives 5. The phase is global, so it is set to 0 before
    // and after.
    render::CarRenderUpdatesService::Get().UpdateCarRendering(0.5f);
    EXPECT_FLOAT_EQ(SceneSway::Phase(), 5.0f) << "10 degrees a second";
    SceneSway::SetPhase(0);
}

TEST(CarRenderingStartup, TheRenderUpdateMakesDrawableCarsBeforeUpdatingTheConnections) {
    // Logs each call with its time step in sixtieths of a second, so a step of 1/60 is written as
    // 1. Comparing the whole list checks the order, the step and that each update runs once.
    struct Log : render::CarRenderUpdates {
        std::vector<std::string> calls;
        void UpdateCarRendering(float dt) override {
            calls.push_back("cars " + std::to_string(int(dt * 60)));
        }
        void UpdateCarRenderConns(float dt) override {
            calls.push_back("connections " + std::to_string(int(dt * 60)));
        }
    } log;
    const render::CarRenderUpdatesService::Scoped installed(log);
    render::WorldRenderUpdate(1.0f / 60.0f);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"cars 1", "connections 1"}));
}

// The lighting's start step makes the car render tables, once, through the
// installed car rendering; no player view follows a car here.
TEST(CarRenderingStartup, TheLightingsStartMakesTheCarRenderTablesOnce) {
    const Installed installed;
    render::LightingCars& cars = render::LightingCarsService::Get();
    cars.StartCarRendering();
    // Called after the lighting has started the tables, this returns the existing table and so
    // gives the test access to it.
    CarRenderTableRecord* table = StartCarRenderTables();
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < kCarRenderTableRecords; ++i)
        ASSERT_EQ(table[i].words[3], 0u) << i;
    // A mark that a rebuild would wipe: fresh records have 0 in this word, so a 9 that survives
    // the second start proves the table was kept. It is set back to 0 below because the table
    // outlives the test.
    table[5].words[3] = 9;
    cars.StartCarRendering();
    EXPECT_EQ(StartCarRenderTables(), table);
    EXPECT_EQ(table[5].words[3], 9u) << "made only once";
    table[5].words[3] = 0;
    float position[3], direction[3];
    EXPECT_FALSE(cars.FollowedCarMatrix(0, position, direction));
    EXPECT_FALSE(cars.FollowedCarMatrix(2, position, direction));
}

} // namespace

// The world render service's cycling request walks the debug selection: the
// pvehicle collections with a layout and the listed byte, each by its
// seventh layout word, wrapping after the last. No player here, so nothing
// is spawned, but the selection moves on.
TEST(CarRenderingStartup, DebugVehicleCyclingWalksTheListedVehiclesAndWraps) {
    Attrib::VaultWriter w("pvehicle");
    // 28 bytes of layout are seven 32-bit words, so the seventh word is at offset 24.
    w.AddClass(Physics::kPVehicleClassKey, 28);
    w.Define(Physics::kPVehicleClassKey, DebugVehicleSelection::kListedKey,
             Attrib::StringToKey("QZ::Reflection::Bool"), 1);
    const uint32_t keys[] = {Attrib::StringToKey("one"), Attrib::StringToKey("hidden"),
                             Attrib::StringToKey("two"), Attrib::StringToKey("empty")};
    // The four collections get 100 to 103 as their seventh word. The one at index 1 has its listed
    // byte at 0 and the one at index 3 has a first layout word of 0, so just 100 and 102 remain in
    // the selection.
    for (int i = 0; i < 4; ++i) {
        w.AddCollection(Physics::kPVehicleClassKey, keys[i]);
        w.SetLayout(Physics::kPVehicleClassKey, keys[i], 0, uint32_t(i == 3 ? 0 : 1));
        w.SetLayout(Physics::kPVehicleClassKey, keys[i], 24, uint32_t(100 + i));
        w.Set(Physics::kPVehicleClassKey, keys[i], DebugVehicleSelection::kListedKey,
              uint8_t(i == 1 ? 0 : 1));
    }
    // Loaded before the first request, because that request makes the selection and collects its
    // vehicles.
    Attrib::Test::LoadedVault vault("pvehicle", w.Build());
    Installed installed;
    render::DebugVehicleCyclingService::Get().LoadNextVehicle();
    DebugVehicleSelection* selection = DebugVehicleSelection::Get();
    ASSERT_NE(selection, nullptr) << "made on the first request";
    EXPECT_EQ(selection->Vehicles(), (std::vector<uint32_t>{100, 102}));
    // The first request lands on index 0. Two more give 1 and then, after the last of two
    // vehicles, 0 again.
    std::vector<int> seen{selection->Current()};
    for (int i = 0; i < 2; ++i) {
        render::DebugVehicleCyclingService::Get().LoadNextVehicle();
        seen.push_back(selection->Current());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 0}));
    EXPECT_FALSE(selection->SelectNext()) << "no local player: nothing spawned";
    // The selection was made on request and is deleted by the test. Its destructor also has to
    // clear the shared pointer, as Get must return null afterwards and not a deleted object.
    delete selection;
    EXPECT_EQ(DebugVehicleSelection::Get(), nullptr);
    EXPECT_FALSE(DebugVehicleSelection::IsPresent());
}
