// The customisation flow driven through its handlers on the fixture car:
// the tutorial, the list's keys, the purchase, keep and discard, the dialogs
// it shows and the sounds it plays.
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "game/events/EventSys.h"
#include "tools/mkdata/GarageSample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Garage;
using namespace GarageTest;

class RecordingOutput final : public GarageFlowOutput {
public:
    void ShowDialog(const GarageDialog& d) override { dialogs.push_back(d); }
    void PlaySound(int type) override { sounds.push_back(type); }
    void PlayNamedSound(const char* name) override { named.push_back(name); }
    void SendToPackage(uint32_t message) override { messages.push_back(message); }
    std::vector<GarageDialog> dialogs;
    std::vector<int> sounds;
    std::vector<std::string> named;
    std::vector<uint32_t> messages;
};

// A parent that hears its child's result.
class Parent final : public FEStateManager {
public:
    Parent() : FEStateManager(nullptr) {}
    void Start() override {}
};

// A child flow made by name, recording what it was made with.
struct Made {
    std::string movie;
    int entry = -1;
    int count = 0;
};
Made gMade;
class ChildFlow final : public FEStateManager {
public:
    explicit ChildFlow(FEStateManager* parent) : FEStateManager(parent) {}
    void Start() override {}
};
FEStateManager* MakeChildFlow(const FEFlowRequest& r) {
    gMade.movie = r.movie != nullptr ? r.movie : "";
    gMade.entry = r.entryValue;
    ++gMade.count;
    return new ChildFlow(r.parent);
}

constexpr uint32_t kFirst = FEDialogScreen::kNormalSet[0];
constexpr uint32_t kSecond = FEDialogScreen::kNormalSet[1];

class CustomizeFlow : public GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        gMade = Made{};
        DALManager::Get().SetInt(6043, 1, -1, -1, -1); // tutorial seen, unless a test clears it
    }
    void TearDown() override {
        flow.reset();
        EventSys::PumpGeneralQueue();
        GarageCar::TearDown();
    }
    FECustomizeStateManager& Open(bool changesMade = false) {
        flow = std::make_unique<FECustomizeStateManager>(&parent, handle, changesMade, false);
        flow->Start();
        return *flow;
    }
    int LastDialog() const { return output.dialogs.empty() ? -1 : output.dialogs.back().mSubState; }

    RecordingOutput output;
    GarageFlowOutputService::Scoped outputInstalled{output};
    Parent parent;
    std::unique_ptr<FECustomizeStateManager> flow;
};

TEST_F(CustomizeFlow, TutorialPlaysOnceThenTheListOpens) {
    career->mFlags &= ~FECareer::kFlag6043;
    {
        FEFlows::ScopedRow movies(FEFlows::kMovies, &MakeChildFlow);
        FECustomizeStateManager& f = Open();
        EXPECT_EQ(f.GetSubState(), 0);
        EXPECT_EQ(gMade.movie, kTutorialMovie);
        f.OnChildFinished(0);
        EXPECT_EQ(f.GetSubState(), 1);
        int seen = 0;
        DALManager::Get().GetInt(6043, &seen, -1, -1, -1);
        EXPECT_EQ(seen, 1);
        // A second entry skips the tutorial.
        gMade = Made{};
        FECustomizeStateManager& again = Open();
        EXPECT_EQ(gMade.count, 0);
        EXPECT_EQ(again.GetSubState(), 1);
    }
    // Without a movie flow the tutorial counts as played; changes-made opens
    // the option page.
    career->mFlags &= ~FECareer::kFlag6043;
    EXPECT_EQ(Open(true).GetSubState(), 2);
}

