/*
 * Tests the garage's screens by driving them directly and reading back what their packages then
 * hold: text, language keys, scripts, flags, visibility and focus. Each fixture puts a sample
 * package image into the records, starts the engine and pushes the package; the test then builds
 * the screen on it. State such as a GarageCarList or a repair dialog is changed first and handed
 * to the screen, and the checks follow that drawing. The pointer and notice tests instead go
 * through the flow and count the messages queued in the engine. The engine and the event queues
 * are global, so each TearDown destroys the one and resets the other.
 */
#include "frontend/garage/FEGarageDialogs.h"

#include "frontend/garage/FECarsBlueprints.h"
#include "frontend/garage/FECustomizationMenu.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"
#include "frontend/screens/tests/ScreenTestPackages.h"
#include "tools/mkdata/GaragePackagesSample.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Garage;

// Keeps the messages in the order they were sent and doesn't pass them on, so the package's own
// scripts don't react to them.
class RecordingRepairDialog final : public FECustomizeRepairDialog {
public:
    using FECustomizeRepairDialog::FECustomizeRepairDialog;
    std::vector<uint32_t> sent;

protected:
    void Send(uint32_t message) override { sent.push_back(message); }
};

class GarageDialogs : public ::testing::Test {
protected:
    // Both images are recorded up front, but nothing is pushed here: each test pushes the one
    // package it needs.
    void SetUp() override {
        EventSys::InitQueues();
        records.images[FECustomizeRepairDialog::kPackage] = SampleData::RepairDialogPackage();
        records.images[FEModeSelectDialog::kPackage] = SampleData::ModeSelectPackage();
        cFEng::CreateFEng();
    }
    void TearDown() override {
        cFEng::DestroyFEng();
        EventSys::InitQueues();
    }
    // The update right after the push makes the package ready, so the pointer returned can go
    // straight into the screen's constructor.
    FEPackage* Push(const char* package) {
        cFEng::Get()->PushPackage(package, 0);
        cFEng::Get()->UpdateEngineNow();
        return cFEng::Get()->FindPackage(package);
    }
    static FEObject* Object(const char* package, uint32_t hash) { return FEngFindObject(package, hash); }
    // Gives 0 for an object that isn't there, so a missing label fails as a wrong key. The cast is
    // unchecked: the hash has to name a text object.
    static uint32_t KeyOf(const char* package, uint32_t hash) {
        const FEObject* o = Object(package, hash);
        return o != nullptr ? static_cast<const FEString*>(o)->languageHash : 0;
    }

    // Declared before the Scoped that installs it, and so destroyed after it.
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    // Only the currency format needs a text, because the labels are compared by key and not by
    // wording.
    flowtest::Strings strings{{{FECustomizeRepairDialog::kCurrencyFormat, "${0:d}"}}};
};

// The dialog shows its labels and figures and highlights the choice; the
// closed choices are disabled each time the selection is drawn.
TEST_F(GarageDialogs, TheRepairDialogShowsItsFiguresAndTheOpenChoices) {
    const char* p = FECustomizeRepairDialog::kPackage;
    FEPackage* package = Push(p);
    RecordingRepairDialog screen(ScreenConstructorData{p, package, 0});
    // The labels are in place as soon as the screen is built, before Show has been given any
    // figures.
    EXPECT_EQ(KeyOf(p, FEHashUpper("FONT_QRV_TITLE")), 0xC58D2B61u);
    EXPECT_EQ(KeyOf(p, 0x72AF24CCu), 0xDA99270Au);

    GarageRepairDialog d;
    // The first figure appears below as $500 and the second as the $900 available; the 0 is the
    // marker total.
    d.Setup(500, 900, 2, 0, 2);
    screen.Show(d);
    EXPECT_EQ(screentest::TextOf(Object(p, FEHashUpper("CASH_AVAILABLE_DATA"))), "$900");
    EXPECT_EQ(screentest::TextOf(Object(p, 0x55769933u)), "$500");
    EXPECT_EQ(screentest::TextOf(Object(p, 0x19141B1Cu)), "2");
    EXPECT_EQ(screentest::TextOf(Object(p, FEHashUpper("TOTAL_MARKER_DATA"))), "0");
    // The order is part of the check. All three choices are unhighlighted before one is lit, so no
    // earlier highlight can stay, and the closed choice is disabled last.
    const std::vector<uint32_t> first = {
        FEHashUpper("UNHIGHLIGHT_MARKER_1"), FEHashUpper("UNHIGHLIGHT_MARKER_2"),
        FEHashUpper("UNHIGHLIGHT_MARKER_3"), FEHashUpper("HIGHLIGHT_MARKER_1"), FEHashUpper("DISABLE_2")};
    EXPECT_EQ(screen.sent, first);

    screen.sent.clear();
    // From the first choice, one step back lands on the third. Step changes only the dialog's
    // state; DrawSelection sends the messages.
    d.Step(-1); // wraps onto the cash choice
    screen.DrawSelection(d);
    // Five again: the disabling is sent anew with each drawing, and the highlight stays fourth.
    ASSERT_EQ(screen.sent.size(), 5u);
    EXPECT_EQ(screen.sent[3], FEHashUpper("HIGHLIGHT_MARKER_3"));
}

