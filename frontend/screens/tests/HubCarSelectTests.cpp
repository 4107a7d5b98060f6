// The hub car select: one car per race mode into the career's car slots, the
// supplied cars of a challenge hub, the final step's backup car, the two
// players' walk, the filter between own and lent cars, the drag warnings by
// drive class, and the screen's list, placeholder and counter.
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/shell/FEPressStart.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "frontend/screens/tests/ScreenTestValues.h"

#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/FECareer.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/common/FEShellServices.h"

#include "core/Hash.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace screentest;
using namespace FECarSelectStates;

// The icon hashes by which a hub names its race modes. The tests run the hub car select with its
// own screen, on a package built in memory and with HubData answering the data commands. The flow
// asks for the hub's modes, then for each mode's cars, and every accept stores a car handle in the
// career's tables and moves on, until the last one ends the flow with 1. In the lists and tables
// grip is mode 0, drift 1 and drag 2.
const uint32_t kGrip = FEHashUpper("MODE_ICON_GRIP"), kDrift = FEHashUpper("MODE_ICON_DRIFT"),
               kDrag = FEHashUpper("MODE_ICON_DRAG");

// The name hash follows from the handle, so different cars have different names: handle 10 gives
// 0x100A.
DALCarListEntry Car(int32_t handle, int mode, int driveType = 0) {
    DALCarListEntry e;
    e.mHandle = handle;
    e.mNameHash = 0x1000u + uint32_t(handle);
    e.mMode = mode;
    e.mDriveType = driveType;
    return e;
}

// The hub's modes and cars as the data layer answers them.
class HubData final : public Values {
public:
    // The command's dynamic type selects the answer. True means that it was answered; any type not
    // listed falls through to false.
    bool ExecuteCommand(DLCommandObject* command) override {
        if (auto* modes = dynamic_cast<DALHubCommands::GetRaceModeTypesFromHub*>(command)) {
            modes->mEntries.clear();
            for (uint32_t icon : icons)
                modes->mEntries.push_back({icon, 0, 1});
            // The backup car travels in the same answer as the modes, with -1 for no such car.
            modes->mCarHandle = backup;
            modes->mCarMode = backupMode;
            return true;
        }
        if (auto* cars = dynamic_cast<DALVehicleCommands::GetCarsForHub*>(command)) {
            // Indexing the map makes an empty list for a mode that no test filled, so such a mode
            // has no cars rather than a failed command.
            cars->mCars = carsByMode[cars->mMode];
            cars->mKinds = kindsByMode[cars->mMode];
            // Only the drag mode can report special drag races, even with the flag set for the
            // whole hub.
            cars->mSpecialDragRaces = cars->mMode == 2 && specialDrag;
            return true;
        }
        if (auto* info = dynamic_cast<DALVehicleCommands::GetBlueprintInfo*>(command)) {
            // A handle not listed gets no row, yet the command still succeeds: no blueprint is an
            // answer, not an error.
            if (blueprints.count(info->mHandle) != 0) {
                DALVehicleCommands::DALBlueprintRow row;
                row.mActive = 1;
                info->mRows.push_back(row);
            }
            return true;
        }
        // These are answered without filling anything in, so their results keep the values they
        // were constructed with.
        if (dynamic_cast<DALVehicleCommands::GetTierForCustomizableCar*>(command) != nullptr ||
            dynamic_cast<DALVehicleCommands::GetSliderStats*>(command) != nullptr)
            return true;
        if (dynamic_cast<DALCareerCommands::ExitForwardFromCarSelect*>(command) != nullptr) {
            ++exits;
            return true;
        }
        if (dynamic_cast<DALOnlineCommands::LeaveOnlineRaceCommand*>(command) != nullptr) {
            ++leaves;
            return true;
        }
        return false;
    }
    std::vector<uint32_t> icons;
    std::map<int, std::vector<DALCarListEntry>> carsByMode;
    // Runs parallel to carsByMode, one kind for each car at the same position: 1 for an own car, 2
    // for a lent one. The kinds combine as bits, so a mode with both offers 3.
    std::map<int, std::vector<uint8_t>> kindsByMode;
    std::map<int32_t, bool> blueprints;
    int32_t backup = -1;
    int backupMode = -1;
    bool specialDrag = false;
    int exits = 0, leaves = 0;
};

class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
};