TEST_F(CustomizeFlow, ListKeysCycleFiltersAndWrapBlueprints) {
    FECustomizeStateManager& f = Open();
    GarageCarList& list = f.List();
    ASSERT_TRUE(list.HasCars());
    // Triggers: 3 -> shared -> all -> grip; from all the left trigger goes to shared.
    list.mFilter = 3;
    const int cycle[] = {GarageCarList::kSharedFilter, GarageCarList::kAllCars, 0};
    for (int expected : cycle) {
        f.OnRightTriggerPressed();
        EXPECT_EQ(list.mFilter, expected);
    }
    list.mFilter = GarageCarList::kAllCars;
    f.OnLeftTriggerPressed();
    EXPECT_EQ(list.mFilter, GarageCarList::kSharedFilter);
    EXPECT_EQ(output.sounds.back(), 13);
    // In the shared list the blueprint keys do nothing (this car list is empty).
    f.OnUp();
    EXPECT_EQ(list.mBlueprint, 0);
    list.mFilter = GarageCarList::kAllCars;
    list.Load(handle);
    f.OnUp();
    EXPECT_EQ(list.mBlueprint, 2);
    EXPECT_EQ(output.sounds.back(), 6);
    f.OnDown();
    EXPECT_EQ(list.mBlueprint, 0);
    EXPECT_EQ(output.sounds.back(), 5);
}

// The list opens on each car's active blueprint and shows that blueprint on
// the garage car once the flow serves its car reload.
TEST_F(CustomizeFlow, TheListSelectsTheActiveBlueprintAndShowsItsCar) {
    FEPlayerCarEntry* car = db->FindCarByHandle(handle);
    ASSERT_NE(car, nullptr);
    ASSERT_TRUE(Record().ResetBlueprintToStock(1));
    ASSERT_TRUE(car->SetActiveBlueprint(1));
    FECustomizeStateManager& f = Open();
    EXPECT_EQ(f.List().mBlueprint, 1);
    EXPECT_TRUE(display.visible);
    const int shown = display.shown;
    f.Update();
    EXPECT_EQ(display.shown, shown + 1);
    // A blueprint step asks for the car again.
    f.OnDown();
    EXPECT_EQ(f.List().mBlueprint, 2);
    f.Update();
    EXPECT_EQ(display.shown, shown + 2);
    // An empty list hides the garage car.
    f.List().SetFilter(GarageCarList::kSharedFilter, -1);
    ASSERT_FALSE(f.List().HasCars());
    EXPECT_FALSE(display.visible);
}

// An own car's options: customise and summary, then delete while more than
// one blueprint is filled or reset to stock for the only one, and make
// active for a blueprint that is not.
TEST_F(CustomizeFlow, TheOptionsFollowTheFilledAndActiveBlueprints) {
    GarageCarList list;
    list.Load(handle);
    ASSERT_TRUE(list.IsFilled(0));
    ASSERT_TRUE(list.IsActive(0));
    ASSERT_FALSE(list.IsFilled(1));
    list.OpenOptions(true);
    EXPECT_EQ(list.mOptions, (std::vector<int>{0, 1, 3}));
    ASSERT_TRUE(Record().ResetBlueprintToStock(1));
    list.Load(handle);
    list.mBlueprint = 1;
    list.OpenOptions(true);
    EXPECT_EQ(list.mOptions, (std::vector<int>{0, 1, 2, 4}));
}

// A shared blueprint goes only onto the player's cars of the shared car's
// model: choosing the option lists those, in every mode; backing out shows
// the shared list again with the shared car selected.
TEST_F(CustomizeFlow, ASharedBlueprintIsOfferedOnlyToCarsOfItsModel) {
    // A stock car of a second model, in a free row.
    size_t row = 1;
    while (row < std::size(db->mEntries) && db->mEntries[row].InUse())
        ++row;
    ASSERT_LT(row, std::size(db->mEntries));
    const auto stock = int32_t(300 + row);
    db->mEntries[row] = {stock, 0x101, 78, 0, kCarFlagStock | kCarFlagAllRaceModes, 255, 255, 0, 0};
    FEPlayerCarEntry* other = db->CreateCustomizableCar(stock);
    ASSERT_NE(other, nullptr);
    FEPlayerCarEntry* shared = db->CreateSharedCar(&Record().mBlueprints[0], 77);
    ASSERT_NE(shared, nullptr);
    const int32_t sharedHandle = shared->mHandle;
    FECustomizeStateManager& f = Open();
    GarageCarList& list = f.List();
    list.SetFilter(GarageCarList::kSharedFilter, sharedHandle);
    ASSERT_EQ(list.mCars.size(), 1u);
    f.SetSubState(2);
    list.OpenOptions(true);
    ASSERT_FALSE(list.mOptions.empty());
    EXPECT_EQ(list.mOptions[0], 5);
    f.OnItemChosen(5, 14);
    EXPECT_EQ(f.GetSubState(), 23);
    EXPECT_EQ(list.mFilter, GarageCarList::kAllCars);
    ASSERT_EQ(list.mCars.size(), 1u);
    EXPECT_EQ(list.mCars[0].mHandle, handle);
    EXPECT_EQ(list.mTargetTitle, GarageCarList::TargetTitle::kChoosing);
    // Any filter step drops the model: every own car again.
    GarageCarList copy = list;
    copy.SetFilter(GarageCarList::kAllCars, -1);
    EXPECT_EQ(copy.mCars.size(), 2u);
    f.OnBack();
    EXPECT_EQ(f.GetSubState(), 1);
    EXPECT_EQ(list.mFilter, GarageCarList::kSharedFilter);
    EXPECT_EQ(list.mModelFilter, -1);
    ASSERT_NE(list.Selected(), nullptr);
    EXPECT_EQ(list.Selected()->mHandle, sharedHandle);
    EXPECT_EQ(list.mTargetTitle, GarageCarList::TargetTitle::kRestored);
}

