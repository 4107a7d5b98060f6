// The car showroom: its sorted stock lists and tabs, browsing, the refusals,
// buying with cash or a free-car marker, the customisation flow that
// follows, photo mode and leaving.
#include "frontend/garage/FECarLot.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/tests/GarageFixture.h"
#include "frontend/garage/tests/GarageSceneFixture.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/tests/FlowTestDoubles.h"
#include "frontend/screens/common/tests/TestLanguageStrings.h"

#include "frontend/dal/FECareer.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "game/events/EventSys.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Garage;
using namespace GarageTest;

// Stock cars by vehicle key: model, drive split (1 layout 0, 0 layout 1,
// else 2), price.
struct StockCar {
    // Every other identity of the car is derived from this key in SetUp. Key 201 becomes database
    // slot 1, handle 0x500 + 201 and front-end key 0x1000 + 201, so a new row needs a key above
    // 200 that no other row uses.
    uint32_t vehicle;
    const char* model;
    float split;
    int price;
};
// The rows are deliberately out of alphabetical order, so a list that is merely copied fails the
// sorting test. ALPHA is the one car priced above the 10000 cash the tests start with, and MIKE is
// the one car of layout 2.
const StockCar kStock[] = {
    {201, "ZETA", 1.0f, 3000},  {202, "ALPHA", 0.0f, 20000}, {203, "MIKE", 0.5f, 5000},
    {204, "BRAVO", 1.0f, 4000}, {205, "ECHO", 0.0f, 6000},
};

// Answers the showroom's questions about a car from kStock. A vehicle missing from the table gets
// a null model, no drive split and no price, while the type key, the maker and the text check are
// the same for every vehicle.
class ShowroomSource final : public CarConfigDataSource {
public:
    uint32_t GetCarTypeKey(uint32_t) override { return CarTest::kCarType; }
    const char* GetManufacturerName(uint32_t) override { return "MAKER"; }
    const char* GetModelName(uint32_t vehicle) override {
        const StockCar* c = Find(vehicle);
        return c != nullptr ? c->model : nullptr;
    }
    bool TextExists(uint32_t) override { return true; }
    bool GetDriveSplit(uint32_t vehicle, float* split) override {
        const StockCar* c = Find(vehicle);
        if (c == nullptr) return false;
        *split = c->split;
        return true;
    }
    bool GetFrontendPrice(uint32_t frontendKey, int* price) override {
        // Undoes the offset SetUp puts on front-end keys: 0x10CD less 0x1000 is 205, ECHO, at
        // 6000. A key below 0x1000, such as 0x100, wraps round to a huge unsigned number, matches
        // no row and so has no price.
        const StockCar* c = Find(frontendKey - 0x1000);
        if (c == nullptr) return false;
        *price = c->price;
        return true;
    }
    // Static, so that a test can look up a row without a source object. The pointer refers into
    // kStock and stays valid for the whole run; it is null for an unknown vehicle.
    static const StockCar* Find(uint32_t vehicle) {
        for (const StockCar& c : kStock)
            if (c.vehicle == vehicle) return &c;
        return nullptr;
    }
};

// Replaces the lock rules with values a test sets directly. Locks are held by car handle, not by
// vehicle or front-end key, and by default nothing is locked and the unlock switch is off.
class Showroom final : public ShowroomData {
public:
    bool IsLockedForPurchase(const DALCarListEntry& car) override { return locked.count(car.mHandle) != 0; }
    bool PurchaseUnlockSwitch() override { return unlock; }
    std::set<int32_t> locked;
    bool unlock = false;
};

// Keeps dialogs and sound numbers in the order they were asked for, so a test can check the last
// one with back(). Named sounds are dropped and leave no trace in the sounds list.
struct RecordingFlowOutput final : GarageFlowOutput {
    void ShowDialog(const GarageDialog& d) override { dialogs.push_back(d); }
    void PlaySound(int type) override { sounds.push_back(type); }
    void PlayNamedSound(const char*) override {}
    std::vector<GarageDialog> dialogs;
    std::vector<int> sounds;
};

