/*
 * Plays short scripts of frames into OnlineGridReports and compares the messages that come out, in
 * order, with an expected list. Each case renews the queues, ports and race status, subscribes
 * three listeners that append to one shared list, and puts a single human racer on the grid. The
 * general queue is pumped after each step, so what a frame posts is heard before the next frame
 * runs. The two matchup listeners differ only in their port, which is how a heat report is told
 * from an answer to a waiting intro.
 */
#include "game/program/OnlineGridReports.h"

#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "online/play/race/OnlineRaceState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Kept at namespace scope because the listeners are lambdas without captures; it has to be cleared
// for each case.
std::vector<std::string> gHeard;

// The arguments of one Step call, in the order Step takes them.
struct Frame {
    bool introAtMatchup;
    bool released;
    int32_t onlineState;
};

constexpr int32_t kLoading = OnlineRaceState::kLoadingEvent;
constexpr int32_t kScheduled = OnlineRaceState::kStartScheduled;

// What an online event's grid posts frame by frame: the matchup on the
// online layer's port becomes the heat-loaded report, a handicap the racer's
// ready report, and the matchup on "Gameplay" is the start of the heat an
// intro waits for.
TEST(OnlineGridReports, TheHeatIsReportedOnceAndAnIntroLeftAtItsMatchupIsAnsweredWhenTheGameEnds) {
    // The expected list is the total over a case's frames: it fixes the order and number of
    // messages, not the frame that posts them. In the first case frames two to four are all
    // released, yet each message may appear once.
    const struct {
        const char* what;
        std::vector<Frame> frames;
        std::vector<std::string> heard;
    } cases[] = {
        {"no intro: the heat and the racer once the grid is free, once",
         {{false, false, kLoading},
          {false, true, kLoading},
          {false, true, kLoading},
          {false, true, kScheduled}},
         {"online MNotifyMatchupEntered", "MNotifyHandicapEntered"}},
        {"the intro entered its matchup (which reported the heat): the racer only",
         {{true, false, kLoading},
          {false, false, kLoading},
          {false, true, kLoading},
          {false, true, kLoading}},
         {"MNotifyHandicapEntered"}},
        {"an intro that holds the grid: nothing yet",
         {{false, false, kLoading}, {true, false, kLoading}},
         {}},
        {"the game lost while the intro waits for the heat: answered here once, nothing reported",
         {{true, false, kLoading},
          {true, false, OnlineRaceState::kIdle},
          {true, false, OnlineRaceState::kIdle},
          {false, true, OnlineRaceState::kIdle}},
         {"gameplay MNotifyMatchupEntered"}},
        {"the online race over while the intro waits: answered here",
         {{true, false, OnlineRaceState::kOver}},
         {"gameplay MNotifyMatchupEntered"}},
        {"the intro at its matchup while the host loads the event: no answer here",
         {{true, false, kLoading}, {true, false, kScheduled}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Queues and ports are renewed before the listeners subscribe, so each case starts from
        // its own subscriptions.
        EventSys::InitQueues();
        Hermes::ResetPorts();
        gHeard.clear();
        Hermes::SubscribeFunction(
            [](const Hermes::Message&) { gHeard.push_back("online MNotifyMatchupEntered"); },
            Hermes::Kinds::kMNotifyMatchupEntered, Hermes::Ports::kOnlineHub);
        Hermes::SubscribeFunction(
            [](const Hermes::Message&) { gHeard.push_back("gameplay MNotifyMatchupEntered"); },
            Hermes::Kinds::kMNotifyMatchupEntered, Hermes::Ports::kGameplay);
        Hermes::SubscribeFunction<Hermes::MNotifyHandicapEntered>(
            [](const Hermes::Message&) { gHeard.push_back("MNotifyHandicapEntered"); },
            Hermes::Ports::kGameplay);
        // The player's racer on the grid, its opponent local.
        GRaceStatus::DestroyInstance();
        GRaceStatus* race = GRaceStatus::CreateInstance();
        // The racer will point at this local, so the race status is destroyed at the end of the
        // loop body, while the opponent still exists.
        GOpponent player(GOpponent::kLocal | GOpponent::kHuman, 7);
        // The handle is a made-up number with no simulable behind it.
        GRacerInfo* racer = race->AddRacer(reinterpret_cast<HSIMABLE>(uintptr_t(0x1010)));
        ASSERT_NE(nullptr, racer);
        racer->opponent = &player;
        racer->state = kRacerStateOnGrid;

        OnlineGridReports grid;
        grid.Reset();
        for (const Frame& f : c.frames) {
            grid.Step(f.introAtMatchup, f.released, f.onlineState);
            EventSys::PumpGeneralQueue();
        }
        EXPECT_EQ(gHeard, c.heard);
        GRaceStatus::DestroyInstance();
    }
}

} // namespace