TEST_F(CustomizeFlow, EmptyBlueprintFillsWithStockAndDiscardClearsIt) {
    FECustomizeStateManager& f = Open();
    f.OnDown(); // blueprint 1, empty
    ASSERT_FALSE(f.List().IsFilled(1));
    f.OnAccept();
    EXPECT_TRUE(f.NewBlueprint());
    EXPECT_TRUE(CustomizeSession::Get().IsActive());
    EXPECT_EQ(CustomizeSession::Get().GetBlueprint(), 1);
    EXPECT_EQ(f.GetNextSubState(), 13);
    f.List().LoadBlueprints();
    EXPECT_TRUE(f.List().IsFilled(1));

    // A part in the cart, then back and discard: nothing bought, blueprint empty.
    f.SetSubState(13);
    Buy(StandardSelectablePart(kCarSlotHood, Part(kHoods, 1)));
    EXPECT_EQ(Cash(), 9600);
    f.OnBack();
    EXPECT_EQ(LastDialog(), 19);
    EXPECT_EQ(output.dialogs.back().mButtons[0], 0xFA86B580u);
    EXPECT_EQ(output.dialogs.back().mButtons[1], 0x7F190E9Cu);
    f.OnButtonSelected(kSecond);
    EXPECT_TRUE(ShoppingCart::Get().Items().empty());
    EXPECT_FALSE(f.NewBlueprint());
    EXPECT_EQ(career->mCash, 10000);
    f.List().LoadBlueprints();
    EXPECT_FALSE(f.List().IsFilled(1));
}

TEST_F(CustomizeFlow, KeepBuysTheCartAndAsksAboutTheActiveBlueprint) {
    FECustomizeStateManager& f = Open();
    f.OnDown();
    f.OnAccept(); // blueprint 1, not the active one
    f.SetSubState(13);
    Buy(MorphsmithSelectablePart(kCarSlotBody, Part(kKits, 3, 2)));
    EXPECT_EQ(Cash(), 9300);
    EXPECT_EQ(career->mCash, 10000);
    f.OnBack();
    f.OnButtonSelected(kFirst); // keep
    EXPECT_EQ(career->mCash, 9300);
    EXPECT_TRUE(ShoppingCart::Get().Items().empty());
    EXPECT_TRUE(f.ChangesMade());
    EXPECT_TRUE(Record().IsBodyKit(1, 2, 3));
    EXPECT_EQ(f.GetNextSubState(), 21);
    f.SetSubState(21);
    f.ShowState();
    EXPECT_EQ(LastDialog(), 21);
    f.OnButtonSelected(kSecond);
    EXPECT_EQ(db->FindCarByHandle(handle)->GetActiveBlueprint(), 1);
}