struct Telemetry final : GarageServices {
    bool UnlockAll() override { return false; }
    void RequestAchievementStats() override {}
    void LogTelemetry(const char* category, const char* event, const char*) override {
        // The third argument is not recorded, so a row shows just the category and the event, as
        // in "CARS/PURC".
        rows.push_back(std::string(category) + "/" + event);
    }
    std::vector<std::string> rows;
};

struct Made {
    std::string name;
    FEFlowRequest request;
};
// The two factories below are plain functions without access to the fixture, so they leave the
// last request here. SetUp clears it, which keeps a request of an earlier test from passing for a
// new one.
Made gMade;
FEStateManager* MakeCustomize(const FEFlowRequest& r) {
    gMade = {kCustomizeFlow, r};
    // The child is a bare allocation. When the test never attaches it to a parent, CarLot::Drop
    // has to delete it.
    return new flowtest::Child(r.parent);
}
FEStateManager* MakePhoto(const FEFlowRequest& r) {
    gMade = {"photo", r};
    return new flowtest::Child(r.parent);
}

// Opens a showroom over five known stock cars, with services that record what the flow does. A
// test sets its locks, sale values and markers first, calls Open, then drives the manager through
// its input methods and reads its sub-state, the output and gMade.
class CarLot : public GarageCar {
protected:
    void SetUp() override {
        GarageCar::SetUp();
        EventSys::InitQueues();
        SetFECarDataSource(&showroomSource);
        gMade = {};
        for (const StockCar& c : kStock) {
            // Keys 201 to 205 fill slots 1 to 5, which leaves slot 0 to the car the base fixture
            // put there.
            FEPlayerCarEntry& e = db->mEntries[c.vehicle - 200];
            e = {int32_t(0x500 + c.vehicle),
                 0x1000 + c.vehicle,
                 c.vehicle,
                 0,
                 kCarFlagStock | kCarFlagAllRaceModes,
                 255,
                 255,
                 0,
                 0};
            handles[c.model] = e.mHandle;
            // Every car may be bought unless a test says otherwise.
            doubles.data.ints[{6016, int(e.mFrontendKey)}] = 1;
            names.push_back({e.GetNameHash(), c.model});
        }
        // Built after the loop, when names holds a text for each of the five cars. These texts are
        // what the name order of the lists is checked against.
        strings = std::make_unique<flowtest::Strings>(names);
        // The fixture's own stock car (entry 0) has no name: it sorts first.
        doubles.data.ints[{6016, 0x100}] = 1;
    }
    void TearDown() override {
        // Drop has to come before the reset, because it finds the unattached child through the
        // lot. The queues are pumped and set up again afterwards, so that nothing queued by this
        // test is left for the next.
        Drop();
        lot.reset();
        EventSys::PumpGeneralQueue();
        EventSys::InitQueues();
        GarageCar::TearDown();
    }
    // A flow handed over but never attached is the test's to delete.
    void Drop() {
        // A return target equal to the fixture's own parent is a member, not an allocation, and
        // must not be deleted. Clearing the target after the delete makes a second Drop harmless,
        // as happens when Open is followed by TearDown.
        if (lot != nullptr && lot->GetReturnTarget() != nullptr && lot->GetReturnTarget() != &parent) {
            delete lot->GetReturnTarget();
            lot->SetReturnTarget(nullptr);
        }
    }
    // Replaces the previous manager, so a reference from an earlier Open dangles once this
    // returns. Drop runs first, since the old manager's unattached child can no longer be reached
    // after the assignment.
    FECarLotStateManager& Open() {
        Drop();
        lot = std::make_unique<FECarLotStateManager>(&parent, 0);
        lot->Start();
        return *lot;
    }
    // Turns a list into model names in list order. A car whose handle is not in the map, such as
    // the fixture's own in slot 0, is left out, so the expected lists name stock cars alone.
    std::vector<std::string> Models(const std::vector<DALCarListEntry>& cars) {
        std::vector<std::string> out;
        for (const DALCarListEntry& c : cars)
            for (const auto& [model, h] : handles)
                if (h == c.mHandle) out.push_back(model);
        return out;
    }
    // Browses to the car of the model in the all-cars tab.
    void Select(const char* model) {
        // Steps right from the present index, at most once per shown car, so a model that is not
        // in the list ends the loop instead of circling for ever. The assertion then reports it,
        // but a failed ASSERT in a helper leaves just the helper, not the calling test.
        for (int i = 0;
             i < int(lot->Shown().size()) && lot->Shown()[size_t(lot->GetIndex())].mHandle != handles[model];
             ++i)
            lot->OnRight(0);
        ASSERT_EQ(lot->Shown()[size_t(lot->GetIndex())].mHandle, handles[model]);
    }

