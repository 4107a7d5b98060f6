/*
 * Runs gameplay from start-up to shutdown without a real world or vehicle. GameplayStartupStep
 * loads the data file and makes the managers, InstallGameplay connects them to the game, and
 * Sim::Init starts the gameplay activity, which takes over a pending race, queued activities and
 * the scripts. Many effects arrive through the event queue, so the tests pump it before looking at
 * them. Sim::Shutdown ends the visit while the managers stay for the next one. Queues, ports,
 * services and event hooks are global, so each test has to put back what it installed.
 */
#include "ai/Gps.h"
#include "attrib/Database.h"
#include "attrib/Key.h"
#include "files/bFile.h"
#include "files/tests/support/FileSysTestFolder.h"
#include "files/writers/CodecWriters.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowManager.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/main/GameMain.h"
#include "game/sim/GameplayActivity.h"
#include "game/sim/Scheduler.h"
#include "game/sim/SimClock.h"
#include "game/sim/SimSystem.h"
#include "gameplay/GActivity.h"
#include "gameplay/GManager.h"
#include "gameplay/GOpponentManager.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRaceStatusServices.h"
#include "gameplay/GameplayStartup.h"
#include "gameplay/tests/RaceFixture.h"
#include "world/WorldServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace RaceTest;

// Collects the messages in the order they arrive. It outlives each fixture, so SetUp empties it.
std::vector<std::string> gHeard;

void OnEntering(const Hermes::Message&) {
    gHeard.push_back("entering");
}
void OnTimer(const Hermes::Message& m) {
    // The cast relies on the subscription in SetUp, which ties this handler to the MNotifyTimer
    // kind.
    gHeard.push_back(std::string("timer ") + static_cast<const Hermes::MNotifyTimer&>(m).Name);
}

class GameplayStartup : public ::testing::Test {
protected:
    void SetUp() override {
        bSetDataFolder(mFolder.Folder().c_str());
        const std::vector<uint8_t> file = GameplayData::WriteDataFile({RaceCore()});
        mFolder.Write("GLOBAL/GAMEPLAY.BIN", file);
        // Start-up reads this compressed file, as the error text in the damaged-file test shows.
        // Both files hold the same data.
        mFolder.Write("GLOBAL/GAMEPLAY.LZC", CodecWriters::Compress(file));
        Reset();
        gHeard.clear();
        // Subscribing comes after Reset, because Reset also resets the ports the handlers are
        // attached to.
        Hermes::SubscribeFunction(OnEntering, Hermes::MEnteringGameplay::kKind, Hermes::Ports::kGameplay);
        Hermes::SubscribeFunction(OnTimer, Hermes::MNotifyTimer::kKind, Hermes::Ports::kGameplay);
    }
    void TearDown() override {
        // The simulation is shut down first, while the managers and services its activities use
        // are still there.
        Reset();
        ShutdownGameplay();
        GameplayRaceRuntimeService::Install(nullptr);
        // The installed world is a member of this fixture, so the service must let go of it before
        // the fixture is destroyed.
        GameplayWorldService::Install(nullptr);
        EQuitToFE::SetAction(nullptr);
        Attrib::Database::Get().CollectGarbage();
    }
    static void Reset() {
        Sim::Shutdown();
        // Releasing an activity can be deferred, so the pending releases are carried out here
        // before the scheduler and queues start afresh.
        Sim::FlushDeferredReleases();
        Sim::ResetScheduler();
        EventSys::InitQueues();
        Hermes::ResetPorts();
    }
    GameplayWorld mNoWorld; // nothing streams, no vehicle: the headless game
    xj::core::testing::FileSysTestFolder mFolder;
};