// Builds the package with the objects that the flow and the screen look up by name or hash. Each
// image lists the scripts it can be given, and a test reads back the one last set.
fetest::Bytes CarSelectPackage() {
    PackageBuilder b(FEHubMapCarSelectStateManager::kPackage);
    b.Text(FEHubMapCarSelect::kCounter)
        .Text("CAR_TYPE_DATA")
        .Text(FEHubMapCarSelectStateManager::kFilterText);
    b.Image(FECarSelectArraySlot::kImage)
        .Image(FEHubMapCarSelectStateManager::kFilterHint, {"SHOW", "HIDE"})
        .Image(FEHubMapCarSelect::kBlueprintHint, {"SHOW", "HIDE"})
        .Image(FEHubMapCarSelect::kCarInfoGroup)
        .Image("LEFT_ARROW", {"DISABLE", "NORMAL"})
        .Image("RIGHT_ARROW", {"DISABLE", "NORMAL"})
        .Image(FEHubMapCarSelect::kFinalMarker, {"POS_1", "POS_2", "POS_3", "POS_4", "POS_5"});
    // The markers are given as hashes, not names; each can stand at any of the five places that
    // the loop below fills.
    for (uint32_t m : FEHubMapCarSelect::kModeMarkers)
        b.Image(m, {"POS_1", "POS_2", "POS_3", "POS_4", "POS_5"});
    // The places are numbered from 1, so the names run from EVENT_ICON_GROUP_1 to
    // EVENT_ICON_GROUP_5.
    for (int n = 1; n <= 5; ++n) {
        b.Image("EVENT_ICON_GROUP_" + std::to_string(n), {"SHOW"});
        b.Image("EVENT_ICON_" + std::to_string(n), {"HIGHLIGHT", "UNHIGHLIGHT"});
        b.Text("CAR_TYPE_DATA_" + std::to_string(n));
    }
    return b.Build();
}

class HubCarSelect : public ::testing::Test {
protected:
    // The default hub has two grip cars, 10 and 11, and one drift car, 20, all of them own cars.
    // Tests change these lists before the flow starts, because the flow reads them then.
    void SetUp() override {
        CreateFECareer();
        records.images[FEHubMapCarSelectStateManager::kPackage] = CarSelectPackage();
        cFEng::CreateFEng();
        root = std::make_unique<FEManager>();
        data.icons = {kGrip, kDrift};
        data.carsByMode[0] = {Car(10, 0), Car(11, 0)};
        data.kindsByMode[0] = {1, 1};
        data.carsByMode[1] = {Car(20, 1)};
        data.kindsByMode[1] = {1};
    }
    // The screen goes first, as it was built on a package that belongs to FEng. The career goes
    // after the flow's manager, since the flows store their choices in it.
    void TearDown() override {
        screen.reset();
        cFEng::DestroyFEng();
        EventSys::PumpGeneralQueue();
        root.reset();
        DestroyFECareer();
        FERequestedMode::Set(0, 0);
    }
    // The flow started, with its screen up and activated.
    std::unique_ptr<FEHubMapCarSelectStateManager> Begin(int entry, bool online = false) {
        auto flow = std::make_unique<FEHubMapCarSelectStateManager>(&parent, entry, 0x1234u, online);
        // Start decides where the flow begins; the screen is then opened by the test and has to
        // exist before OnActivate is called.
        flow->Start();
        OpenScreen();
        flow->OnActivate();
        return flow;
    }
    void OpenScreen() {
        // The old screen is dropped before the package is pushed again, so two screens never stand
        // on the same name.
        screen.reset();
        const char* name = FEHubMapCarSelectStateManager::kPackage;
        cFEng::Get()->PushPackage(name, 0);
        // Lets the engine act on the push at once; FindPackage just below needs the package to be
        // there.
        cFEng::Get()->UpdateEngineNow();
        screen = std::make_unique<FEHubMapCarSelect>(
            ScreenConstructorData{name, cFEng::Get()->FindPackage(name), 0});
    }
    // The second index is the race mode, except that row 4 holds the backup car.
    static int32_t Slot(int variant, int mode, int bank) {
        return GetFECareer()->mTables[variant].mHandles[mode][bank];
    }
    static std::string Text(const std::string& name) {
        return TextOf(FEngFindObject(FEHubMapCarSelectStateManager::kPackage, FEHashUpper(name.c_str())));
    }