    ShowroomSource showroomSource;
    SceneDoubles doubles;
    Showroom showroom;
    // Each Scoped member is declared after the object it installs. Members are destroyed in
    // reverse order, so the installation ends before its object does; keep this order when adding
    // a service.
    ShowroomDataService::Scoped showroomInstalled{showroom};
    RecordingFlowOutput output;
    GarageFlowOutputService::Scoped outputInstalled{output};
    Telemetry telemetry;
    GarageServicesService::Scoped telemetryInstalled{telemetry};
    FEFlows::ScopedRow customizeRow{kCustomizeFlow, &MakeCustomize};
    FEFlows::ScopedRow photoRow{"FEPhotoModeStateManager", &MakePhoto};
    std::map<std::string, int32_t> handles;
    std::vector<FEWriters::LanguageString> names;
    std::unique_ptr<flowtest::Strings> strings;
    flowtest::Parent parent;
    // Declared after parent, whose address it is given, so it would also be destroyed before
    // parent if TearDown did not reset it.
    std::unique_ptr<FECarLotStateManager> lot;
};

TEST_F(CarLot, StockListsAreSortedByNameAndSplitByLayout) {
    // MIKE is the only layout-2 car, so locking it must both shorten the full list and empty
    // Layout(2). The lock is set before Open, which builds the lists.
    showroom.locked.insert(handles["MIKE"]);
    FECarLotStateManager& f = Open();
    EXPECT_EQ(display.camera, std::string("FEICECAM_CAM5"));
    EXPECT_EQ(f.GetSubState(), 0);
    EXPECT_EQ(f.GetTab(), 3);
    EXPECT_EQ(Models(f.AllCars()), (std::vector<std::string>{"ALPHA", "BRAVO", "ECHO", "ZETA"}))
        << "a car locked for purchase is left out";
    EXPECT_EQ(Models(f.Layout(0)), (std::vector<std::string>{"BRAVO", "ZETA"}));
    EXPECT_EQ(Models(f.Layout(1)), (std::vector<std::string>{"ALPHA", "ECHO"}));
    EXPECT_TRUE(f.Layout(2).empty());
    EXPECT_EQ(f.Shown().size(), f.AllCars().size());
    EXPECT_GE(display.shown, 1) << "the garage shows the first car";

    // An unlock switch offers every car.
    showroom.unlock = true;
    // This Open destroys the manager f refers to, so f must not be used from here on. MIKE is
    // still in the locked set; the switch overrides the lock.
    FECarLotStateManager& g = Open();
    EXPECT_EQ(Models(g.Layout(2)), (std::vector<std::string>{"MIKE"}));
}