// Drift is offered or not (its button, its lock image); the focus goes to
// the mode's button, any mode outside 1-3 to mode 0's.
TEST_F(GarageDialogs, TheModeDialogOffersDriftAndFocusesTheMode) {
    const char* p = FEModeSelectDialog::kPackage;
    FEPackage* package = Push(p);
    FEModeSelectDialog screen(ScreenConstructorData{p, package, 0});
    EXPECT_EQ(KeyOf(p, 0x14D27F66u), 0x83FA4A66u);
    FEObject* drift = Object(p, FEModeSelectDialog::kDriftButton);
    ASSERT_NE(drift, nullptr);

    // Turning drift off has three effects: the button's disabled flag, its inactive script and the
    // lock image. Enabling afterwards shows that the flag and the image are undone.
    screen.DisableDriftMode();
    EXPECT_NE(drift->flags & FEObjFlag_Disabled, 0u);
    EXPECT_EQ(screentest::ScriptOf(drift), std::string("INACTIVE"));
    EXPECT_EQ(screentest::ScriptOf(Object(p, FEModeSelectDialog::kDriftLockedImage)), std::string("SHOW"));
    screen.EnableDriftMode();
    EXPECT_EQ(drift->flags & FEObjFlag_Disabled, 0u);
    EXPECT_EQ(screentest::ScriptOf(Object(p, FEModeSelectDialog::kDriftLockedImage)), std::string("HIDE"));

    // Pairs of mode and expected button. 7 and -1 lie on either side of the valid range and both
    // end at button 0.
    for (const auto& [mode, button] :
         {std::pair{2, 2}, std::pair{3, 3}, std::pair{0, 0}, std::pair{7, 0}, std::pair{-1, 0}}) {
        screen.FocusMode(mode);
        ASSERT_NE(package->focusedButton, nullptr);
        EXPECT_EQ(package->focusedButton->nameHash, kModeButtons[button]) << mode;
    }
}

// The menu's car panel: the car's name key and the cash less the cart.
class MenuCarPanel : public GarageTest::GarageCar {
protected:
    // Builds a small package by hand with just the objects these tests read: the car's name, the
    // cash, and the picture and text of the preview.
    void SetUp() override {
        GarageCar::SetUp();
        EventSys::InitQueues();
        SampleData::SampleScreenPackage p(FECustomizationMenu::kPackage, true);
        p.Text(FEHashUpper("CAR_TYPE_DATA"), 0, -200, 0.6f, 0xFFFFFFFFu, "");
        p.Text(FECustomizationMenu::kCashObject, 0, -170, 0.6f, 0xFFFFFFFFu, "");
        p.Marker(FEHashUpper("LOOK_AHEAD_GRAPHIC"), {});
        p.Text(FEHashUpper("LOOK_AHEAD_DESC"), 0, 100, 0.5f, 0xFFFFFFFFu, "");
        records.images[FECustomizationMenu::kPackage] = p.Build();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(FECustomizationMenu::kPackage, 0);
        cFEng::Get()->UpdateEngineNow();
    }
    void TearDown() override {
        cFEng::DestroyFEng();
        EventSys::InitQueues();
        GarageCar::TearDown();
    }
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
    flowtest::Strings strings{{{FECustomizationMenu::kCurrencyFormat, "${0:d}"}}};
};