    fetest::ImageRecords records;
    // Declared after the records it refers to, so it is taken down before them; access and data
    // below follow the same order.
    FEPackageRecordsService::Scoped recordsInstalled{records};
    HubData data;
    ScopedScreenDataAccess access{data};
    std::unique_ptr<FEManager> root;
    Parent parent;
    std::unique_ptr<FEHubMapCarSelect> screen;
};

TEST_F(HubCarSelect, OneCarPerModeGoesIntoTheCareerSlotsAndTheRaceTakesTheFirstRacesMode) {
    // Entry 0 gives variant 0, so every slot checked below lies in the career's first table.
    auto flow = Begin(0);
    EXPECT_EQ(flow->GetModeCount(), 2);
    EXPECT_EQ(flow->GetSubState(), kFirstMode);
    EXPECT_EQ(flow->GetVariant(), 0);
    ASSERT_EQ(flow->GetItems().size(), 2u);
    EXPECT_EQ(screen->GetDatumCount(), 2);
    flow->OnAccept(); // grip: the first car
    EXPECT_EQ(flow->GetSubState(), kFirstMode + 1);
    EXPECT_EQ(flow->GetModeIndex(), 1);
    // The accept stores the car as it moves on, so grip's slot is filled while drift is still
    // being chosen.
    EXPECT_EQ(Slot(0, 0, 0), 10);
    // With per-mode choice (grip offers two) the final step follows drift.
    EXPECT_TRUE(flow->HasPerModeChoice());
    flow->OnAccept();
    EXPECT_EQ(Slot(0, 1, 0), 20);
    EXPECT_EQ(flow->GetModeIndex(), 2) << "the final step";
    // The final step offers the other cars of modes with two or more.
    ASSERT_EQ(flow->GetItems().size(), 1u);
    // Car 10 was taken for grip, which leaves 11. Drift has a single car and therefore adds
    // nothing to this list.
    EXPECT_EQ(flow->GetItems()[0].car, 11);
    data.values[14026] = 1;
    data.values[14007] = 77;
    // Drift is 2 in this value although its row in the tables is 1, so the car driven has to be 20
    // and not grip's 10.
    data.values[3057] = 2; // the first race is a drift race
    flow->OnAccept();
    EXPECT_EQ(flow->GetBackupChoice(0), 11);
    // The backup car goes to row 4 and leaves the cars chosen for grip and drift as they were.
    EXPECT_EQ(Slot(0, 4, 0), 11);
    EXPECT_EQ(flow->GetResult(), 1);
    EXPECT_EQ(FERequestedMode::Mode(), 1);
    flow->OnExit();
    EXPECT_EQ(data.values[6002], 20) << "the player drives the drift car";
    EXPECT_EQ(data.exits, 1);
}

TEST_F(HubCarSelect, AChallengeHubWithSuppliedCarsRacesWithoutAScreen) {
    data.values[14018] = 1;
    // Car 30 is the backup and its mode is 2, which is neither of the hub's own modes.
    data.backup = 30;
    data.backupMode = 2;
    FEHubMapCarSelectStateManager flow(&parent, 0, 0x1234u, false);
    flow.Start();
    EXPECT_EQ(flow.GetResult(), 1);
    // No package was pushed: Start filled the slots and finished by itself.
    EXPECT_EQ(flow.GetPushCount(), 0);
    // Where a mode has several cars the first one listed is taken, here 10 and not 11.
    EXPECT_EQ(Slot(0, 0, 0), 10);
    EXPECT_EQ(Slot(0, 1, 0), 20);
    EXPECT_EQ(Slot(0, 4, 0), 30);
    // The backup car's mode is stored along with its handle.
    EXPECT_EQ(GetFECareer()->mTables[0].mModeTypeWord[0], 2);
    EXPECT_EQ(flow.GetMask(0), 0x7);
}

