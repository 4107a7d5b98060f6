/*
 * Checks the clock, the start and the end of an online race by setting the fields of
 * OnlineRaceState directly and then calling one step of it. Fakes for the clock, the game and the
 * racers are put behind the services through scoped objects, so time and racer states are whatever
 * a test says. The race clock counts ticks, 4000 to a second, while start time and deadline are in
 * seconds. The fixture works on its own state object; only the last test touches the shared one,
 * and it resets that before and after.
 */
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/race/OnlineRaceState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

class FakeClock final : public OnlineClock {
public:
    float GetSessionSeconds() override { return session; }
    float GetOnlineClockSeconds() override { return online; }
    float session = 0.0f;
    float online = 0.0f;
};

class FakeGame final : public OnlineGame {
public:
    bool IsOnlineRaceActive() override { return active; }
    void LeaveActiveGame() override { calls.push_back("leave"); }
    // Calls are logged as text, so one comparison covers their order and the result passed.
    void ReportGameEnded(int result) override { calls.push_back("ended " + std::to_string(result)); }
    bool active = true;
    std::vector<std::string> calls;
};

class FakeRace final : public OnlineRaceHost {
public:
    int RacerCount() override { return int(states.size()); }
    int RacerState(int slot) override { return states[slot]; }
    void PostInitiateHandicap(int slot) override { posted.push_back(slot); }
    std::vector<int> states;
    std::vector<int> posted;
};

class OnlineRaceStateTest : public ::testing::Test {
protected:
    void SetUp() override { race.Reset(); }
    OnlineRaceState race;
    FakeClock clock;
    FakeGame game;
    FakeRace racers;
    // The scopes are declared after the fakes and so are destroyed before them; no service is left
    // pointing at a dead fake.
    OnlineClockService::Scoped clockScope{clock};
    OnlineGameService::Scoped gameScope{game};
    OnlineRaceHostService::Scoped raceScope{racers};
};

TEST_F(OnlineRaceStateTest, StartsAndResetsWithTheTimeLimitAsDeadline) {
    // Never reset, to show that construction alone gives the same clock and deadline.
    OnlineRaceState fresh;
    EXPECT_EQ(fresh.clock, 0);
    EXPECT_EQ(fresh.deadline, 1800.0f);
    race.state = 6;
    race.clock = 1234;
    race.startTime = 5.0f;
    race.startTimeValid = 1;
    race.heatRandom = 0.5f;
    race.lastSessionTime = 9.0f;
    race.Reset();
    EXPECT_EQ(race.state, 0);
    EXPECT_EQ(race.clock, 0);
    EXPECT_EQ(race.deadline, 1800.0f);
    EXPECT_EQ(race.startTime, 0.0f);
    EXPECT_EQ(race.startTimeValid, 0);
    EXPECT_EQ(race.heatRandom, 0.0f);
    EXPECT_EQ(race.lastSessionTime, 0.0f);
}

TEST_F(OnlineRaceStateTest, ClockAdvancesByTheRoundedFrameTimeWithoutCarry) {
    // 1/60 s frames with the race clock near 10 s: 16.67 ms is 67 ticks, and
    // the 0.33 tick left over is not carried.
    race.clock = 40000;
    clock.session = 100.0f;
    race.lastSessionTime = 100.0f;
    // Three frames make 50 ms, which is 200 ticks exactly; rounding each frame by itself gives
    // 201.
    for (int frame = 1; frame <= 3; ++frame) {
        clock.session = 100.0f + float(frame) / 60.0f;
        race.Update();
        EXPECT_EQ(race.clock, 40000 + 67 * frame) << "frame " << frame;
        EXPECT_EQ(race.lastSessionTime, clock.session);
    }
    // No online race: the clock stands.
    game.active = false;
    // A whole second passes, which would add 4000 ticks if it were counted.
    clock.session += 1.0f;
    race.Update();
    EXPECT_EQ(race.clock, 40000 + 67 * 3);
}

TEST_F(OnlineRaceStateTest, RaceBeginsWhenTheOnlineClockReachesTheStartTime) {
    racers.states = {6, 8, 6};
    race.state = 5;
    race.startTime = 20.0f;
    // The largest float below 20, so the comparison is tested at its very edge.
    clock.online = std::nextafter(20.0f, 0.0f);
    clock.session = 3.0f;
    race.Update();
    EXPECT_EQ(race.state, 5) << "the online clock is still below the start time";
    EXPECT_TRUE(racers.posted.empty());

    clock.online = 20.0f;
    race.Update();
    EXPECT_EQ(race.state, 6);
    // Slot 1 is in state 8 and gets no handicap; only racers in state 6 do.
    EXPECT_EQ(racers.posted, (std::vector<int>{0, 2})) << "racers ready on the grid, in slot order";
    // The race clock restarts from the session clock.
    EXPECT_EQ(race.clock, 12000);
    // The session clock stands at 3 s: 3 * 4000 gives the 12000 ticks above, and the deadline
    // becomes 1803 s.
    EXPECT_EQ(race.lastSessionTime, 3.0f);
    EXPECT_EQ(race.deadline, 3.0f + 1800.0f);
}