TEST_F(CustomizeFlow, PartListsPlayInstallSoundsAndCountOnlyTheDifference) {
    FECustomizeStateManager& f = Open();
    CustomizeSession::Get().Begin(handle, 0);
    career->mCash = 500;
    Buy(StandardSelectablePart(kCarSlotHood, Part(kHoods, 1))); // 400 in the cart
    EXPECT_EQ(Cash(), 100);
    // The focused hood costs 450: it replaces the one in the cart, so 50 is needed.
    StandardSelectablePart(kCarSlotHood, Part(kHoods, 3)).Preview(true);
    f.SetSubState(45);
    EXPECT_TRUE(f.CanAffordFocusedPart());
    f.OnAccept();
    EXPECT_EQ(output.sounds.back(), 1);
    EXPECT_EQ(ShoppingCart::Get().Items().size(), 1u);
    EXPECT_EQ(Cash(), 50);
    EXPECT_EQ(f.GetNextSubState(), 13);
    // A part beyond the cash shows message 3 and returns where it was.
    StandardSelectablePart(kCarSlotSpoiler, Part(kHoods, 1)).Preview(true);
    f.SetSubState(38);
    f.OnAccept();
    EXPECT_EQ(output.named.back(), "SOUND_CUST_DRIVETRAIN_INSTALL");
    EXPECT_EQ(LastDialog(), 3);
    // Accept with nothing focused is ignored.
    CustomizeSession::Get().ClearPreview(0);
    output.dialogs.clear();
    f.OnAccept();
    EXPECT_TRUE(output.dialogs.empty());
}

TEST_F(CustomizeFlow, SaleRefusalsRepairGatingAndLayerLimit) {
    FECustomizeStateManager& f = Open();
    // The only car: selling is refused with message 8.
    f.OnButtonPressed5();
    EXPECT_EQ(LastDialog(), 8);
    EXPECT_EQ(output.sounds.back(), 12);
    // A second car of another mode: message 9 names the car's mode.
    FEPlayerCarEntry* other = db->CreateCustomizableCar(0);
    ASSERT_NE(other, nullptr);
    other->SetCarMode(2);
    f.List().Load(handle);
    f.SetSubState(1);
    f.OnButtonPressed5();
    EXPECT_EQ(LastDialog(), 9);
    EXPECT_TRUE(output.dialogs.back().mFormatted);

    // Twenty layers pending: the add row shows message 67.
    CustomizeSession::Get().Begin(handle, 0);
    for (int layer = 0; layer < 20; ++layer)
        CustomizeSession::Get().AddVinylCommand(
            new EditLayerCommand(VinylSelectablePart(layer, Part(kHoods, 0), 0)));
    f.SetSubState(56);
    f.OnItemChosen(0, 14);
    EXPECT_EQ(LastDialog(), 67);
    EXPECT_EQ(output.dialogs.back().mText, 0x21F8BC91u);
    CustomizeSession::Get().DeleteVinylCommands();
    f.SetSubState(56);
    f.OnItemChosen(0, 14);
    EXPECT_EQ(f.GetNextSubState(), 57);
}