TEST_F(MenuCarPanel, ShowsTheCarAndTheCashLessTheCart) {
    const char* p = FECustomizationMenu::kPackage;
    FECustomizationMenu menu(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    // The session has to be open on this car before Buy puts the hood in its cart.
    CustomizeSession::Get().Begin(handle, 0);
    StandardSelectablePart hood(kCarSlotHood, GarageTest::GarageCar::Part(GarageTest::kHoods, 1));
    Buy(hood);
    DALCarListEntry car{};
    car.mHandle = handle;
    // An arbitrary key: the panel should pass it on unchanged to the name's text object.
    car.mNameHash = 0x4321;
    car.mMode = 0;
    menu.ShowCarPanel(car);
    const FEObject* name = FEngFindObject(p, FEHashUpper("CAR_TYPE_DATA"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(static_cast<const FEString*>(name)->languageHash, 0x4321u);
    // The hood's price is already taken off although it is only in the cart. Figures from a
    // thousand up are grouped, hence the comma.
    EXPECT_EQ(screentest::TextOf(FEngFindObject(p, FECustomizationMenu::kCashObject)), "$9,600");
}

} // namespace

namespace {

using namespace Garage;

// The highlighted entry's preview: its picture and description; an entry
// that opens a level puts that level's entries in the look-ahead; the
// entries without a preview (85-88) have none.
TEST_F(MenuCarPanel, TheHighlightedEntryShowsItsPreview) {
    const char* p = FECustomizationMenu::kPackage;
    FECustomizationMenu menu(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    // The function is given only the entry number; its effect is read from the objects of the
    // menu's package.
    ShowCustomizationLookAhead(104);
    const FEObject* picture = FEngFindObject(p, FEHashUpper("LOOK_AHEAD_GRAPHIC"));
    ASSERT_NE(picture, nullptr);
    // A picture's handle is the hash of its image name, so this shows which image was chosen.
    EXPECT_EQ(picture->handle, FEHashUpper("LOOKAHEAD_HOOD"));
    const FEObject* description = FEngFindObject(p, FEHashUpper("LOOK_AHEAD_DESC"));
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(static_cast<const FEString*>(description)->languageHash, 0xAB0E75AEu);
    // Entry 98 opens a level, so besides changing the picture it fills the menu's look-ahead.
    ShowCustomizationLookAhead(98);
    EXPECT_EQ(picture->handle, FEHashUpper("LOOKAHEAD_BODY"));
    ASSERT_NE(menu.GetLookAhead(), nullptr);
    const char* none = nullptr;
    for (int entry : {85, 86, 87, 88})
        EXPECT_FALSE(CategoryPreview(entry, &none, nullptr)) << entry;
    // The order counts: 107 comes first, ahead of 103 to 106, so the list must not be sorted by
    // number. An entry that opens no level gives an empty list.
    EXPECT_EQ(CategoryGroupEntries(98), (std::vector<int>{107, 103, 104, 105, 106, 108, 109, 110}));
    EXPECT_TRUE(CategoryGroupEntries(88).empty());
}

// The car list screen over the flow's list: the one car's name and place
// with both arrows hidden, the all-cars filter's icon and place, the filled
// and empty tabs, and the option rows once the list opens them; the shared
// filter lights its own icon and, without shared cars, shows the no-cars
// name.
class CarListScreen : public GarageTest::GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        EventSys::InitQueues();
        records.images[FECarsBlueprints::kPackage] = SampleData::CarListPackage();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(FECarsBlueprints::kPackage, 0);
        cFEng::Get()->UpdateEngineNow();
    }
    void TearDown() override {
        cFEng::DestroyFEng();
        EventSys::InitQueues();
        GarageCar::TearDown();
    }
    static const FEObject* Object(uint32_t hash) { return FEngFindObject(FECarsBlueprints::kPackage, hash); }
    // Goes by name and reads the script last set on the object, which is how the screen marks
    // icons, tabs and rows.
    static std::string ScriptOf(const char* name) { return screentest::ScriptOf(Object(FEHashUpper(name))); }
    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
};

TEST_F(CarListScreen, ShowsTheFlowsCarsTabsAndOptions) {
    const char* p = FECarsBlueprints::kPackage;
    FECarsBlueprints screen(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    EXPECT_EQ(FECarsBlueprints::GetCurrent(), &screen);
    GarageCarList list;
    list.Load(handle);
    // Has to stop the test here if it fails, since the first car is read below.
    ASSERT_EQ(list.mCars.size(), 1u);
    screen.Show(list);
    const FEObject* name = Object(FEHashUpper("CAR_TYPE_DATA"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(static_cast<const FEString*>(name)->languageHash, list.mCars[0].mNameHash);
    // The place counts from 1, followed by the number of cars.
    EXPECT_EQ(screentest::TextOf(Object(0x5E74C695u)), "1/1");
    EXPECT_EQ(ScriptOf("LEFT_ARROW"), "HIDE");
    EXPECT_EQ(ScriptOf("RIGHT_ARROW"), "HIDE");
    // Icon 1 belongs to the all-cars filter and icon 6 to the shared one. A separate object moves
    // with them, from POS1 here to POS6 below.
    EXPECT_EQ(ScriptOf("MODE_ICON_1"), "HIGHLIGHT");
    EXPECT_EQ(ScriptOf("MODE_ICON_6"), "UNHIGHLIGHT");
    EXPECT_EQ(screentest::ScriptOf(Object(0x872B5DBCu)), "POS1");
    EXPECT_EQ(ScriptOf("UNDER_TEXT_1"), "HIGHLIGHT");
    // Whether the second blueprint is filled depends on the fixture's car, so both outcomes are
    // allowed for: a filled tab is only unhighlighted, an empty one is grey.
    EXPECT_EQ(ScriptOf("UNDER_TEXT_2"), list.IsFilled(1) ? "UNHIGHLIGHT" : "GREY");
    if (!list.IsFilled(1)) {
        const FEObject* empty = Object(FEHashUpper("BLUEPRINT_DATA_2"));
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(static_cast<const FEString*>(empty)->languageHash, FECarsBlueprints::kEmptyTabLabel);
        // A new label for the empty tabs is drawn at once.
        list.SetNameKey(0x1234u);
        screen.Show(list);
        EXPECT_EQ(static_cast<const FEString*>(empty)->languageHash, 0x1234u);
        list.SetNameKey(FECarsBlueprints::kEmptyTabLabel);
    }

    // The option rows are filled when the list opens them, so this comes before any look at
    // mOptions.
    list.OpenOptions(true);
    ASSERT_FALSE(list.mOptions.empty());
    screen.Show(list);
    const FEObject* option = Object(FEHashUpper("OPTION_DATA_1"));
    ASSERT_NE(option, nullptr);
    // The entries of mOptions are indexes into the label table, not row numbers: row 1 shows the
    // label of whatever option comes first.
    EXPECT_EQ(static_cast<const FEString*>(option)->languageHash,
              FECarsBlueprints::kOptionLabels[list.mOptions[0]]);
    EXPECT_EQ(ScriptOf("OPTION_HIGHLIGHT_1"), "HIGHLIGHT");
    // The selected tab keeps a mark while the options are open, but an idle one.
    EXPECT_EQ(ScriptOf("UNDER_TEXT_1"), "HIGHLIGHT_IDLE");

    list.OpenOptions(false);
    // The filter is set before Load, which fills the list by it. No shared car exists here, so the
    // list comes back empty.
    list.mFilter = GarageCarList::kSharedFilter;
    list.Load(-1);
    screen.Show(list);
    EXPECT_EQ(ScriptOf("MODE_ICON_6"), "HIGHLIGHT");
    EXPECT_EQ(screentest::ScriptOf(Object(0x872B5DBCu)), "POS6");
    // No shared cars: the no-cars name.
    ASSERT_TRUE(list.mCars.empty());
    EXPECT_EQ(static_cast<const FEString*>(name)->languageHash, 0x8FCE1D43u);
    // With no cars the place is hidden altogether.
    EXPECT_FALSE(screentest::Shown(Object(0x5E74C695u)));
}

// The pointer over an option row highlights it and over a blueprint tab
// selects that blueprint through the flow's own step; releasing the button
// over either accepts it. Over nothing it does nothing.
TEST_F(CarListScreen, ThePointerHighlightsOptionsAndSelectsTabs) {
    const char* p = FECarsBlueprints::kPackage;
    FEPackage* package = cFEng::Get()->FindPackage(p);
    ASSERT_NE(package, nullptr);
    FEObject* tab = FEngFindObject(p, FEHashUpper("UNDER_TEXT_2"));
    FEObject* row = FEngFindObject(p, FEHashUpper("BUTTON_HIGHLIGHT_2"));
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(row, nullptr);
    // The flags have to be set before the mouse entries are built, or the lookups below would find
    // no entry for these two objects.
    tab->flags |= FEObjFlag_MouseTarget;
    row->flags |= FEObjFlag_MouseTarget;
    package->BuildMouseEntries();
    FEManager root;
    auto* flow = new FECustomizeStateManager(&root, handle, false, false); // the root owns it
    root.SetChild(flow);
    flow->Start();
    ASSERT_EQ(flow->GetSubState(), 1);
    // A reference to the flow's own list, so what the pointer does through the flow can be seen
    // here directly.
    GarageCarList& list = flow->List();
    ASSERT_EQ(list.mBlueprint, 0);
    FECarsBlueprints screen(ScreenConstructorData{p, package, 0});
    FEngine& engine = *cFEng::Get()->GetEngine();
    // The screen reads the pointer's position from the mouse entries, so a move with no entry
    // marked as inside changes nothing.
    screen.NotificationMessage(FECarsBlueprints::kPointerMoved, nullptr, 1, package);
    EXPECT_EQ(list.mBlueprint, 0) << "the pointer is over nothing";
    package->FindMouseEntry(tab)->state |= FEMouseEntry_Inside;
    screen.NotificationMessage(FECarsBlueprints::kPointerMoved, nullptr, 1, package);
    // Tabs are numbered from 1 and blueprints from 0, so the second tab selects blueprint 1.
    EXPECT_EQ(list.mBlueprint, 1);
    // The count is taken after the move, so the one extra message can only come from the release.
    const uint32_t queued = engine.GetQueuedMessageCount();
    screen.NotificationMessage(FECarsBlueprints::kPointerReleased, nullptr, 1, package);
    EXPECT_EQ(engine.GetQueuedMessageCount(), queued + 1) << "the release accepts";
    package->FindMouseEntry(tab)->state &= ~FEMouseEntry_Inside;

    list.OpenOptions(true);
    ASSERT_GE(list.mOptions.size(), 2u);
    package->FindMouseEntry(row)->state |= FEMouseEntry_Inside;
    screen.NotificationMessage(FECarsBlueprints::kPointerMoved, nullptr, 1, package);
    // Row 2 is option index 1. The pointer's target is BUTTON_HIGHLIGHT_2, but the script plays on
    // OPTION_HIGHLIGHT_2.
    EXPECT_EQ(list.mOptionHighlight, 1);
    EXPECT_EQ(ScriptOf("OPTION_HIGHLIGHT_2"), "HIGHLIGHT");
    EXPECT_EQ(list.mBlueprint, 1) << "the tabs wait while the options are open";
}

// The flow's notices go to the top package; without one they go nowhere
// and leave the packages as they are.
TEST_F(CarListScreen, TheFlowsNoticesReachTheTopPackage) {
    FEngine& engine = *cFEng::Get()->GetEngine();
    const uint32_t queued = engine.GetQueuedMessageCount();
    GarageFlowOutput().SendToPackage(0x293B0977u);
    EXPECT_EQ(engine.GetQueuedMessageCount(), queued + 2) << "its responses and its screen";
    FEPackage* package = cFEng::Get()->FindPackage(FECarsBlueprints::kPackage);
    ASSERT_NE(package, nullptr);
    // With a mask of 0 the package no longer counts as the top one, though it stays loaded. The
    // old mask is kept so it can be put back at the end.
    const uint32_t mask = package->controllerMask;
    package->controllerMask = 0;
    GarageFlowOutput().SendToPackage(0x293B0977u);
    // The count hasn't moved since the first notice, so the second was dropped and not left
    // waiting.
    EXPECT_EQ(engine.GetQueuedMessageCount(), queued + 2);
    EXPECT_NE(cFEng::Get()->FindPackage(FECarsBlueprints::kPackage), nullptr);
    package->controllerMask = mask;
}

// The prompts follow the option list and the filter: the blueprint and mode
// prompts give way to the open option list; the sell button says sell for an
// own car and remove in the shared list; choosing a car for a shared
// blueprint hides the shared panel and retitles the list until it ends.
TEST_F(CarListScreen, PromptsAndTitleFollowTheListsState) {
    const char* p = FECarsBlueprints::kPackage;
    FECarsBlueprints screen(ScreenConstructorData{p, cFEng::Get()->FindPackage(p), 0});
    constexpr uint32_t kBlueprintPrompt = 0xD1BA1865u, kModePrompt = 0xD1BA1866u, kButton5 = 0xBC000461u;
    // Reads a text object's language key, or 0 if the object is missing; none of the keys expected
    // below is 0.
    const auto label = [](uint32_t object) {
        const FEObject* o = Object(object);
        return o != nullptr ? static_cast<const FEString*>(o)->languageHash : 0u;
    };
    GarageCarList list;
    list.Load(handle);
    screen.Show(list);
    EXPECT_TRUE(screentest::Shown(Object(kBlueprintPrompt)));
    EXPECT_TRUE(screentest::Shown(Object(kModePrompt)));
    EXPECT_EQ(label(kButton5), 0xA5C88F62u);
    list.OpenOptions(true);
    screen.Show(list);
    EXPECT_FALSE(screentest::Shown(Object(kBlueprintPrompt)));
    EXPECT_FALSE(screentest::Shown(Object(kModePrompt)));
    // Closing the options has to bring both prompts back, so the screen must set their visibility
    // at each drawing and not just hide them once.
    list.OpenOptions(false);
    screen.Show(list);
    EXPECT_TRUE(screentest::Shown(Object(kBlueprintPrompt)));
    EXPECT_TRUE(screentest::Shown(Object(kModePrompt)));

    // The title stays the package's own until a shared blueprint's car is chosen.
    const uint32_t own = label(FEHashUpper("TITLE_DATA"));
    // If the package's own title already had one of these keys, the checks after the two changes
    // would prove nothing.
    EXPECT_NE(own, 0x34AC9C95u);
    EXPECT_NE(own, 0x389E1E86u);
    list.mTargetTitle = GarageCarList::TargetTitle::kChoosing;
    screen.Show(list);
    EXPECT_FALSE(screentest::Shown(Object(0xBF476111u)));
    EXPECT_EQ(label(FEHashUpper("TITLE_DATA")), 0x34AC9C95u);
    // Ending the choice brings the shared panel back and sets a title key of its own; the
    // package's first title isn't put back.
    list.mTargetTitle = GarageCarList::TargetTitle::kRestored;
    screen.Show(list);
    EXPECT_TRUE(screentest::Shown(Object(0xBF476111u)));
    EXPECT_EQ(label(FEHashUpper("TITLE_DATA")), 0x389E1E86u);

    // A shared car made from the car's first blueprint, so that the shared list isn't empty this
    // time.
    FEPlayerCarEntry* shared = db->CreateSharedCar(&Record().mBlueprints[0], 77);
    ASSERT_NE(shared, nullptr);
    // Switches the filter and loads the list in one step, with the new car's handle.
    list.SetFilter(GarageCarList::kSharedFilter, shared->mHandle);
    ASSERT_TRUE(list.HasCars());
    screen.Show(list);
    EXPECT_TRUE(screentest::Shown(Object(kBlueprintPrompt)));
    // In the shared list only the mode prompt goes, even with the options closed; the blueprint
    // prompt stays.
    EXPECT_FALSE(screentest::Shown(Object(kModePrompt)));
    EXPECT_EQ(label(kButton5), 0x944FA564u);
}

} // namespace