TEST_F(HubCarSelect, AnEmptyModeShowsThePlaceholderAndCannotBeCompleted) {
    data.carsByMode[1].clear();
    data.kindsByMode[1].clear();
    auto flow = Begin(1);
    EXPECT_EQ(flow->GetVariant(), 1);
    // The counter gives the place from 1 and the total, so the first of the two grip cars shows as
    // 1 and 2.
    EXPECT_EQ(screen->GetCounter(), (std::pair<int, int>{1, 2}));
    flow->OnAccept(); // grip
    EXPECT_EQ(screen->GetCounter(), (std::pair<int, int>{0, 0}));
    // The placeholder is an entry in the screen's list, but the counter leaves it out and stays at
    // 0 and 0.
    ASSERT_EQ(screen->GetDatumCount(), 1);
    auto* placeholder = static_cast<CarSelectDatum*>(screen->GetDatum(0));
    EXPECT_EQ(placeholder->carName, CarSelectDatum::kPlaceholderName);
    EXPECT_EQ(placeholder->car, -1);
    EXPECT_EQ(placeholder->modeType, 4);
    const int before = flow->GetSubState();
    flow->OnAccept(); // the placeholder stores -1: a step back
    // The flow goes back to grip rather than on, so it cannot finish while drift has no car.
    EXPECT_EQ(flow->GetSubState(), before - 1);
    EXPECT_EQ(flow->GetResult(), -1) << "still choosing";
}

TEST_F(HubCarSelect, TheFilterFlipsOnlyWhenBothKindsAreOffered) {
    data.kindsByMode[0] = {1, 2}; // an own car and a lent one
    auto flow = Begin(1);
    // Both kinds are present, 1 and 2, which combine to 3; only then can the filter be flipped.
    EXPECT_EQ(flow->GetKindsOffered(), 3);
    EXPECT_EQ(flow->GetFilter(), 2) << "nothing chosen yet on a race day: the lent cars";
    ASSERT_EQ(flow->GetItems().size(), 1u);
    EXPECT_EQ(flow->GetItems()[0].car, 11);
    // The trigger changes the filter from 2 to 1 and the list is built again, so its first item
    // changes from car 11 to car 10.
    flow->OnLeftTriggerPressed();
    EXPECT_EQ(flow->GetFilter(), 1);
    EXPECT_EQ(flow->GetItems()[0].car, 10);
    flow->OnAccept();
    // Drift has own cars only: the hint hides and the triggers do nothing.
    EXPECT_EQ(flow->GetKindsOffered(), 1);
    // The left trigger flipped the filter for grip; here, with one kind offered, the right one
    // leaves it at 1.
    flow->OnRightTriggerPressed();
    EXPECT_EQ(flow->GetFilter(), 1);
    EXPECT_EQ(ScriptOf(FEngFindObject(FEHubMapCarSelectStateManager::kPackage,
                                      FEHubMapCarSelectStateManager::kFilterHint)),
              "HIDE");
}

// With one mode and one car a single accept completes the choice, so the warning comes directly
// after it.
TEST_F(HubCarSelect, TheDragWarningFollowsTheChosenCarsDriveClass) {
    for (int driveClass : {1, 2}) {
        // The data is set anew in each round and Begin makes a new flow and screen, so the second
        // drive class does not depend on the first.
        data.icons = {kDrag};
        data.carsByMode[2] = {Car(40, 2, driveClass)};
        data.kindsByMode[2] = {1};
        // Makes the drag list report special drag races along with its one car.
        data.specialDrag = true;
        auto flow = Begin(0);
        flow->OnAccept();
        EXPECT_EQ(flow->GetSubState(), driveClass == 1 ? kDragWarning : kDragWarningOther) << driveClass;
        // The warning holds the result back: the flow has none until the dialog's second button
        // confirms.
        EXPECT_EQ(flow->GetResult(), -1);
        flow->OnButtonSelected(FEDialogScreen::kNormalSet[1]); // confirmed
        EXPECT_EQ(flow->GetResult(), 1) << driveClass;
    }
}