TEST_F(CustomizeFlow, DialogTableStateTypesAndMessages) {
    FECustomizeStateManager& f = Open();
    const struct {
        int subState;
        uint32_t text;
        int buttons;
    } rows[] = {{3, 0xB23EDF47, 1},
                {12, 0x223B5855, 2},
                {20, 0x007215D1, 2},
                {54, 0x297F1852, 3},
                {64, FEHashUpper("CUST_VINYL_NOT_EDITABLE"), 1},
                {73, 0xFD7A2641, 1}};
    for (const auto& row : rows) {
        f.SetSubState(row.subState);
        f.ShowState();
        ASSERT_EQ(LastDialog(), row.subState);
        EXPECT_EQ(output.dialogs.back().mText, row.text) << row.subState;
        EXPECT_EQ(output.dialogs.back().mButtonCount, row.buttons) << row.subState;
    }
    EXPECT_EQ(0x625959F8u, FEHashUpper("CUST_VINYL_NOT_EDITABLE"));
    f.SetSubState(72);
    f.ShowState();
    EXPECT_STREQ(output.dialogs.back().mLiteral, "DEBUG ERROR: No paint parts could be found!");

    const struct {
        int subState, type;
        bool answer;
    } types[] = {{1, 0, true},    {66, 5, true},  {45, 23, true},  {33, 23, true},
                 {34, 23, false}, {60, 18, true}, {68, 18, false}, {69, 19, true},
                 {70, 20, true},  {71, 21, true}, {13, 8, false}};
    for (const auto& t : types) {
        f.SetSubState(t.subState);
        EXPECT_EQ(f.IsStateType(t.type), t.answer) << t.subState << " " << t.type;
    }
    f.SetSubState(13);
    EXPECT_EQ(f.OnFEngMsg(0x610FB236, 4), -1);
    EXPECT_EQ(f.OnFEngMsg(0x12345678, 4), 4);
    f.SetSubState(57);
    EXPECT_EQ(f.OnFEngMsg(0x0C407210, 4), 311);
    f.SetSubState(56);
    EXPECT_EQ(f.OnFEngMsg(0x7B6B89D7, 4), 5); // no layers

    EXPECT_EQ(FECustomizeStateManager::MenuGroupOfCar(0x04278AA7, false), 78);
    EXPECT_EQ(FECustomizeStateManager::MenuGroupOfCar(0xA1CE87FD, false), 77);
    EXPECT_EQ(FECustomizeStateManager::MenuGroupOfCar(0xD46A9465, true), 76);
    EXPECT_EQ(FECustomizeStateManager::MenuGroupOfCar(1, true), 74);
    EXPECT_EQ(FECustomizeStateManager::MenuGroupOfCar(1, false), 75);
}

// The repair dialog's accept takes only an open choice: the cash choice
// selected without the cash for the repair asks nothing.
// Left and right in the mode dialog tick (22 / 23) when the focus stayed,
// as on a shut drift button, and step (7 / 8) when it moved.
TEST_F(CustomizeFlow, TheModeDialogsStepsSoundWhetherTheFocusMoved) {
    FECustomizeStateManager& f = Open();
    f.SetSubState(5);
    f.OnActivate();
    f.OnRight(0);
    EXPECT_EQ(output.sounds.back(), 23);
    f.OnFocusChanged(kModeButtons[1]);
    f.OnRight(0);
    EXPECT_EQ(output.sounds.back(), 8);
    f.OnLeft(0);
    EXPECT_EQ(output.sounds.back(), 22);
    f.OnFocusChanged(kModeButtons[0]);
    f.OnLeft(0);
    EXPECT_EQ(output.sounds.back(), 7);
}

TEST_F(CustomizeFlow, RepairAcceptTakesOnlyAnOpenChoice) {
    FECustomizeStateManager& f = Open();
    f.SetSubState(10);
    f.RepairDialog().Setup(500, 100, 0, 0, 2);
    ASSERT_EQ(f.RepairDialog().mChoice, 2);
    output.dialogs.clear();
    f.OnAccept();
    EXPECT_EQ(LastDialog(), -1);
    f.RepairDialog().Setup(500, 900, 0, 0, 2);
    f.OnAccept();
    EXPECT_EQ(LastDialog(), 12);
}

// The menu's levels are the category tree's groups: the car's group on top,
// then the group of each entry that opens a level; backing out returns to
// the group above; a part list's return restores the level it left.
TEST_F(CustomizeFlow, MenuLevelsAreTheCategoryGroups) {
    FECustomizeStateManager& f = Open();
    CustomizeSession::Get().Begin(handle, 0);
    const std::vector<int> top = {79, 81, 85, 86, 87, 88}; // group 75: no roof scoops
    f.SetSubState(13);
    f.OnActivate();
    EXPECT_EQ(f.Menu().mEntries, top);
    f.OnItemChosen(81, 0);
    EXPECT_EQ(f.GetSubState(), 29);
    EXPECT_EQ(f.Menu().mEntries, (std::vector<int>{91, 92, 93, 94, 95, 96, 97, 99, 102}));
    f.OnItemChosen(99, 0);
    EXPECT_EQ(f.GetSubState(), 35);
    const std::vector<int> body = {107, 103, 104, 105, 108, 109, 110};
    EXPECT_EQ(f.Menu().mEntries, body);
    // A part list and back: the body-part level again, on the entry left.
    f.OnSelectionChanged(104);
    ASSERT_EQ(f.Menu().mSelected, 2);
    f.OnItemChosen(104, 0);
    EXPECT_EQ(f.GetNextSubState(), 45);
    f.SetSubState(13);
    f.OnActivate();
    EXPECT_EQ(f.GetSubState(), 35);
    EXPECT_EQ(f.Menu().mEntries, body);
    EXPECT_EQ(f.Menu().mSelected, 2);
    f.OnBack();
    EXPECT_EQ(f.GetSubState(), 29);
    EXPECT_EQ(f.Menu().mEntries.back(), 102);
    f.OnBack();
    EXPECT_EQ(f.GetSubState(), 13);
    EXPECT_EQ(f.Menu().mEntries, top);
}