TEST_F(GameplayStartup, AQuickGameOnALoadedRaceRunsGameplayEachStep) {
    GameStartup startup;
    ASSERT_TRUE(GameplayStartupStep(startup)) << startup.error;
    InstallGameplay();
    GameplayWorldService::Install(&mNoWorld);
    GManager* manager = TheGManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(GRaceDatabase::Get(), nullptr);
    EXPECT_EQ(GRaceDatabase::Get()->GetRaceCount(), 3u);
    EXPECT_FALSE(manager->HasHeaderImage()) << "initialisation completed";

    // The quit to the front end chooses the alternate start marker.
    EQuitToFE* quit = EQuitToFE::Post(3, 0);
    ASSERT_NE(quit, nullptr);
    // Posting only queues the event; the flag is checked after the pump has run its action.
    EventSys::PumpGeneralQueue();
    EXPECT_TRUE(manager->GetUseAlternateStartMarker());

    // A reload during a race leaves the race pending; the activity takes it.
    GRaceParameters* race = GRaceDatabase::Get()->FindRace(kRaceA);
    manager->SetPendingRace(race->GetEventIDHash());
    // At sixty steps a second, two steps reach 2/60, short of 2.5/60, and the third reaches 3/60.
    // The half step of margin keeps float rounding from moving the end of the timer to another
    // step.
    manager->SetTimer("step", 2.5f / 60.0f); // fires on the third step
    ASSERT_TRUE(Sim::Init(UCrc32("QuickGame"), Sim::Param{}));
    ASSERT_NE(GameplayActivity::Current(), nullptr);
    EXPECT_TRUE(manager->IsGameplayRunning());
    // The pending race is used up by the start, so its hash goes back to 0 and the race is now
    // found in the database as the event race.
    EXPECT_EQ(manager->GetPendingRace(), 0u);
    GRaceParameters* pending = GRaceDatabase::Get()->GetEventRace();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->GetEventIDHash(), race->GetEventIDHash()) << "a held custom copy of the race";
    EXPECT_EQ(GRaceDatabase::Get()->GetEventPlayMode(), 3);
    EXPECT_FALSE(manager->GetUseAlternateStartMarker()) << "cleared by the start";
    // The cast holds because the event race is the database's custom copy, not the GRaceParameters
    // found above.
    auto* custom = static_cast<GRaceCustom*>(pending);
    ASSERT_NE(custom->GetActivity(), nullptr) << "the pending race's activity is made at the start";
    EXPECT_EQ(GManager::FindActivityByKey(custom->GetActivity()->GetCollectionKey()), custom->GetActivity());

    ASSERT_TRUE(Sim::Start());
    // Three steps are the fewest that let the timer run out. The exact list below also shows that
    // each message came once and in this order.
    Sim::RunFrame(3, Sim::kStepTime, 3 * Sim::kStepTime);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gHeard, (std::vector<std::string>{"entering", "timer step"}))
        << "the activity's task updates the manager once per step";

    Sim::Shutdown();
    EXPECT_FALSE(manager->IsGameplayRunning());
    EXPECT_EQ(GRaceDatabase::Get()->GetEventRace(), nullptr) << "the race is dropped when gameplay stops";
    EXPECT_EQ(GRaceDatabase::Get()->GetCustomRaceCount(), 0u);
}

// Notes whether the race status exists when the scripts start and stop.
struct ScriptRuntimeProbe : GameplayScriptRuntime {
    void Start(uint32_t) override { atStart = GRaceStatus::Get(); }
    void Stop() override { atStop = GRaceStatus::Get(); }
    GRaceStatus* atStart = nullptr;
    GRaceStatus* atStop = nullptr;
};

// The gameplay activity makes the race status before the scripts and the
// start of gameplay (which, with no race pending, sends it roaming) and
// drops it after the scripts stopped; a second visit gets a new one.
TEST_F(GameplayStartup, TheRaceStatusLivesWithTheGameplayActivity) {
    GameStartup startup;
    ASSERT_TRUE(GameplayStartupStep(startup)) << startup.error;
    InstallGameplay();
    GameplayWorldService::Install(&mNoWorld);
    GRaceStatusPeers peers;
    // The guard is declared after the object it installs, so it is destroyed first and the service
    // does not keep a pointer to a dead local. The script probe below follows the same order.
    GameplayPeersService::Scoped peersScope(peers);
    ScriptRuntimeProbe scripts;
    GameplayScriptRuntimeService::Scoped scriptsScope(scripts);

    for (int visit = 0; visit < 2; ++visit) {
        ASSERT_EQ(GRaceStatus::Get(), nullptr);
        ASSERT_TRUE(Sim::Init(UCrc32("QuickGame"), Sim::Param{}));
        // Fetched again on each visit, because the status of the visit before was dropped at
        // Sim::Shutdown.
        GRaceStatus* status = GRaceStatus::Get();
        ASSERT_NE(status, nullptr) << "made with the gameplay activity";
        EXPECT_EQ(scripts.atStart, status) << "the scripts start with it";
        EXPECT_FALSE(status->IsRaceActive()) << "gameplay's start found it and set it roaming";
        ASSERT_TRUE(Sim::Start());
        Sim::RunFrame(2, Sim::kStepTime, 2 * Sim::kStepTime);
        EXPECT_EQ(GRaceStatus::Get(), status) << "it lasts while the activity runs";
        Sim::Shutdown();
        EXPECT_EQ(scripts.atStop, status) << "the scripts stop before it goes";
        EXPECT_EQ(GRaceStatus::Get(), nullptr) << "gone with the activity";
    }
}

