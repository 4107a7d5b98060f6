/*
 * Exercises the online clock, the active-game queries and the per-frame race update through the
 * same service and object slots that gameplay code looks them up in. RaceFlow() captures the
 * installed objects once, and the hook tests then put them in place with scoped guards, so the
 * slots regain their earlier contents when a test ends. The clock, the active game and the race
 * state are shared by the whole process, so a test that changes one of them puts it back before
 * leaving.
 */
#include "online/play/ActiveGame.h"
#include "online/play/OnlineHelpers.h"
#include "online/play/OnlineRaceFlow.h"
#include "online/play/OnlineStartup.h"
#include "online/play/race/OnlineMessage.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"

#include "online/play/tests/support/OnlineTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(OnlineClockSync, FollowsTheHostCorrectedByHalfTheRoundTrip) {
    OnlineClockState& clock = TheOnlineClock();
    clock = OnlineClockState();
    // Before any synchronisation: the seconds since the online start tick.
    EXPECT_FLOAT_EQ(OnlineClockSecondsAt(1500), 1.5f);
    EXPECT_FALSE(IsOnlineClockSynced());

    // Asked at 1,000 ms, answered at 1,200 ms with the host at 50 s.
    ApplyOnlineClockSync(50.0f, 1000, 1200);
    EXPECT_TRUE(IsOnlineClockSynced());
    // The round trip took 200 ms, so the host's 50 s counts as 100 ms old on arrival: 50 + 0.1 =
    // 50.1 at tick 1200, and one second more at tick 2200.
    EXPECT_FLOAT_EQ(OnlineClockSecondsAt(1200), 50.1f);
    EXPECT_FLOAT_EQ(OnlineClockSecondsAt(2200), 51.1f);
    EXPECT_FLOAT_EQ(clock.last, 50.1f);

    UpdateOnlineClockAt(1216);
    // The delta is the step since the last reading, 50.116 - 50.1 = 0.016 s. Subtracting two
    // floats near 50 loses low digits, hence the explicit tolerance.
    EXPECT_NEAR(GetOnlineClockDelta(), 0.016f, 1e-5f);
    EXPECT_FLOAT_EQ(clock.last, 50.116f);

    // A later answer re-bases the clock; the active game's end unsyncs it.
    ApplyOnlineClockSync(40.0f, 3000, 3000);
    // Asked and answered on the same tick, so nothing is added to the host's 40 s, and 500 ms
    // later the clock reads 40.5. That is below the earlier 50.116: a new answer may move the
    // clock backwards.
    EXPECT_FLOAT_EQ(OnlineClockSecondsAt(3500), 40.5f);
    SetActiveGame(nullptr);
    EXPECT_FALSE(IsOnlineClockSynced());
    clock = OnlineClockState();
}

// The objects InstallOnlineRaceFlow puts in place, found once; whatever was
// installed before is back afterwards.
struct RaceFlowObjects {
    OnlineClock* clock;
    OnlineGame* game;
    OnlineTelemetry* telemetry;
    OnlineObject* raceState;
};

const RaceFlowObjects& RaceFlow() {
    // The slots are emptied before the install, so whatever is read back afterwards was put there
    // by InstallOnlineRaceFlow.
    static const RaceFlowObjects objects = [] {
        OnlineClock* clock = OnlineClockService::Install(nullptr);
        OnlineGame* game = OnlineGameService::Install(nullptr);
        OnlineTelemetry* telemetry = OnlineTelemetryService::Install(nullptr);
        OnlineObject* raceState = RegisterOnlineObject(OnlineObjectSlot::RaceState, nullptr);
        InstallOnlineRaceFlow();
        // The last initializer does two jobs in one call: registering the earlier race state puts
        // it back and returns the one just installed.
        const RaceFlowObjects found{&OnlineClockService::Get(), &OnlineGameService::Get(),
                                    &OnlineTelemetryService::Get(),
                                    RegisterOnlineObject(OnlineObjectSlot::RaceState, raceState)};
        OnlineClockService::Install(clock);
        OnlineGameService::Install(game);
        OnlineTelemetryService::Install(telemetry);
        return found;
    }();
    return objects;
}

