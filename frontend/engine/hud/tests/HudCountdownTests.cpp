/*
 * Checks the countdown by moving the simulation clock in chosen amounts and looking at its state,
 * scripts, sounds, pauses and outgoing events. The fixture replaces two event actions and
 * subscribes to the done message, and all three write to one list, so the order between them can
 * be compared. Run advances the clock, refreshes the time counters, updates the countdown once and
 * pumps the event queue. The cases cover the offline and online paths, a silent drag start, the
 * racer that IsRunning needs and a package without the objects.
 */
#include "frontend/engine/hud/tests/HudWidgetFixture.h"

#include "core/Hash.h"
#include "files/ResourceFile.h"
#include "frontend/dal/tests/DALTestCar.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"
#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/SimClock.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hudtest;

// What the countdown sends out, in order: "arm N up/down", "instructions",
// "done".
std::vector<std::string>* gSent = nullptr;

class HudCountdown : public HudWidgetTest {
protected:
    void SetUp() override {
        HudWidgetTest::SetUp();
        // The hooks below capture nothing, so they reach this fixture's list through the global;
        // it must be set before they can fire.
        gSent = &sent;
        // The actions are shared by the whole program, so the former ones are kept for TearDown to
        // put back.
        previousArm = ENISWorldAnimTrigger::GetAction();
        previousInstructions = EShowCanyonInstructionFlashers::GetAction();
        ENISWorldAnimTrigger::SetAction([](ENISWorldAnimTrigger& e) {
            gSent->push_back(std::string(e.mName) + (e.mFlag1 ? " up" : " down"));
            EXPECT_EQ(e.mTime, 0.0f);
            EXPECT_FALSE(e.mFlag2);
        });
        EShowCanyonInstructionFlashers::SetAction(
            [](EShowCanyonInstructionFlashers&) { gSent->push_back("instructions"); });
        done = Hermes::SubscribeFunction<Hermes::MCountdownDone>(
            [](const Hermes::Message& m) {
                EXPECT_EQ(m.GetSize(), 16u);
                gSent->push_back("done");
            },
            Hermes::Ports::kGameplay);
    }
    // The global is cleared last, when the hooks and the subscription that write through it are
    // gone.
    void TearDown() override {
        HudWidgetTest::TearDown();
        Hermes::Unsubscribe(done);
        ENISWorldAnimTrigger::SetAction(previousArm);
        EShowCanyonInstructionFlashers::SetAction(previousInstructions);
        gSent = nullptr;
    }
    // Race type 0 gives the ordinary countdown and 16 the drag one.
    Countdown& Make(int raceType = 0) {
        return HudWidgetTest::Make<Countdown>(HudSlots::kCountdown, raceType);
    }
    // Reaches the countdown through the HUD's interface query, not through the widget itself.
    ICountdown& Interface() { return *static_cast<UCOM::Object*>(hud.get())->QueryInterface<ICountdown>(); }
    bool Current(const char* script) { return HudWidgetTest::Current("321_GO_GROUP", script); }
    std::string Text() { return HudWidgetTest::Text("321_GO"); }
    // Runs the simulation for `seconds` and updates the countdown once.
    void Run(Countdown& countdown, float seconds) {
        // Zero seconds leaves the clock alone, which tests an update at the present time.
        if (seconds > 0.0f) Sim::AdvanceTime(seconds);
        // The counters must be refreshed between moving the clock and updating, because the
        // offline countdown reads the tick time.
        UpdateSimTimeCounters();
        // One update makes at most one offline step, however many seconds passed, so a count from
        // waiting to GO takes four calls.
        countdown.Update(&player);
        // Delivers what the update posted, so the list is complete when Run returns.
        EventSys::PumpQueue(EventSys::kGeneralQueue);
    }
    std::vector<std::string> Arms(const char* how) {
        std::vector<std::string> out;
        for (int n = 1; n <= 4; ++n)
            out.push_back("EN_TollBoothArm_0" + std::to_string(n) + " " + how);
        return out;
    }

    std::vector<std::string> sent;
    uint32_t done = 0;
    ENISWorldAnimTrigger::Hook previousArm = nullptr;
    EShowCanyonInstructionFlashers::Hook previousInstructions = nullptr;
};