// Runs the real ShowroomData against a small vault instead of the Showroom double. A record with a
// lock of 1, one with a lock of 0 and cars without any record together show that only a set lock
// removes a car from the lists.
TEST_F(CarLot, PurchaseLocksComeFromTheCarsFrontEndRecords) {
    // MIKE is locked, BRAVO has a clear lock, the others no lock value.
    const uint32_t kFrontEnd = Attrib::StringToKey("frontend");
    constexpr uint32_t kLock = 0xFA383767;
    Attrib::VaultWriter w("showroomlocks");
    w.AddClass(kFrontEnd, 20);
    w.Define(kFrontEnd, kLock, Attrib::StringToKey("QZ::Reflection::Bool"), 1);
    for (const auto& [model, locked] : {std::pair{"MIKE", uint8_t(1)}, std::pair{"BRAVO", uint8_t(0)}}) {
        const uint32_t key = GetPlayerCarDB()->FindCarByHandle(handles[model])->mFrontendKey;
        w.AddCollection(kFrontEnd, key);
        w.Set(kFrontEnd, key, kLock, locked);
    }
    // ALPHA's vehicle record (its class is the car vault's): a car without
    // tiers rates above every grip class.
    w.AddCollection(Physics::kPVehicleClassKey,
                    GetPlayerCarDB()->FindCarByHandle(handles["ALPHA"])->mVehicleKey);
    Attrib::Test::LoadedVault locks("showroomlocks", w.Build());
    // Takes the place of the fixture's double until the test ends, so Open reads the locks from
    // the vault above.
    ShowroomData own;
    ShowroomDataService::Scoped ownInstalled{own};

    FECarLotStateManager& f = Open();
    EXPECT_EQ(Models(f.AllCars()), (std::vector<std::string>{"ALPHA", "BRAVO", "ECHO", "ZETA"}));
    EXPECT_EQ(own.GripRating(handles["ALPHA"]), 2);
    // Cars without a vehicle record: no rating, no figures.
    EXPECT_EQ(own.GripRating(handles["BRAVO"]), 0);
    ShowroomCarStats stats;
    // Any value would do as long as it is not a default: it is there to show that a failed call
    // writes nothing.
    stats.horsepower = 7.0f;
    EXPECT_FALSE(own.GetCarStats(handles["BRAVO"], &stats));
    EXPECT_EQ(stats.horsepower, 7.0f) << "figures that cannot be measured are left alone";
    EXPECT_FALSE(own.IsLockedForPurchase(DALCarListEntry{}));
}

TEST_F(CarLot, BrowsingWrapsAndTriggersStepTheTabs) {
    FECarLotStateManager& f = Open();
    // The count is read from the list rather than written down, because the list also holds the
    // fixture's own car. Left from index 0 lands on count - 1, and right from there returns to 0.
    const int count = int(f.Shown().size());
    f.OnLeft(0);
    EXPECT_EQ(f.GetIndex(), count - 1);
    f.OnRight(0);
    EXPECT_EQ(f.GetIndex(), 0);
    EXPECT_EQ(output.sounds, (std::vector<int>{7, 8}));

    // Left trigger: 3 → 0 → 1 → 2 → 3; right trigger the other way.
    const int left[] = {0, 1, 2, 3};
    // Four presses make a full circle, so this loop ends on tab 3, where the right-trigger loop
    // begins. The index is checked each time because a new tab starts at its first car.
    for (int tab : left) {
        f.OnLeftTriggerPressed();
        EXPECT_EQ(f.GetTab(), tab);
        EXPECT_EQ(f.GetIndex(), 0);
        EXPECT_EQ(f.Shown().size(), tab == 3 ? f.AllCars().size() : f.Layout(tab).size());
    }
    const int right[] = {2, 1, 0, 3};
    for (int tab : right) {
        f.OnRightTriggerPressed();
        EXPECT_EQ(f.GetTab(), tab);
    }
    EXPECT_EQ(output.sounds.back(), 14);
}