// An online object in its slot for the guard's life.
class ScopedOnlineObject {
public:
    ScopedOnlineObject(OnlineObjectSlot slot, OnlineObject* object)
        : slot_(slot), previous_(RegisterOnlineObject(slot, object)) {}
    // Restoring the previous occupant lets guards nest, because locals are destroyed in reverse
    // order. The guard deletes neither object, so the caller must keep the registered one alive
    // for as long as the guard.
    ~ScopedOnlineObject() { RegisterOnlineObject(slot_, previous_); }
    ScopedOnlineObject(const ScopedOnlineObject&) = delete;
    ScopedOnlineObject& operator=(const ScopedOnlineObject&) = delete;

private:
    OnlineObjectSlot slot_;
    OnlineObject* previous_;
};

TEST(OnlineRaceFlowHooks, TheRaceFlowSeesTheActiveGame) {
    ASSERT_NE(RaceFlow().clock, nullptr);
    OnlineClockService::Scoped clock(*RaceFlow().clock);
    OnlineGameService::Scoped onlineGame(*RaceFlow().game);
    EXPECT_TRUE(OnlineClockService::Installed());

    // Gameplay's telemetry reaches the service layer under online play's codes.
    {
        OnlineTelemetryService::Scoped telemetry(*RaceFlow().telemetry);
        OnlineTest::TelemetryRecorder recorder;
        OnlineTelemetryService::Get().LogEvent(kTelemetryPractice, kTelemetryShadow, "0123456789abcdefXYZ");
        ASSERT_EQ(recorder.events.size(), 1u);
        EXPECT_EQ(recorder.events[0].category, TelemetryCategoryCode(kTelemetryPractice));
        EXPECT_EQ(recorder.events[0].event, TelemetryEventCode(kTelemetryShadow));
        // The text is cut, not rejected: 19 characters go in and the first 15 arrive.
        EXPECT_EQ(recorder.events[0].text, "0123456789abcde");
    }
    OnlineGame& game = OnlineGameService::Get();
    EXPECT_FALSE(game.IsOnlineRaceActive());
    ActiveGame active;
    SetActiveGame(&active);
    EXPECT_FALSE(game.IsOnlineRaceActive()) << "no live peer game yet";
    active.SetPeerGameLive(true);
    EXPECT_TRUE(game.IsOnlineRaceActive());
    // An escape from the race flow ends the online game.
    OnlineRaceState::Get().state = OnlineRaceState::kRacing;
    EndActiveOnlineGame();
    EXPECT_FALSE(game.IsOnlineRaceActive());
    EXPECT_EQ(OnlineRaceState::Get().state, OnlineRaceState::kOver);
    OnlineRaceState::Get().Reset();
    // The active game is a local of this test, so the shared pointer to it has to be cleared
    // before the test returns.
    SetActiveGame(nullptr);
    EXPECT_FALSE(game.IsOnlineRaceActive());
}

TEST(OnlineRaceFlowHooks, EachFrameEmptiesThePeerQueueThenUpdatesTheRaceState) {
    ASSERT_NE(RaceFlow().raceState, nullptr);
    OnlineClockService::Scoped clock(*RaceFlow().clock);
    OnlineGameService::Scoped game(*RaceFlow().game);
    ScopedOnlineObject slot(OnlineObjectSlot::RaceState, RaceFlow().raceState);
    OnlineObject* raceState = RaceFlow().raceState;

    class Bodiless final : public IOnlineMessage {
    public:
        Bodiless() : IOnlineMessage(OLMSGType_EventReady) {}
        bool ReadFields() override { return ReadTypeId(); }
        void WriteFields() override { GetStream().WriteBits(typeId_, 32); }
        void Apply() override {}
    };
    QueueOnlineMessage(new Bodiless());
    OnlineRaceState& state = OnlineRaceState::Get();
    state.Reset();
    state.state = OnlineRaceState::kStartScheduled;
    state.startTime = -1.0f; // already due
    // A single Update must both take the message off the queue and move the due start from
    // kStartScheduled to kRacing.
    raceState->Update();
    EXPECT_EQ(CountQueuedOnlineMessages(), 0);
    EXPECT_EQ(state.state, OnlineRaceState::kRacing);
    state.Reset();
}

} // namespace