TEST_F(GameplayStartup, AReloadInARaceKeepsTheActivitysRace) {
    GameStartup startup;
    ASSERT_TRUE(GameplayStartupStep(startup)) << startup.error;
    InstallGameplayEvents();
    GManager* manager = TheGManager();
    GActivity activity(kRaceA);
    // The query stands in for the game flow's state: 5 does not count as being in a race, 6 does.
    EventSys::SetGameFlowStateQuery([] { return 5; });
    // Constructing the event is enough; it acts at once, without a pump, so the pending race can
    // be checked on the next line.
    EReloadGame outside(&activity);
    EXPECT_EQ(manager->GetPendingRace(), 0u) << "only in a race";
    EventSys::SetGameFlowStateQuery([] { return 6; });
    EReloadGame inside(&activity);
    EXPECT_EQ(manager->GetPendingRace(), GRaceDatabase::Get()->FindRace(kRaceA)->GetEventIDHash());
    EventSys::SetGameFlowStateQuery(nullptr);

    // A state change naming nothing does nothing; nor does an achievements
    // update without a career game.
    ASSERT_NE(EChangeState::Post(0x1234u, 0x5678u), nullptr);
    ASSERT_NE(EUpdateAchievments::GetAction(), nullptr);
    ASSERT_NE(EUpdateAchievments::Post(true), nullptr);
    EventSys::PumpGeneralQueue();
    // The hooks would stay set for later tests. Of the event hooks, TearDown itself clears only
    // the one of EQuitToFE.
    EChangeState::SetAction(nullptr);
    EUpdateAchievments::SetAction(nullptr);
    EGTriggerInternal::SetImmediate(nullptr);
    EReloadGame::SetImmediate(nullptr);
}

TEST_F(GameplayStartup, ARaceStartedFromTheWorldGetsItsActivityThenRunsIt) {
    GameStartup startup;
    ASSERT_TRUE(GameplayStartupStep(startup)) << startup.error;
    GManager* manager = TheGManager();
    GRaceDatabase* db = GRaceDatabase::Get();
    // Starting a plain race takes two calls. This one makes the custom copy and its activity but
    // leaves the activity inactive; the call with the copy activates it.
    manager->StartRace(db->FindRace(kRaceA), false);
    ASSERT_EQ(db->GetCustomRaceCount(), 1u) << "the database supplies a custom copy";
    GRaceCustom* custom = db->GetCustomRace(0);
    GActivity* activity = custom->GetActivity();
    ASSERT_NE(activity, nullptr) << "the first start makes the race's activity";
    EXPECT_FALSE(activity->IsActive());
    manager->StartRace(custom, true);
    EXPECT_EQ(db->GetCustomRaceCount(), 1u) << "an already custom race is used as it is";
    EXPECT_EQ(custom->GetActivity(), activity);
    EXPECT_TRUE(activity->IsActive()) << "the second start resets and activates it";
    manager->StartRace(nullptr, false); // nothing
    // The purge drops the custom copy, so custom and activity must not be used after it.
    db->PurgeCustomRaces();
    EXPECT_EQ(db->GetCustomRaceCount(), 0u);
    EventSys::InitQueues();
}