// The host drops to one racer during the first post. A count read once before the loop would go on
// to post slots 1 and 2 as well.
TEST_F(OnlineRaceStateTest, BeginRacingReadsTheRacerCountAfterEverySlot) {
    class Shrinking final : public OnlineRaceHost {
    public:
        int RacerCount() override { return count; }
        int RacerState(int) override { return 6; }
        void PostInitiateHandicap(int slot) override {
            posted.push_back(slot);
            count = 1;
        }
        int count = 3;
        std::vector<int> posted;
    } shrinking;
    // Takes the place of the fixture's host until the end of this test.
    OnlineRaceHostService::Scoped scope(shrinking);
    race.BeginRacing();
    EXPECT_EQ(shrinking.posted, std::vector<int>{0});
    EXPECT_EQ(race.state, 6);
}

TEST_F(OnlineRaceStateTest, TimeLimitEndsTheRaceOnce) {
    clock.session = 10.0f;
    race.RestartClock();
    race.state = 6;
    race.startTimeValid = 1;
    EXPECT_EQ(race.deadline, 1810.0f);

    // A tick before the deadline nothing happens.
    race.clock = SecondsToTicks(1810.0f) - 1;
    // The deadline of 1810 s is 7240000 ticks, and the clock stands at 7239999.
    race.CheckTimeLimit();
    EXPECT_EQ(race.state, 6);
    EXPECT_TRUE(game.calls.empty());

    // Now one tick past the deadline, at 7240001.
    race.clock += 2;
    game.active = false;
    race.CheckTimeLimit();
    EXPECT_EQ(race.state, 6) << "outside an active online game nothing happens";

    game.active = true;
    race.CheckTimeLimit();
    EXPECT_EQ(race.state, 7);
    EXPECT_EQ(race.startTimeValid, 0);
    EXPECT_EQ(race.deadline, 0.0f);
    // The game is left first and the end reported second.
    EXPECT_EQ(game.calls, (std::vector<std::string>{"leave", "ended -1"}));

    // A deadline of 0 means no limit. Compared as a time, it would lie far behind the clock and
    // fire on each check.
    race.clock += 4000;
    race.CheckTimeLimit();
    EXPECT_EQ(game.calls.size(), 2u) << "the cleared deadline does not fire again";
}

TEST_F(OnlineRaceStateTest, StateAndStartTimeSetters) {
    race.SetState(3);
    EXPECT_EQ(race.state, 3);
    // Setting the time also marks it valid, and EndRace takes the mark away.
    race.SetStartTime(42.5f);
    EXPECT_EQ(race.startTime, 42.5f);
    EXPECT_EQ(race.startTimeValid, 1);
    race.EndRace();
    EXPECT_EQ(race.state, 7);
    EXPECT_EQ(race.startTimeValid, 0);
}

TEST(OnlineRaceClock, SecondsToTicksRoundsAndSaturates) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float seconds;
        int32_t ticks;
    } cases[] = {
        {0.0f, 0},
        {10.0f, 40000},
        {0.000124f, 0}, // below half a tick
        {0.000126f, 1}, // above half a tick
        {1e30f, INT32_MAX},
        {inf, INT32_MAX},
        {-1e30f, INT32_MIN},
        {-inf, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecondsToTicks(c.seconds), c.ticks) << c.seconds;
}

TEST(OnlineRaceClock, EndActiveOnlineGameLeavesAndEndsTheRace) {
    FakeGame game;
    OnlineGameService::Scoped scope(game);
    OnlineRaceState& race = OnlineRaceState::Get();
    race.Reset();
    race.state = 6;
    race.startTimeValid = 1;
    EndActiveOnlineGame();
    // Unlike the time limit, this path reports no game result.
    EXPECT_EQ(game.calls, std::vector<std::string>{"leave"});
    EXPECT_EQ(race.state, 7);
    EXPECT_EQ(race.startTimeValid, 0);
    // The shared state would carry state 7 into whatever runs next.
    race.Reset();
}

} // namespace
