/*
 * Checks what game events do and when: some act as soon as they are constructed, through an
 * immediate hook, and others when their queue is pumped, through an action hook. Hooks log to gLog
 * or count calls, so the tests can tell the two moments apart and compare the order. The fixture
 * resets the queues, the message ports and the log, but not the hooks or other static event state,
 * so a test that installs a hook must set it back to null before it ends.
 */
#include "game/events/Events.h"
#include "game/hermes/Ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> gLog;

struct EventBehaviour : ::testing::Test {
    void SetUp() override {
        EventSys::InitQueues();
        Hermes::ResetPorts();
        gLog.clear();
    }
    void TearDown() override {
        EventSys::InitQueues();
        Hermes::ResetPorts();
    }
};

TEST_F(EventBehaviour, LoadingScreenRules) {
    struct Row {
        int row;
        const char* package;
        bool clearsWait;
    };
    // Rows 4 and 9 share a package but differ in clearing the controller wait, so neither answer
    // can be worked out from the other.
    const Row rows[] = {{3, "Loading_Controller.fng", true},
                        {65, "Loading_Controller.fng", true},
                        {4, "Loading.fng", true},
                        {9, "Loading.fng", false},
                        {0, "Loading_Tips.fng", true},
                        {66, "Loading_Tips.fng", true}};
    for (const Row& r : rows) {
        EXPECT_STREQ(ELoadingScreenOn::PackageForTipRow(r.row), r.package) << r.row;
        EXPECT_EQ(ELoadingScreenOn::ClearsControllerWait(r.row), r.clearsWait) << r.row;
    }
    struct Reason {
        int kind;
        bool reason20Active;
        int reason;
    };
    // The flag for reason 20 matters by kind: with it set, kind 1 still answers 20 while kind 8
    // answers -1.
    const Reason reasons[] = {{0, false, 20}, {1, true, 20},  {2, false, 22}, {3, false, 20},
                              {5, false, 20}, {6, false, 14}, {8, true, -1},  {10, false, 14}};
    for (const Reason& r : reasons)
        EXPECT_EQ(ELoadingScreenOn::AudioPauseReason(r.kind, r.reason20Active), r.reason) << r.kind;
    EXPECT_EQ(EShowResults::ExtraValue(true), 4);
    EXPECT_EQ(EShowResults::ExtraValue(false), 0);
}

// A global rather than a local, so the lambda given to SetGameFlowStateQuery can read it without a
// capture.
int gFlowState = 0;
int gImmediate = 0;
// A template because each event type's hook takes its own event class; the count is shared, so a
// test sets it to 0 before using it.
template <class E> void CountImmediate(E&) {
    ++gImmediate;
}

TEST_F(EventBehaviour, ConstructorsThatActAtOnce) {
    // The motion-blur switch starts on and follows each event's word at
    // construction, before any pump.
    ENISMotionBlur::ResetSwitch();
    EXPECT_TRUE(ENISMotionBlur::IsMotionBlurOn());
    ENISMotionBlur::Post(0);
    EXPECT_FALSE(ENISMotionBlur::IsMotionBlurOn());
    // Any non-zero word turns the blur on, a negative one too; 0 turns it off.
    ENISMotionBlur::Post(-3);
    EXPECT_TRUE(ENISMotionBlur::IsMotionBlurOn());

    ENISSpotLight::ResetLight();
    EXPECT_FLOAT_EQ(ENISSpotLight::GetSize(), 4.6f);
    EXPECT_EQ(ENISSpotLight::GetColour(), 0x50506090u);
    ENISSpotLight::Post(2.0f, 0xFF00FF00u);
    EXPECT_FLOAT_EQ(ENISSpotLight::GetSize(), 2.0f);
    EXPECT_EQ(ENISSpotLight::GetColour(), 0xFF00FF00u);
    // The light is static state that outlasts the event, so the defaults are put back for later
    // tests.
    ENISSpotLight::ResetLight();

    // Door ramps start for doors 0 to 3 only.
    ENISCopCarDoors::SetImmediate(CountImmediate<ENISCopCarDoors>);
    gImmediate = 0;
    for (int door : {-1, 0, 3, 4})
        ENISCopCarDoors::Post(door, 0.0f, 1.0f, 1.0f);
    // Of the four posts, doors 0 and 3 reach the hook; -1 and 4 lie just outside the range and are
    // dropped.
    EXPECT_EQ(gImmediate, 2);
    ENISCopCarDoors::SetImmediate(nullptr);

    // The pending race is stored only in the race state and with an activity.
    EReloadGame::SetImmediate(CountImmediate<EReloadGame>);
    EventSys::SetGameFlowStateQuery([] { return gFlowState; });
    int activity = 0;
    gImmediate = 0;
    // Three posts try the two conditions: state 3 with an activity, state 6 without one, then
    // state 6 with one. Just the last meets both, so the count ends at 1.
    gFlowState = 3;
    EReloadGame::Post(&activity);
    gFlowState = 6;
    EReloadGame::Post(nullptr);
    EReloadGame::Post(&activity);
    EXPECT_EQ(gImmediate, 1);
    EventSys::SetGameFlowStateQuery(nullptr);
    EReloadGame::SetImmediate(nullptr);

    // The loading-screen-off constructor acts at once; processing removes the
    // screen.
    ELoadingScreenOff::SetImmediate(
        [](ELoadingScreenOff& e) { gLog.push_back("now " + std::to_string(e.mKind)); });
    ELoadingScreenOff::SetAction(
        [](ELoadingScreenOff& e) { gLog.push_back("later " + std::to_string(e.mKind)); });
    // Posting constructs the event, so the immediate hook logs now 10 before the pump, and the
    // action hook adds later 10 during it.
    ELoadingScreenOff::Post(10);
    EXPECT_EQ(gLog, (std::vector<std::string>{"now 10"}));
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gLog, (std::vector<std::string>{"now 10", "later 10"}));
    ELoadingScreenOff::SetImmediate(nullptr);
    ELoadingScreenOff::SetAction(nullptr);

    // Constructing the curtain-off event posts it.
    EMagicBlackCurtainOff::SetAction([](EMagicBlackCurtainOff&) { gLog.push_back("curtain"); });
    EXPECT_NE(EMagicBlackCurtainOff::Create(), nullptr);
    EventSys::PumpGeneralQueue();
    // Compares the last entry because the log still holds the two loading-screen lines from above.
    EXPECT_EQ(gLog.back(), "curtain");
    EMagicBlackCurtainOff::SetAction(nullptr);
}