TEST_F(HubCarSelect, TwoPlayersBackFromTheSecondRestartsTheFirstAndBackFromTheFirstLeaves) {
    // The first player needs a port from the start, as the ports are checked again when the
    // players step back.
    root->SetPlayerPort(0, 0);
    auto flow = Begin(3);
    // Entry 3 is the walk for two players. This value is 1 for as long as it lasts and 0 again
    // once the first player leaves.
    EXPECT_EQ(data.values[14024], 1);
    // One accept for grip and one for drift. The final step with a backup car is left out,
    // although grip has a second car.
    flow->OnAccept();
    flow->OnAccept();
    EXPECT_EQ(flow->GetSubState(), kPressStart) << "no per-mode choice for two players: the press start";
    EXPECT_FALSE(flow->HasPerModeChoice());
    EXPECT_FALSE(flow->IsUnplugErrorAllowable());
    // Once the screen is gone the press-start flow is the child; the second
    // player joins.
    for (int i = 0; i < 4 && dynamic_cast<FEPressStartStateManager*>(flow->GetDeepestActive()) == nullptr;
         ++i) {
        // Each round tells the flow that its package is gone and lets it take one transition step.
        // The limit of four makes a flow that never arrives fail the assertion below instead of
        // looping for ever.
        FEPackage* package = cFEng::Get()->FindPackage(FEHubMapCarSelectStateManager::kPackage);
        package->savedControllerMask = 1;
        flow->OnScreenDestroyed(package);
        flow->ProcessTransitions();
    }
    ASSERT_NE(dynamic_cast<FEPressStartStateManager*>(flow->GetDeepestActive()), nullptr);
    // A result of 1 from the press start means that the second player joined, and the choice
    // begins again for player 1.
    flow->ChildFinished(1);
    EXPECT_EQ(flow->GetPlayer(), 1);
    EXPECT_EQ(flow->GetSubState(), kScreen);
    // The first player's screen was closed for the press start, so the second player needs a new
    // one before the flow is activated.
    OpenScreen();
    flow->OnActivate();
    flow->OnBack();
    EXPECT_EQ(flow->GetPlayer(), 0) << "the first player chooses again";
    EXPECT_EQ(flow->GetResult(), -1);
    // Stepping back releases the second player's port, and 255 marks it as free. The second player
    // would have to join again.
    EXPECT_EQ(root->GetPlayerPort(1), 255);
    OpenScreen();
    flow->OnActivate();
    flow->OnBack();
    EXPECT_EQ(flow->GetResult(), 0);
    EXPECT_EQ(data.values[14024], 0);
    EXPECT_EQ(root->GetPlayerPort(0), 0) << "port 4 (none) is kept as 0";
}

TEST_F(HubCarSelect, AnOnlineRaceThatEndedLeavesAtOnce) {
    // With this value at 0 the online flow ends inside Start, after sending the leave command
    // exactly once.
    data.values[12023] = 0;
    FEHubMapCarSelectStateManager flow(&parent, 6, 0x1234u, true);
    flow.Start();
    EXPECT_EQ(flow.GetResult(), 1);
    EXPECT_EQ(data.leaves, 1);
}

} // namespace

namespace {

TEST_F(HubCarSelect, TheRaceWeekendTutorialPlaysOnceBeforeTheFirstChoice) {
    data.values[6008] = 1;
    FEHubMapCarSelectStateManager flow(&parent, 1, 0x1234u, false);
    flow.Start();
    EXPECT_EQ(flow.GetSubState(), kMovie);
    EXPECT_EQ(flow.GetModeCount(), 0) << "no lists before the movie";
    // The request for the tutorial is cleared when the movie starts, not when it ends, so it is
    // not asked for a second time.
    EXPECT_EQ(data.values[6008], 0);
    // Only the end of the movie makes the flow read the hub's modes and open the screen.
    flow.ChildFinished(0);
    EXPECT_EQ(flow.GetSubState(), kScreen);
    EXPECT_EQ(flow.GetModeCount(), 2);
}

} // namespace

#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/screens/career/FEHubScreens.h"
#include "frontend/screens/race/LoadingScreens.h"

namespace {

TEST_F(HubCarSelect, TheFlowTableAndTheScreenFactoryKnowTheseScreens) {
    // The flow table and the screen factory are filled by these calls, so they have to come before
    // any lookup below.
    RegisterHubMapCarSelect();
    RegisterHubScreens();
    LoadingScreens::Install();
    FEFlowRequest request{&parent, 1};
    request.variant = 0x1234;
    // Create hands over a new flow that the caller owns. It is not started here, so only the
    // values taken from the request are checked.
    std::unique_ptr<FEStateManager> made(FEFlows::Create(FEHubMapCarSelectStateManager::kFlowName, request));
    auto* flow = dynamic_cast<FEHubMapCarSelectStateManager*>(made.get());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->GetEntryValue(), 1);
    // The variant follows from entry 1, as it does when a test makes the flow directly.
    EXPECT_EQ(flow->GetVariant(), 1);
    for (const char* package : {"Car_Select.fng", "Loading.fng", "Loading_Tips.fng", "FEHubProgress.fng",
                                "FESdominate.fng", "FEHubForcedCarRepair.fng", "FESSHubWinDialog.fng"}) {
        // The factory is searched by the hash of the package name, not by the name itself.
        const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(package));
        ASSERT_NE(row, nullptr) << package;
        EXPECT_NE(row->factory, nullptr) << package;
    }
}

} // namespace