TEST_F(CustomizeFlow, PhotoModeWithoutItsFlowPlaysSound26AndTheFlowIsRegistered) {
    FECustomizeStateManager& f = Open();
    f.SetSubState(13);
    f.OnButtonPressed4();
    EXPECT_EQ(output.sounds.back(), 26);
    // The garage's flows for this case only: the table is the process's.
    FEFlows::ScopedTable flows;
    InstallGarageFlows();
    FEFlowRequest request;
    request.parent = &parent;
    request.entryValue = handle;
    request.variant = 1;
    std::unique_ptr<FEStateManager> made(FEFlows::Create(kCustomizeFlow, request));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(FECustomizeStateManager::Current(), made.get());
    for (const char* package : {Packages::kList, Packages::kMenu, Packages::kPartList})
        EXPECT_NE(FindScreenFactoryRow(FEHashUpper(package)), nullptr) << package;
    // Leaving the list without changes returns at once; with changes the
    // save child (memory card, kind 18) runs first.
    FEFlows::ScopedRow saves(FEFlows::kMemcard, &MakeChildFlow);
    FECustomizeStateManager& changed = Open(true);
    changed.SetSubState(1);
    changed.OnBack();
    EXPECT_EQ(gMade.entry, 18);
    EXPECT_EQ(changed.GetSubState(), 75);
}

TEST_F(CustomizeFlow, ASaleAddsTheResaleValueRemovesTheCarAndLogsIt) {
    struct Telemetry final : GarageServices {
        bool UnlockAll() override { return false; }
        void RequestAchievementStats() override { ++refreshes; }
        void LogTelemetry(const char* c, const char* e, const char* t) override {
            rows.push_back(std::string(c) + "/" + e + "/" + t);
        }
        std::vector<std::string> rows;
        int refreshes = 0;
    } telemetry;
    GarageServicesService::Scoped installed(telemetry);
    FEPlayerCarEntry* second = db->CreateCustomizableCar(0);
    ASSERT_NE(second, nullptr);
    FECustomizeStateManager& f = Open();
    f.List().Load(handle);
    f.OnButtonPressed5();
    ASSERT_EQ(LastDialog(), 7);
    const int resale = output.dialogs.back().mArgument;
    EXPECT_TRUE(output.dialogs.back().mFormatted);
    f.OnButtonSelected(kSecond);
    EXPECT_EQ(career->mCash, 10000 + resale);
    EXPECT_EQ(db->FindCarByHandle(handle), nullptr);
    ASSERT_EQ(telemetry.rows.size(), 1u);
    EXPECT_EQ(telemetry.rows[0].rfind("CARS/ELIM/", 0), 0u);
    EXPECT_TRUE(f.ChangesMade());

    // Finishing a new blueprint logs it and refreshes the achievements.
    FECustomizeStateManager& g = Open();
    g.List().Load(second->mHandle);
    g.OnDown();
    g.OnAccept();
    ASSERT_TRUE(g.NewBlueprint());
    g.SetSubState(13);
    g.OnItemChosen(88, 0);
    EXPECT_EQ(telemetry.rows.back().rfind("BLUE/MAKE/", 0), 0u);
    EXPECT_EQ(telemetry.refreshes, 1);
}

