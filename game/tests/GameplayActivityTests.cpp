/*
 * Checks that starting a quick or career game brings up its gameplay activity, and that the
 * activity calls the race and script runtimes in a fixed order. Recording implementations of both
 * runtimes are installed by the fixture's members and write to one shared log, together with the
 * simulation ticks received on the gameplay port. The main test compares that log after Init,
 * after two frames and after Shutdown, clearing it in between so that each phase is checked alone.
 */
#include "game/hermes/ScriptMessages.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/GameplayActivity.h"
#include "game/sim/QuickGame.h"
#include "game/tests/SimTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns each call into a log entry and keeps no state, so the log alone shows which calls came and
// in what order.
class RecordingRace final : public GameplayRaceRuntime {
public:
    void TakePendingRace() override { Log().push_back("take pending race"); }
    void CreateEvent() override { Log().push_back("event"); }
    void CreateRaceStatus() override { Log().push_back("race status"); }
    void StartGameplay() override { Log().push_back("start gameplay"); }
    // Logs the step in units of 1/600 second, rounded to the nearest: 1/60 second gives 10. Whole
    // numbers keep float noise out of the comparison.
    void Update(float dt) override { Log().push_back("update " + std::to_string(int(dt * 600.0f + 0.5f))); }
    void PurgeCustomRaces() override { Log().push_back("purge"); }
    void DestroyEvent() override { Log().push_back("event gone"); }
    void StopGameplay() override { Log().push_back("stop gameplay"); }
    void DestroyRaceStatus() override { Log().push_back("race status gone"); }
    void DestroyOpponents() override { Log().push_back("opponents gone"); }
};

class RecordingScripts final : public GameplayScriptRuntime {
public:
    // The heap size is part of the entry, so the expected log pins its value too.
    void Start(uint32_t heapSize) override { Log().push_back("scripts " + std::to_string(heapSize)); }
    void Stop() override { Log().push_back("scripts gone"); }
};

void RecordTick(const Hermes::Message& m) {
    // The cast holds because this function is subscribed for MNotifySimTick::kKind only.
    const auto& tick = static_cast<const Hermes::MNotifySimTick&>(m);
    Log().push_back("tick " + std::to_string(int(tick.TimeStep * 600.0f + 0.5f)));
}

class GameplayActivityTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        Hermes::ResetPorts();
        // Drops anything logged during the set-up above, so the test body starts with an empty
        // log.
        Log().clear();
        Hermes::SubscribeFunction(RecordTick, Hermes::MNotifySimTick::kKind, Hermes::Ports::kGameplay);
    }
    void TearDown() override {
        // The fixture's members outlive TearDown, so both runtimes still exist while the base
        // class cleans up.
        SimTest::TearDown();
        Hermes::ResetPorts();
    }
    RecordingRace mRace;
    RecordingScripts mScripts;
    // Declared after the runtimes they refer to. Members are destroyed in reverse order, so each
    // scope ends before its runtime goes.
    GameplayRaceRuntimeService::Scoped mRaceScope{mRace};
    GameplayScriptRuntimeService::Scoped mScriptScope{mScripts};
};

TEST_F(GameplayActivityTest, AQuickGameRunsItsGameplayActivityEachStep) {
    // Both games have to give the same logs. Each pass ends with Shutdown, so the next Init starts
    // without a running game.
    for (const char* game : {"QuickGame", "CareerGame"}) {
        Log().clear();
        ASSERT_TRUE(Sim::Init(UCrc32(game), Sim::Param{})) << game;
        // The same cast is used for both names, so the activity made for CareerGame has to be a
        // QuickGame as well.
        auto* quick = static_cast<Sim::QuickGame*>(static_cast<Sim::Activity*>(Sim::GetGameActivity()));
        ASSERT_NE(GameplayActivity::Current(), nullptr) << game;
        // The gameplay activity is child 5 in both games. It is converted to IActivity so that
        // both sides of the comparison have the same pointer type.
        EXPECT_EQ(quick->GetChild(5), static_cast<Sim::IActivity*>(GameplayActivity::Current()));
        EXPECT_EQ(Log(), (std::vector<std::string>{"take pending race", "event", "race status",
                                                   "scripts 102400", "start gameplay"}));
        Log().clear();
        ASSERT_TRUE(Sim::Start());
        Frame(2);
        // Each run posts the tick (delivered when the queue drains after the
        // task) and then updates gameplay.
        EXPECT_EQ(Log(), (std::vector<std::string>{"update 10", "tick 10", "update 10", "tick 10"}));
        Log().clear();
        Sim::Shutdown();
        EXPECT_EQ(GameplayActivity::Current(), nullptr);
        // Not a plain reversal of the start: the event was made before the race status but goes
        // well before it, and the scripts stop only after gameplay has.
        EXPECT_EQ(Log(), (std::vector<std::string>{"purge", "event gone", "stop gameplay", "scripts gone",
                                                   "race status gone", "opponents gone"}));
    }
}

TEST_F(GameplayActivityTest, GameActivitiesAreRegisteredByName) {
    for (const char* name : {"QuickGame", "CareerGame", "GameplayActivity"}) {
        Sim::IActivity* a = Sim::Activity::Create(UCrc32(name), Sim::Param{});
        ASSERT_NE(a, nullptr) << name;
        a->Release();
        // Flushed in each pass, so that a deferred release is finished before the next activity is
        // created.
        Sim::FlushDeferredReleases();
    }
}

} // namespace