TEST_F(EventBehaviour, EventsWithoutHooksDoNothingAndQueuesAreRespected) {
    EPause::Post(0, false);
    EWorldMapOnInTrigger::Post();
    EXPECT_NE(EPlayerTriggeredNOS::Post(nullptr), nullptr);
    EXPECT_EQ(EventSys::GetQueue(EventSys::kSimulationQueue)->GetEventCount(), 1u);
    EXPECT_EQ(EventSys::GetQueue(EventSys::kGeneralQueue)->GetEventCount(), 2u);
    // The return value counts the one simulation event, yet the two general events are gone
    // afterwards as well: pumping the simulation queue also drains the general queue.
    EXPECT_EQ(EventSys::PumpSimulationQueue(), 1u);
    EXPECT_EQ(EventSys::GetQueue(EventSys::kGeneralQueue)->GetEventCount(), 0u);
}

// Serves both subscriptions and tells them apart by kind. The cast is valid only after the kind
// has been matched; whatever else arrives is logged as a restart, so a further subscription would
// need its own branch.
void Heard(const Hermes::Message& m) {
    if (m.GetKind() == Hermes::Kinds::kMCommandRacerStart.GetValue()) {
        const auto& start = static_cast<const Hermes::MCommandRacerStart&>(m);
        gLog.push_back("racer start " + std::to_string(start.mRacer));
        EXPECT_EQ(m.GetSize(), 24u);
    } else {
        gLog.push_back("restart race");
    }
}

TEST_F(EventBehaviour, RestartAndReleaseEventsPostTheirMessages) {
    Hermes::SubscribeFunction(Heard, Hermes::Kinds::kMCommandRacerStart, Hermes::Ports::kGameplay);
    Hermes::SubscribeFunction(Heard, Hermes::Kinds::kMRestartRace, Hermes::Ports::kGameplay);
    ELoadingScreenOn::SetAction([](ELoadingScreenOn& e) {
        gLog.push_back("loading " + std::to_string(e.mKind) + "," + std::to_string(e.mValue));
    });
    ERestartRace::SetAction([](ERestartRace&) { gLog.push_back("restart hook"); });
    ENISReleaseCarControl::SetAction([](ENISReleaseCarControl&) { gLog.push_back("release hook"); });

    ERestartRace::Post();
    // The handle is a bare number, not the address of an object. It comes back as mRacer in the
    // message, hence racer start 42 below.
    ENISReleaseCarControl::Post(reinterpret_cast<HSIMABLE>(uintptr_t{42}));
    EventSys::PumpGeneralQueue();
    // One pump handles it all. Both hooks run in the order of the posts, then the loading-screen
    // event, which the test did not post itself, and then the two messages. What an event sets off
    // waits behind the events already queued.
    EXPECT_EQ(gLog, (std::vector<std::string>{"restart hook", "release hook", "loading 3,7", "restart race",
                                              "racer start 42"}));
    ELoadingScreenOn::SetAction(nullptr);
    ERestartRace::SetAction(nullptr);
    ENISReleaseCarControl::SetAction(nullptr);
}

TEST_F(EventBehaviour, LightRigsAndMovieNames) {
    ENISLightRigs::SetAction([](ENISLightRigs& e) {
        gLog.push_back(std::to_string(e.GetLightSet()) + ":" + std::to_string(e.GetLightType()));
    });
    struct Rig {
        int selector, light, typeFlag;
    };
    // Selectors 1 to 3 are kept as the light set, while 7 falls back to set 1. A type flag of 1
    // gives type 1, and 0 or 2 give type 0. Lights 1 to 4 are accepted; 0 and 5 produce no log
    // entry, so six posts leave four lines.
    for (Rig r : {Rig{3, 1, 1}, Rig{1, 4, 0}, Rig{2, 2, 2}, Rig{7, 3, 1}, Rig{3, 0, 1}, Rig{3, 5, 1}})
        ENISLightRigs::Post(r.selector, r.light, r.typeFlag, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f);
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(gLog, (std::vector<std::string>{"3:1", "1:0", "2:0", "1:1"}));
    ENISLightRigs::SetAction(nullptr);

    const std::string longName(100, 'm');
    EPlayRaceMovie* movie = EPlayRaceMovie::Post(longName.c_str());
    ASSERT_NE(movie, nullptr);
    // The name is cut to its first 64 characters. Building a string from mName reads up to the
    // terminator, so this also shows that the cut name is still terminated.
    EXPECT_EQ(std::string(movie->mName), longName.substr(0, 64));
    EXPECT_STREQ(EPlayRaceMovie::Post("intro")->mName, "intro");
    // A null name is stored as an empty string.
    EXPECT_STREQ(EPlayRaceMovie::Post(nullptr)->mName, "");
}

} // namespace