TEST_F(GameplayStartup, ADataFileThatDoesNotLoadStopsStartUpByName) {
    // Only the compressed file is replaced. The plain one is still good, so the failure shows that
    // start-up does not fall back to it.
    mFolder.Write("GLOBAL/GAMEPLAY.LZC", std::vector<uint8_t>{1, 2, 3});
    GameStartup startup;
    EXPECT_FALSE(GameplayStartupStep(startup));
    EXPECT_EQ(startup.error, "cannot load GLOBAL\\GAMEPLAY.LZC: the file is damaged"); // the file read
    // A failed step leaves no manager behind, and TearDown then runs ShutdownGameplay without one.
    EXPECT_EQ(TheGManager(), nullptr);
}

// Start-up makes the opponent manager; the opponents of a visit go when its
// gameplay activity ends, the manager stays.
TEST_F(GameplayStartup, OpponentsGoWithTheGameplayActivity) {
    GameStartup startup;
    ASSERT_TRUE(GameplayStartupStep(startup)) << startup.error;
    GOpponentManager* opponents = GOpponentManager::Get();
    ASSERT_NE(opponents, nullptr);
    InstallGameplay();
    GameplayWorldService::Install(&mNoWorld);
    ASSERT_TRUE(Sim::Init(UCrc32("QuickGame"), Sim::Param{}));
    opponents->CreateRemoteAIOpponent(0x1234, 1);
    opponents->CreateRemoteHumanOpponent("peer", 2);
    // One opponent of each kind is made, and the count covers both.
    ASSERT_EQ(opponents->CountOpponents(), 2);
    Sim::Shutdown();
    EXPECT_EQ(opponents->CountOpponents(), 0);
    // The same pointer as before the visit: the shutdown empties the manager and does not replace
    // it.
    EXPECT_EQ(GOpponentManager::Get(), opponents);
}

} // namespace

namespace {

TEST(GameplayWorldImpl, ReadsTheGameFlowsTrackAndPlacesOnlyAnExistingVehicle) {
    GameplayWorldImpl world;
    ASSERT_TRUE(TheGameFlowManager().SetPendingTrack("L1RA", 0));
    EXPECT_STREQ(world.GetTrackName(), "L1RA");
    EXPECT_FALSE(world.PlaceFirstPlayerVehicle(Vector3{1, 2, 3}, Vector3{0, 0, 1}, true)) << "no player";
    EXPECT_FALSE(world.IsBootToRace());
    // Called once with no Gps object and once with one. Only the second call has a state to check.
    world.ClearGpsDestination(); // no guidance object: nothing
    Sim::IActivity* gps = Sim::Activity::Create(UCrc32("Gps"), Sim::Param());
    ASSERT_NE(Gps::Get(), nullptr);
    world.ClearGpsDestination();
    EXPECT_EQ(Gps::Get()->GetState(), Gps::kIdle);
    gps->Release();
    // Release alone does not finish the object while releases are deferred; the flush does, so
    // that no Gps is left for later tests.
    Sim::FlushDeferredReleases();

    // The presentation reset's collision reset puts every prop back.
    struct Props final : WorldPropsServices {
        void RefreshAll() override { ++refreshes; }
        int refreshes = 0;
    } props;
    // Declared after props, so the service is uninstalled before props goes out of scope.
    ScopedWorldServices<WorldPropsServices> install(&props);
    world.ResetWorldCollision();
    EXPECT_EQ(props.refreshes, 1);
}

// Kept outside the test because the handler is a lambda without captures and could not reach a
// local counter.
int gCrowdInits = 0;

// The world's scenery-group switches reach the scenery: switching every group
// off tells the crowd once; a key no group has switches nothing and tells no
// one.
TEST(GameplayWorldImpl, SwitchesTheWorldsSceneryGroupsAndTellsTheCrowd) {
    EventSys::InitQueues();
    gCrowdInits = 0;
    const uint32_t subscription = Hermes::SubscribeFunction(
        [](const Hermes::Message&) { ++gCrowdInits; }, Hermes::Kinds::kMNotifyCrowdInit, Hermes::Ports::kGameplay);
    GameplayWorldImpl world;
    world.DisableAllSceneryGroups();
    // The notification waits in the queue, so the count is read only after the pump.
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gCrowdInits, 1);
    world.EnableSceneryGroup(0x1234u);
    EventSys::PumpGeneralQueue();
    // Still 1 and not 2, although the queue was pumped again: the unknown key sent no
    // notification.
    EXPECT_EQ(gCrowdInits, 1);
    // Ends the subscription made here, so that later tests do not count into gCrowdInits.
    Hermes::Unsubscribe(subscription);
    EventSys::InitQueues();
}

} // namespace

