// The demonstration hub: the movie by hub and choice, the driving option
// and the once-a-run movie before the event starts, back on the dialog,
// code 1 away from the first demo hub, and the titles of hubs the career
// game does not know.
#include "frontend/screens/career/FEDemoHub.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/shell/FEDemoMain.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/MenuScreen.h"

#include "game/events/EventSys.h"
#include "game/events/Events.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using screentest::Values;

// An idle flow that serves as the parent of the flow under test and as the child that MakeBundle
// returns. The tests run the demonstration hub's flow up to the point where a movie or an event
// would begin: MakeBundle notes which movie was asked for, the test reports the movie's end
// itself, and the event shows as a requested mode and a loading screen event. The remembered
// choice, the played movies and the options flag live in FEDemoHubMemory, outside any flow, so the
// fixture resets it before and after each test.
class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
};

std::vector<std::string> gMade;
FEStateManager* MakeBundle(const FEFlowRequest& r) {
    // Bundle, child flow and movie are joined into one string, so a single comparison covers the
    // whole request.
    gMade.push_back(std::string(r.bundle) + " " + r.child + " " + r.movie);
    return new Parent();
}

class DemoHub : public ::testing::Test {
protected:
    void SetUp() override {
        FEDemoHubMemory::Reset();
        gMade.clear();
        // Kind and value are packed into one number, so kind 3 with value 4 is noted as 34.
        ELoadingScreenOn::SetAction([](ELoadingScreenOn& e) { loading.push_back(e.mKind * 10 + e.mValue); });
        // Events left from earlier are delivered now and their notes thrown away by the clear that
        // follows.
        EventSys::PumpGeneralQueue();
        loading.clear();
    }
    void TearDown() override {
        ELoadingScreenOn::SetAction(nullptr);
        EventSys::PumpGeneralQueue();
        FEDemoHubMemory::Reset();
        FERequestedMode::Set(0, 0);
    }
    // Static because the action's lambda captures nothing and can reach only static members.
    static std::vector<int> loading;
    Values data;
    ScopedScreenDataAccess access{data};
    Parent parent;
    FEFlows::ScopedRow bundleRow{FEFlows::kBundle, &MakeBundle};
};
std::vector<int> DemoHub::loading;

TEST_F(DemoHub, MovieFollowsHubAndChoice) {
    // The hub values are asked from the data command. Its first hub has one movie for both
    // choices, the second a different one for each.
    DALDemoCommands::GetDemoHubs hubs;
    hubs.Execute();
    EXPECT_STREQ(FEDemoHubMovie(hubs.hubA, 0), "dlc_fmv03_speed");
    EXPECT_STREQ(FEDemoHubMovie(hubs.hubA, 1), "dlc_fmv03_speed");
    EXPECT_STREQ(FEDemoHubMovie(hubs.hubB, 0), "dlc_fmv01_grip");
    EXPECT_STREQ(FEDemoHubMovie(hubs.hubB, 1), "dlc_fmv02_drag");
}

TEST_F(DemoHub, DrivingOptionThenTheMovieOnceThenTheEvent) {
    FEManager root;
    FEDemoHubStateManager flow(&parent);
    flow.Start();
    EXPECT_EQ(flow.GetSubState(), FEDemoHubStateManager::kStartScreen);
    flow.OnAccept();
    EXPECT_EQ(flow.GetSubState(), FEDemoHubStateManager::kDrivingOption);
    // The third button stores 2 as the driving option and asks for the movie in the same call.
    flow.OnButtonSelected(FEDialogScreen::kNormalSet[2]);
    EXPECT_EQ(data.values[5042], 2);
    ASSERT_EQ(gMade.size(), 1u);
    EXPECT_EQ(gMade[0], "GLOBAL\\InGameMovie.bun FEMoviesStateManager dlc_fmv01_grip");
    // The movie counts as played as soon as it is requested, not when it ends.
    EXPECT_TRUE(FEDemoHubMemory::MoviePlayed("dlc_fmv01_grip"));
    // One transition step later the bundle flow is the child.
    flow.ProcessTransitions();
    // The movie's flow returns: the event starts.
    flow.SetSubState(FEDemoHubStateManager::kMovie);
    // The end of the movie is reported by hand; it is this call that requests mode 3 for the
    // event.
    flow.OnChildFinished(0);
    EXPECT_EQ(FERequestedMode::Mode(), 3);
    EXPECT_EQ(FERequestedMode::Argument(), 0);
    // The loading screen event waits in the queue, so nothing is noted before it is pumped.
    EventSys::PumpGeneralQueue();
    EXPECT_EQ(loading, std::vector<int>{34});

    // A second accept starts the event without the movie.
    FEDemoHubStateManager again(&parent);
    again.Start();
    again.OnAccept();
    again.OnButtonSelected(0x12345678u);
    EXPECT_EQ(data.values[5042], 0) << "an unknown button counts as the first";
    EXPECT_EQ(gMade.size(), 1u);
    // The flow still passes through the movie's sub-state, but gMade shows that no second movie
    // flow was made.
    EXPECT_EQ(again.GetSubState(), FEDemoHubStateManager::kMovie);
    EXPECT_EQ(FERequestedMode::Mode(), 3);
}

TEST_F(DemoHub, BackOnTheDialogKeepsTheDrivingOption) {
    // A value other than 0 is set first, so that a dialog left by back would be caught if it wrote
    // its default.
    data.values[5042] = 1;
    FEDemoHubStateManager flow(&parent);
    flow.Start();
    flow.OnAccept();
    flow.OnBack();
    flow.ProcessTransitions();
    EXPECT_EQ(flow.GetSubState(), FEDemoHubStateManager::kStartScreen);
    EXPECT_EQ(data.values[5042], 1);
    // From the start screen, unlike from the dialog, back ends the flow.
    flow.OnBack();
    EXPECT_EQ(flow.GetResult(), 1);
}

TEST_F(DemoHub, CodeOneAwayFromTheFirstDemoHubOnlyTogglesTheOptions) {
    FEDemoHubStateManager flow(&parent);
    flow.Start();
    flow.OnCodeActivated(1);
    EXPECT_TRUE(FEDemoHubMemory::OptionsFlag());
    EXPECT_EQ(flow.GetChoice(), 0);
    flow.OnCodeActivated(2);
    EXPECT_TRUE(FEDemoHubMemory::OptionsFlag()) << "other codes are ignored";
    flow.OnCodeActivated(1);
    EXPECT_FALSE(FEDemoHubMemory::OptionsFlag());
    // The key's presence is tested, not its value, so even a 0 written there would be noticed.
    EXPECT_EQ(data.values.count(6002), 0u);
}

TEST_F(DemoHub, TitlesOfAnUnknownHubAreEmpty) {
    // A hub that is not known fails the command and leaves an empty title, so a caller can still
    // show the text.
    DALDemoCommands::GetHubTitleData titles(0x5262B260u);
    EXPECT_FALSE(titles.Execute());
    EXPECT_STREQ(titles.mTitle, "");
    DALDemoCommands::GetCurrentHubTitleData current;
    EXPECT_FALSE(current.Execute());
    EXPECT_STREQ(current.mSubtitle, "");
}

TEST_F(DemoHub, ChoiceIsRememberedForTheNextVisit) {
    FEDemoHubMemory::SetChoice(1);
    FEDemoHubStateManager flow(&parent);
    // The flow has not been started: the choice is already taken from the memory when it is
    // constructed.
    EXPECT_EQ(flow.GetChoice(), 1);
}

} // namespace
