/*
 * Builds a fresh player, car and set of part records before each test and takes the global hooks
 * back afterwards. SetUp works from the car data source through the profile and career to the car,
 * then loads the vault that prices the parts, and last connects the cart and the customise
 * session. A test makes parts with Part, previews or buys them, and reads the outcome from Cash,
 * Record and the display. The session, the cart and the profiles outlive a single test, so a
 * setting changed in them has to be put back here or it reaches the next one.
 */
#pragma once
// A fixture car for the garage's tests: the player's car database with one
// customisable car of the test car type, the career's cash (10,000), parts
// whose front-end records the test sets and a garage screen that records
// what it is shown.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "car/CarPartDatabase.h"
#include "car/RideInfo.h"
#include "car/tests/support/CarTestVault.h"
#include "core/Timer.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/SelectableParts.h"
#include "gameplay/GStats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace GarageTest {

using namespace Garage;

constexpr uint32_t kPartClass = Attrib::StringToKey("garagetest.records");
constexpr uint32_t kKits = Attrib::StringToKey("kits");
constexpr uint32_t kHoods = Attrib::StringToKey("hoods");

class TestCarSource final : public CarConfigDataSource {
public:
    // The argument is ignored: whichever car is asked about, the answer is the one test car type.
    uint32_t GetCarTypeKey(uint32_t) override { return CarTest::kCarType; }
};

// The garage screen: counts the rides it is given and keeps the last.
class RecordingDisplay final : public GarageDisplay {
public:
    void ShowRide(const RideInfo& ride) override {
        ++shown;
        const CarPart* hood = ride.GetPart(kCarSlotHood);
        // An empty slot and a part that is not present both give -1, since 0 is a usable hood
        // number.
        lastHood = hood != nullptr && hood->IsPresent() ? hood->mKitNumber : -1;
    }
    void SetZoneHighlight(bool on) override { highlight = on; }
    void SetCurrentZone(int z, int) override { zone = z; }
    void StartCameraMove(const char* name) override { camera = name; }
    bool IsCarReady() const override { return ready; }
    void SetCarVisible(bool on) override { visible = on; }
    const char* camera = nullptr;
    bool visible = false;
    bool ready = true;
    int shown = 0;
    int lastHood = -1;
    bool highlight = false;
    int zone = -1;
};