#include "gameplay/tests/RuntimeFixture.h"

namespace {

// The runtime instances through the gameplay activity: an activity queued for
// the start is activated (the queue is used once), enters "initial" when the
// event queue is pumped and follows a state change; the instances go when
// the activity ends.
TEST(GameplayActivityRuntime, QueuedActivitiesStartOnceAndFollowStateChanges) {
    // This test does not use the fixture above, so it repeats the folder, reset and clean-up steps
    // itself.
    xj::core::testing::FileSysTestFolder folder;
    bSetDataFolder(folder.Folder().c_str());
    const std::vector<uint8_t> file = RuntimeTest::CoreDataFile();
    folder.Write("GLOBAL/GAMEPLAY.BIN", file);
    folder.Write("GLOBAL/GAMEPLAY.LZC", CodecWriters::Compress(file));
    Sim::Shutdown();
    Sim::ResetScheduler();
    EventSys::InitQueues();
    Hermes::ResetPorts();
    RuntimeTest::RecordingHost host;
    // While the guard lives, the scripts run against the recording host, which is declared first
    // and so outlives it.
    GScriptHostService::Scoped hostScope(host);
    GameStartup startup;
    ASSERT_TRUE(GameplayStartupStep(startup)) << startup.error;
    InstallGameplay();
    GameplayWorld noWorld;
    GameplayWorldService::Install(&noWorld);
    GManager* manager = TheGManager();

    for (int visit = 0; visit < 2; ++visit) {
        // Queued for the first visit only. The second start finds the same activity inactive,
        // which shows that the first one emptied the queue.
        if (visit == 0) manager->QueueActivation(RuntimeTest::kA1);
        ASSERT_TRUE(Sim::Init(UCrc32("QuickGame"), Sim::Param{}));
        // Looked up on each visit, because the instances are made at the start and gone after
        // Sim::Shutdown; a pointer kept from the first visit would be stale.
        auto* a1 = GManager::FindActivityByKey(RuntimeTest::kA1);
        ASSERT_NE(a1, nullptr);
        EXPECT_EQ(a1->IsActive(), visit == 0) << "active only when queued for that start";
        EXPECT_FALSE(GManager::FindActivityByKey(RuntimeTest::kA2)->IsActive()) << "not queued";
        // Activation alone does not enter a state. The pump does, so GetCurrentState is read only
        // after it.
        EventSys::PumpGeneralQueue();
        if (visit == 0) {
            ASSERT_NE(a1->GetCurrentState(), nullptr);
            EXPECT_STREQ(a1->GetCurrentState()->GetName(), "initial") << "entered at the pump";
            // The change names the activity and the target state by key. It is queued like the
            // other events and needs its own pump.
            ASSERT_NE(EChangeState::Post(RuntimeTest::kA1, RuntimeTest::kDone), nullptr);
            EventSys::PumpGeneralQueue();
            EXPECT_STREQ(a1->GetCurrentState()->GetName(), "done") << "a state change reaches the activity";
        }
        Sim::Shutdown();
        EXPECT_EQ(GManager::FindActivityByKey(RuntimeTest::kA1), nullptr) << "gone with gameplay";
    }

    Sim::ResetScheduler();
    EventSys::InitQueues();
    Hermes::ResetPorts();
    ShutdownGameplay();
    GameplayRaceRuntimeService::Install(nullptr);
    // The world is a local of this test, so it must be uninstalled before the function returns.
    GameplayWorldService::Install(nullptr);
    EChangeState::SetAction(nullptr);
    EGTriggerInternal::SetImmediate(nullptr);
    EReloadGame::SetImmediate(nullptr);
    EQuitToFE::SetAction(nullptr);
    // The garbage pass comes last, after ShutdownGameplay has dropped the managers that were using
    // the loaded data.
    Attrib::Database::Get().CollectGarbage();
}

} // namespace