TEST_F(CustomizeFlow, AChosenVinylBecomesALayerCommand) {
    // The null rules (editable only), whatever an earlier test installed.
    VinylLayerRules nullRules;
    VinylLayerRulesService::Scoped rules(nullRules);
    FECustomizeStateManager& f = Open();
    CustomizeSession& s = CustomizeSession::Get();
    s.Begin(handle, 0);
    f.SetSubState(13);
    f.OnItemChosen(111, 0); // vinyls, none yet: straight to the selection
    EXPECT_EQ(f.GetNextSubState(), 57);
    f.SetSubState(57);
    f.OnActivate();
    EXPECT_EQ(s.GetHighlightedLayer(), 0);
    VinylSelectablePart(0, Part(kHoods, 1), 0).Preview(true);
    f.OnAccept();
    EXPECT_EQ(s.GetVinylCommands().size(), 1u);
    EXPECT_EQ(s.GetPreviewCount(0), 0);
    EXPECT_EQ(f.GetNextSubState(), 56);
    EXPECT_EQ(s.CountNewVinylLayers(0), 1);
    // In the layer list: the layer row opens the layer again (the null rules
    // neither colour nor place it), button 5 deletes the highlighted layer.
    f.SetSubState(56);
    f.OnItemChosen(0, 12);
    ASSERT_NE(s.GetTopPreview(0), nullptr);
    EXPECT_EQ(s.GetTopPreview(0)->GetKey(), kVinylKey);
    s.ClearPreview(0);
    f.OnButtonPressed5();
    EXPECT_EQ(output.sounds.back(), 12);
    EXPECT_EQ(s.CountNewVinylLayers(0), 0);
    EXPECT_EQ(f.OnFEngMsg(0x0C407210, 4), 5);
}

} // namespace

namespace {

TEST(GarageSample, TheSampleCarriesTheLayerPrice) {
    Attrib::VaultWriter w("garagesample");
    SampleData::AddGarageRecords(w);
    Attrib::Test::LoadedVault vault("garagesample", w.Build());
    ASSERT_NE(vault.Get(), nullptr);
    CustomizeSession& s = CustomizeSession::Get();
    CarPart vinyl;
    vinyl.Clear();
    vinyl.mPresent = 1;
    s.AddVinylCommand(new EditLayerCommand(VinylSelectablePart(0, &vinyl, 0)));
    s.AddVinylCommand(new EditLayerCommand(VinylSelectablePart(1, &vinyl, 0)));
    EXPECT_EQ(s.GetVinylLayerCharge(0), 2 * SampleData::kVinylLayerPrice);
    EXPECT_EQ(SampleData::kVinylLayerPrice, 250);
    s.DeleteVinylCommands();
}

} // namespace

namespace {

TEST(GarageRepairChoices, MarkersForTheirLevelsAndCashWhenItCovers) {
    const struct {
        int cost, cash, markers, totalMarkers, level;
        bool open[3];
        int first;
    } cases[] = {
        {500, 100, 1, 0, 1, {true, false, false}, 0},  {500, 100, 1, 1, 3, {false, true, false}, 1},
        {500, 100, 0, 0, 2, {false, false, false}, 2}, {500, 900, 0, 0, 3, {false, false, true}, 2},
        {500, 900, 2, 0, 2, {true, false, true}, 0},   {0, 0, 1, 1, 0, {true, false, true}, 0},
    };
    for (const auto& c : cases) {
        GarageRepairDialog d;
        d.Setup(c.cost, c.cash, c.markers, c.totalMarkers, c.level);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(d.mOpen[i], c.open[i]) << c.level << " " << i;
        EXPECT_EQ(d.mChoice, c.first);
    }
    GarageRepairDialog d;
    d.Setup(500, 900, 2, 0, 2);
    EXPECT_TRUE(d.Step(+1)); // skips the closed total-repair choice
    EXPECT_EQ(d.mChoice, 2);
    EXPECT_TRUE(d.Step(+1)); // wraps
    EXPECT_EQ(d.mChoice, 0);
    EXPECT_TRUE(d.Step(-1));
    EXPECT_EQ(d.mChoice, 2);
    // Level 3, one total-repair marker, too little cash: the only open
    // choice stays selected either way.
    d.Setup(500, 100, 0, 1, 3);
    EXPECT_EQ(d.mChoice, 1);
    EXPECT_FALSE(d.Step(-1));
    EXPECT_FALSE(d.Step(+1));
    EXPECT_EQ(d.mChoice, 1);
}

} // namespace