// A failed ASSERT in SetUp skips the test body but TearDown still runs, so TearDown must cope with
// a half-built fixture.
class GarageCar : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cars.Loaded());
        SetFECarDataSource(&source);
        DALManager::Get().Init();
        CreateUserProfiles();
        UserProfile* profile = GetUserProfile(0);
        ASSERT_NE(profile, nullptr);
        // Destroys the profile and constructs it again in the same storage, so the pointer stays
        // good while nothing from an earlier test survives.
        profile->~UserProfile();
        new (profile) UserProfile();
        for (FECarCareerRecord& c : profile->mCarDB.mCareers)
            c.mIndex = FECarCareerRecord::kFree;
        DestroyFECareer();
        career = CreateFECareer();
        career->mCash = 10000;
        db = GetPlayerCarDB();
        // The stock car is written by hand first, so that the customisable car made next has a car
        // to start from.
        db->mEntries[0] = {0, 0x100, 77, 0, kCarFlagStock | kCarFlagAllRaceModes, 255, 255, 0, 0};
        FEPlayerCarEntry* car = db->CreateCustomizableCar(0);
        ASSERT_NE(car, nullptr);
        handle = car->mHandle;

        // Front-end records: kit numbers 0-3 (3 priced 700, level 1) and
        // hoods 0-3 (1 priced 400, 2 above the signed range, 3 priced 450).
        Attrib::VaultWriter w("garagerecords");
        w.AddClass(kPartClass, 0);
        w.Define(kPartClass, kFrontEndRecordKey, Attrib::StringToKey("FEPartRecord"), 56, true);
        w.AddCollection(kPartClass, kKits);
        w.AddCollection(kPartClass, kHoods);
        // Forty records so that index 32 (price 300, level 1) exists; those not set below stay all
        // zero. The 40 passed to SetArray must follow this length.
        FEPartRecord kits[40] = {};
        kits[3].mPrice = 700;
        kits[3].mLevel = 1;
        kits[3].mNameKey = 0x3333;
        kits[32].mPrice = 300;
        kits[32].mLevel = 1;
        w.SetArray(kPartClass, kKits, kFrontEndRecordKey, 56, 40, kits);
        FEPartRecord hoods[4] = {};
        hoods[1].mNameKey = 0x4444;
        hoods[1].mPrice = 400;
        hoods[1].mLevel = 1;
        // 0x90000000 is 2,415,919,104; read as a signed 32-bit number it would be -1,879,048,192
        // and pass for affordable.
        hoods[2].mPrice = 0x90000000u;
        hoods[2].mLevel = 2;
        hoods[3].mNameKey = 0x5555;
        hoods[3].mPrice = 450;
        hoods[3].mLevel = 1;
        w.SetArray(kPartClass, kHoods, kFrontEndRecordKey, 56, 4, hoods);
        // The per-layer vinyl price.
        w.AddClass(kCustomizationClassKey, 0);
        w.Define(kCustomizationClassKey, CustomizeSession::kLayerPriceKey,
                 Attrib::StringToKey("QZ::Reflection::Int32"), 4);
        w.AddCollection(kCustomizationClassKey, Attrib::StringToKey("customization"));
        w.Set(kCustomizationClassKey, Attrib::StringToKey("customization"), CustomizeSession::kLayerPriceKey,
              int32_t(250));
        vault = std::make_unique<Attrib::Test::LoadedVault>("garagerecords", w.Build());

        InstallGaragePendingPurchases();
        ShoppingCart::Get().mPaidPurchases = true;
        CustomizeSession::SetGarageDisplay(&display);
    }
    void TearDown() override {
        // The session is ended and its preview cleared while the display, the career and the parts
        // still exist.
        CustomizeSession::Get().End();
        CustomizeSession::Get().ClearPreview(0);
        CustomizeSession::SetGarageDisplay(nullptr);
        ShoppingCart::Get().mPaidPurchases = false;
        DestroyFECareer();
        SetFECarDataSource(nullptr);
    }
    const CarPart* Part(uint32_t collection, uint16_t number, uint16_t flags = 0) {
        CarPart& p = parts.emplace_back();
        p.Clear();
        p.mPresent = 1;
        // The collection is looked up in the loaded vault, so Part works only after SetUp has
        // loaded it.
        p.mCollection = Attrib::FindCollection(kPartClass, collection);
        p.mKitNumber = number;
        p.mPaintFlags = flags;
        return &p;
    }
    int Cash() {
        int cash = 0;
        // A failed read marks the test as failed but does not stop it.
        EXPECT_TRUE(DALManager::Get().GetInt(6005, &cash, -1, -1, -1));
        return cash;
    }
    // Looks the car up by handle on each call; the car must still exist and have a customization
    // record, as both pointers are dereferenced unchecked.
    FECustomizationRecord& Record() { return *db->FindCarByHandle(handle)->GetCustomization(); }
    // Puts a part on top of stack 0 and into the cart.
    void Buy(const ISelectablePart& part) {
        // The preview has to come first, because AddTopSelection is given no part and takes what
        // is already on top.
        part.Preview(true);
        ShoppingCart::Get().AddTopSelection();
    }

    // Declared first and so destroyed last, after the parts and the vault.
    CarTest::World cars;
    TestCarSource source;
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    // A deque keeps its elements in place when it grows at the end, so the pointers returned by
    // Part stay valid; a vector would move them.
    std::deque<CarPart> parts;
    FEPlayerCarDB* db = nullptr;
    FECareer* career = nullptr;
    int32_t handle = -1;
    RecordingDisplay display;
};

} // namespace GarageTest