TEST_F(CarLot, RefusalsAndPaymentChoices) {
    struct Case {
        const char* name;
        const char* model;
        bool forSale;
        bool marker;
        // The sub-states met in these tests: 0 is browsing, 1 the choice of race mode, 2 the
        // purchase limit, 3 too little cash, 4 the choice between cash and marker, 6 the customise
        // flow.
        int subState;        // after accept
        uint32_t dialogText; // 0: none
        int sound;
    };
    // Cash is 10000. ZETA at 3000 goes straight to the mode choice and ALPHA at 20000 is refused;
    // the same ALPHA with a marker gets the payment choice instead, so the lack of cash does not
    // rule out the marker.
    const Case cases[] = {
        {"not for sale", "ZETA", false, false, 0, 0, 18},
        {"cash enough", "ZETA", true, false, 1, 0, 1},
        {"cash short", "ALPHA", true, false, 3, 0x971B8A21, 1},
        {"free-car marker", "ALPHA", true, true, 4, 0x1B77D8C7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes from handle back to vehicle key, then on to the front-end key: 0x5C9 less 0x500 is
        // 201, giving 0x10C9. Both 1 and 0 are written, because the cases share one fixture and
        // ZETA is refused in the first but sold in the second.
        doubles.data
            .ints[{6016, int(0x1000 + ShowroomSource::Find(uint32_t(handles[c.model] - 0x500))->vehicle)}] =
            c.forSale ? 1 : 0;
        // This value alone brings up the payment choice here; no marker is added to the marker
        // manager.
        doubles.data.ints[{16002, 17}] = c.marker ? 1 : 0;
        Open();
        Select(c.model);
        // Drops the sounds made while browsing, so the checks below see what OnAccept did.
        // Assigning keeps the object's address, and the installed service goes on pointing at it.
        output = {};
        lot->OnAccept();
        EXPECT_EQ(lot->GetSubState(), c.subState);
        EXPECT_EQ(lot->IsNotForSale(), !c.forSale);
        if (c.dialogText != 0) {
            ASSERT_FALSE(output.dialogs.empty());
            EXPECT_EQ(output.dialogs.back().mText, c.dialogText);
        } else {
            EXPECT_TRUE(output.dialogs.empty());
        }
        ASSERT_FALSE(output.sounds.empty());
        EXPECT_EQ(output.sounds.back(), c.sound);
    }
}

TEST_F(CarLot, ThePurchaseLimitRefusesWithItsNumber) {
    // Adds cars until the limit of 53 is reached. The assertion also ends the loop when the
    // database has no room for another car, where it would otherwise spin for ever.
    while (db->CountPurchasedCars() < 53)
        ASSERT_NE(db->CreateCustomizableCar(0), nullptr);
    FECarLotStateManager& f = Open();
    f.OnAccept();
    EXPECT_EQ(f.GetSubState(), 2);
    ASSERT_EQ(output.dialogs.size(), 1u);
    EXPECT_EQ(output.dialogs[0].mText, 0x9C982CBEu);
    EXPECT_TRUE(output.dialogs[0].mFormatted);
    EXPECT_EQ(output.dialogs[0].mArgument, 53);
    EXPECT_EQ(output.sounds.back(), 18);
    f.OnButtonSelected(FEDialogTexts::kOK);
    // The return to browsing is checked after ProcessTransitions has run, as it is after the other
    // dialog answers.
    f.ProcessTransitions();
    EXPECT_EQ(f.GetSubState(), 0);
}

TEST_F(CarLot, BuyingWithCashCreatesTheCarAndOpensTheCustomiseFlow) {
    FECarLotStateManager& f = Open();
    Select("ECHO");
    f.OnAccept();
    ASSERT_EQ(f.GetSubState(), 1);
    EXPECT_TRUE(f.IsModeOneEnabled()) << "a layout-1 car may race mode 1";
    // The dialog opens with its first mode button focused. The first move below leaves the focus
    // there and gives sound 22; the second follows a change of focus and gives the ordinary sound
    // 8.
    EXPECT_EQ(f.GetModeFocus(), kModeButtons[0]);
    // The dialog's focus sounds: a tick when the focus stayed.
    f.OnLeft(0);
    EXPECT_EQ(output.sounds.back(), 22);
    f.OnFocusChanged(kModeButtons[1]);
    f.OnRight(0);
    EXPECT_EQ(output.sounds.back(), 8);
    // Choosing the third mode button completes the purchase: ECHO's 6000 leaves 4000 of the cash,
    // and the new car is created in mode 2.
    f.OnButtonSelected(kModeButtons[2]);
    EXPECT_EQ(Cash(), 10000 - 6000);
    ASSERT_NE(f.GetBoughtHandle(), -1);
    const FEPlayerCarEntry* car = db->FindCarByHandle(f.GetBoughtHandle());
    ASSERT_NE(car, nullptr);
    EXPECT_EQ(car->mVehicleKey, 205u);
    EXPECT_EQ(car->GetCarMode(), 2u);
    EXPECT_EQ(telemetry.rows, (std::vector<std::string>{"CARS/PURC"}));
    EXPECT_EQ(gMade.name, kCustomizeFlow);
    // The customise flow is told which car to open by the handle of the bought car, not that of
    // the stock car.
    EXPECT_EQ(gMade.request.entryValue, f.GetBoughtHandle());
    EXPECT_EQ(gMade.request.variant, 0);
    EXPECT_EQ(f.GetSubState(), 6);
    // The factory's child waits here for a parent to attach it. Nothing does so in this test, so
    // Drop deletes it.
    EXPECT_NE(f.GetReturnTarget(), nullptr);
    EXPECT_EQ(output.sounds.back(), 1);
}

TEST_F(CarLot, AFreeCarMarkerLeavesTheCashAlone) {
    ASSERT_TRUE(GetFEMarkerManager() != nullptr);
    GetFEMarkerManager()->AddMarker(kFreeCarMarker);
    // The marker has to be set up in two places: this value makes the flow offer it, and the
    // marker manager holds the one that the purchase uses up.
    doubles.data.ints[{16002, 17}] = 1;
    FECarLotStateManager& f = Open();
    Select("ALPHA"); // above the cash
    f.OnAccept();
    ASSERT_EQ(f.GetSubState(), 4);
    ASSERT_EQ(output.dialogs.back().mButtonCount, 2);
    // The second button pays with the marker and the first with cash. Either answer takes effect
    // in ProcessTransitions, which then opens the mode choice or refuses for lack of cash.
    f.OnButtonSelected(output.dialogs.back().mButtons[1]);
    EXPECT_FALSE(f.PaysWithCash());
    f.ProcessTransitions();
    EXPECT_EQ(f.GetSubState(), 1);
    f.OnButtonSelected(kModeButtons[0]);
    EXPECT_EQ(Cash(), 10000);
    EXPECT_EQ(GetFEMarkerManager()->CountMarkersOfType(kFreeCarMarker), 0) << "the marker is used up";
    EXPECT_NE(f.GetBoughtHandle(), -1);

    // Choosing cash instead with too little shows the cash message.
    Open();
    Select("ALPHA");
    lot->OnAccept();
    lot->OnButtonSelected(output.dialogs.back().mButtons[0]);
    EXPECT_TRUE(lot->PaysWithCash());
    lot->ProcessTransitions();
    EXPECT_EQ(lot->GetSubState(), 3);
}

TEST_F(CarLot, ChildrenPhotoModeAndLeaving) {
    FECarLotStateManager& f = Open();
    f.OnLeftTriggerPressed(); // tab 0
    f.OnButtonPressed4();
    EXPECT_EQ(gMade.name, "photo");
    EXPECT_EQ(gMade.request.entryValue, 1);
    // The request names the car on show by its handle, carried in the variant field, whereas the
    // customise flow gets its handle in entryValue.
    EXPECT_EQ(gMade.request.variant, f.Shown()[0].mHandle);
    EXPECT_EQ(output.sounds.back(), 11);
    // Back from photo mode: the same tab, browsing again.
    f.SetSubState(7);
    f.OnChildFinished(0);
    EXPECT_EQ(f.GetSubState(), 0);
    EXPECT_EQ(f.GetTab(), 0);

    // Back in a dialog returns to browsing; back while browsing leaves.
    f.SetSubState(3);
    f.OnBack();
    // Leaving a dialog needs this step before the sub-state is 0 again; the second OnBack then
    // counts as leaving the showroom.
    f.ProcessTransitions();
    EXPECT_EQ(f.GetSubState(), 0);
    f.OnBack();
    EXPECT_EQ(display.camera, std::string("FEICECAM_CAM5BCK"));
    EXPECT_EQ(output.sounds.back(), 2);
}

TEST(CarLotRows, ModeButtonsAndRegistration) {
    const struct {
        uint32_t button;
        int mode;
    } rows[] = {{0x260C2FB0, 0}, {0x213135D7, 1}, {0xD223FF01, 2}, {0xE53C9F6F, 3}, {0x12345678, 4}};
    // The last row is a button that belongs to no mode; it maps to 4, one past the modes 0 to 3.
    for (const auto& r : rows)
        EXPECT_EQ(FECarLotStateManager::ModeFromButton(r.button), r.mode);
    InstallCarLot();
    EXPECT_NE(FEFlows::Find(kCarLotFlow), nullptr);
    const ScreenFactoryRow* row = FindScreenFactoryRow(FEHashUpper(kCarLotPackage));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->factory, &FECarLot::Create);
    // Both tables outlive this test, so the rows it installed are cleared again.
    FEFlows::Register(kCarLotFlow, nullptr);
    RegisterScreenFactory(kCarLotPackage, nullptr);
}

} // namespace