TEST_F(HudCountdown, OfflineCountsOnTheSimulationClockOnceTheStreamIsReady) {
    Countdown& c = Make();
    EXPECT_FALSE(c.IsDrag());
    services.streamReady = false;
    // At tick zero the countdown plays HIDE and returns before it looks at its state.
    Run(c, 0.0f); // no simulation time yet
    EXPECT_TRUE(Current("HIDE"));
    Interface().Start(false);
    EXPECT_EQ(services.pauses, (std::vector<std::string>{"+8 Countdown"}));
    Run(c, 0.5f);
    // 2.5 s have passed since Start with the stream not ready; time alone must not begin the
    // count.
    Run(c, 2.0f);
    EXPECT_EQ(c.GetState(), Countdown::kWaiting) << "waits for the cinematic's stream";
    EXPECT_EQ(Interface().GetSecondsLeft(), 3.0f);
    EXPECT_TRUE(sounds.played.empty());

    services.streamReady = true;
    // The step comes from the stream, not from the 0.1 s, and puts the step time at now, so three
    // full seconds remain.
    Run(c, 0.1f);
    EXPECT_EQ(c.GetState(), 3);
    EXPECT_TRUE(Current("THREE"));
    EXPECT_EQ(Text(), "3");
    EXPECT_EQ(sent, Arms("up")) << "the toll-booth arms rise at 3";
    EXPECT_FLOAT_EQ(Interface().GetSecondsLeft(), 3.0f);
    Run(c, 0.25f);
    EXPECT_EQ(c.GetState(), 3) << "a second per step";
    EXPECT_NEAR(Interface().GetSecondsLeft(), 2.75f, 1e-3f);
    // 0.25 + 0.75 reaches the one second needed for the next number.
    Run(c, 0.75f);
    EXPECT_EQ(c.GetState(), 2);
    EXPECT_TRUE(Current("TWO"));
    EXPECT_EQ(Text(), "2");
    Run(c, 1.0f);
    EXPECT_TRUE(Current("ONE"));
    EXPECT_EQ(Text(), "1");
    EXPECT_TRUE(Interface().IsRunning() == false) << "no racer bound to the HUD's player";

    sent.clear();
    services.pauses.clear();
    Run(c, 1.0f);
    EXPECT_EQ(c.GetState(), Countdown::kGo);
    // ShowGo posts the message before Step lowers the arms, so it comes first in the list.
    std::vector<std::string> go{"done"};
    for (const std::string& arm : Arms("down"))
        go.push_back(arm);
    EXPECT_EQ(sent, go);
    EXPECT_EQ(services.pauses, (std::vector<std::string>{"-8 NIS 321", "-12 HUDLoaded"}));
    EXPECT_NE(Object("321_GO")->flags & FEObjFlag_Hidden, 0u);
    EXPECT_NE(Object("321_GO_GROUP")->flags & FEObjFlag_Hidden, 0u);
    EXPECT_EQ(Interface().GetSecondsLeft(), 0.0f);
    EXPECT_EQ(sounds.played, (std::vector<int>{80, 80, 80})) << "no sound at GO";

    sent.clear();
    // 2.4 s after GO is just short of the 2.5 s delay; the next 0.2 s passes it.
    Run(c, 2.4f);
    EXPECT_TRUE(sent.empty());
    Run(c, 0.2f);
    EXPECT_EQ(sent, (std::vector<std::string>{"instructions"})) << "2.5 s after GO, once";
    // 2.4 + 0.2 + 3.0 = 5.6 s after GO, still shown; the last 0.5 s makes 6.1 and passes the six
    // seconds.
    Run(c, 3.0f);
    EXPECT_EQ(c.GetState(), Countdown::kGo);
    Run(c, 0.5f);
    EXPECT_EQ(c.GetState(), Countdown::kIdle) << "hidden 6 s after GO";
    EXPECT_TRUE(Current("HIDE"));
    EXPECT_EQ(c.GetLastStepTime(), 0);
    EXPECT_EQ(sent, (std::vector<std::string>{"instructions"}));
}

TEST_F(HudCountdown, ASilentDragCountdownTouchesNoObjectButTheFinalHide) {
    Countdown& c = Make(16); // a drag race
    EXPECT_TRUE(c.IsDrag());
    Run(c, 0.0f);
    ASSERT_TRUE(Current("HIDE"));
    // Puts the objects in a state the countdown does not set itself, a different script and both
    // visible, so that a change made by the silent run would show below.
    FEngSetScript(Object("321_GO_GROUP"), FEHashUpper("INIT"), true);
    FEngSetVisible(Object("321_GO"), true);
    FEngSetVisible(Object("321_GO_GROUP"), true);
    Interface().Start(true);
    // Four updates go from waiting through 3, 2 and 1 to GO.
    for (int i = 0; i < 4; ++i)
        Run(c, 1.0f);
    EXPECT_EQ(c.GetState(), Countdown::kGo);
    EXPECT_TRUE(Current("INIT"));
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Object("321_GO")->flags & FEObjFlag_Hidden, 0u);
    EXPECT_EQ(Object("321_GO_GROUP")->flags & FEObjFlag_Hidden, 0u);
    EXPECT_EQ(sounds.played, (std::vector<int>{92, 92, 92})) << "drag races beep 92";
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "done"), 1);
    EXPECT_EQ(sent.size(), 9u) << "four arms up, done, four arms down";
    // This update is past both delays, so it posts the instructions as well as hiding; the list
    // was therefore counted before it.
    Run(c, 6.0f);
    EXPECT_EQ(c.GetState(), Countdown::kIdle);
    EXPECT_TRUE(Current("HIDE")) << "the final hiding happens even when silent";
}

TEST_F(HudCountdown, OnlineFollowsTheSharedStartTime) {
    Countdown& c = Make();
    // With this value the countdown takes its online path.
    values.ints[{3036, -1}] = 1;
    // Moves the clock to 10 before Start, so that the offset taken there is not zero.
    Run(c, 10.0f);
    services.onlineStart = 5.0f;
    Interface().Start(false);
    // The offset is taken at the start: elapsed counts from it, and a late
    // start (2.5 s already gone) goes straight to "ONE".
    services.onlineStart = 2.5f;
    // The offset is 10 - 5 = 5, so elapsed is 10 - 2.5 - 5 = 2.5. The countdown leaves waiting for
    // ONE with a single beep.
    Run(c, 0.0f);
    EXPECT_EQ(c.GetState(), 1);
    EXPECT_TRUE(Current("ONE"));
    EXPECT_EQ(Text(), "1");
    EXPECT_EQ(sounds.played, (std::vector<int>{80}));
    // Elapsed 2.9, still below 3; the next 0.2 s makes 3.1 and gives GO.
    Run(c, 0.4f);
    EXPECT_EQ(c.GetState(), 1);
    Run(c, 0.2f);
    EXPECT_EQ(c.GetState(), Countdown::kGo);
    EXPECT_EQ(sent, (std::vector<std::string>{"done"})) << "online no toll-booth arms";
    // Online GO clears reason 8 only, while the offline one clears 12 as well.
    EXPECT_EQ(services.pauses, (std::vector<std::string>{"+8 Countdown", "-8 NIS 321"}));
    // Elapsed 8.1, below the nine seconds; one more second makes 9.1 and hides it.
    Run(c, 5.0f);
    EXPECT_EQ(c.GetState(), Countdown::kGo);
    Run(c, 1.0f);
    EXPECT_EQ(c.GetState(), Countdown::kIdle) << "9 s after the start";
    EXPECT_TRUE(Current("HIDE"));

    // In step from the beginning: 3 at once, 2 a second later.
    services.onlineStart = 0.0f;
    // Start takes a new offset at the present time, so elapsed is zero again and 3 comes with the
    // next update.
    Interface().Start(false);
    sounds.played.clear();
    Run(c, 0.0f);
    EXPECT_EQ(c.GetState(), 3);
    EXPECT_EQ(Text(), "3");
    Run(c, 1.0f);
    EXPECT_EQ(c.GetState(), 2);
    EXPECT_EQ(sounds.played, (std::vector<int>{80, 80}));
}

TEST_F(HudCountdown, RunningNeedsABoundRacerThatHasNotFinished) {
    UCOM::Object car(2);
    DALTest::CarSimable simable(&car);
    GRacerInfo* racer = status->AddRacer(simable.GetInstanceHandle());
    ASSERT_NE(racer, nullptr);
    Countdown& c = Make();
    Interface().Start(false);
    EXPECT_FALSE(Interface().IsRunning()) << "no racer bound yet";
    player.simable = &simable;
    // The reset hands the player to the countdown, which looks up the racer by the simable's
    // handle.
    hud->ResetWidgets(&player);
    EXPECT_TRUE(Interface().IsRunning()) << "waiting counts as running";
    racer->results.finishReason = 2;
    EXPECT_FALSE(Interface().IsRunning()) << "a finished racer, whatever the state";
    // Put back so that the last check fails because of the GO state and not because of the finish
    // reason.
    racer->results.finishReason = 0;
    for (int i = 0; i < 4; ++i)
        Run(c, 1.0f);
    EXPECT_EQ(c.GetState(), Countdown::kGo);
    EXPECT_FALSE(Interface().IsRunning());
    // The simable is local to this test, so the player must not keep a pointer to it for the
    // fixture's teardown.
    player.simable = nullptr;
}

TEST_F(HudCountdown, WithoutItsGroupOrTextItDoesNothing) {
    // Must replace the package before the widget is made, because the constructor looks its
    // objects up there.
    records.images[kHudPackage] = FEWriters::EmptyPackageImage(kHudPackage, kHudPackage);
    Countdown& c = Make();
    Interface().Start(false);
    // With the objects present, four of these updates would already reach GO.
    for (int i = 0; i < 6; ++i)
        Run(c, 1.0f);
    EXPECT_EQ(c.GetState(), Countdown::kWaiting);
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(sounds.played.empty());
}

} // namespace
