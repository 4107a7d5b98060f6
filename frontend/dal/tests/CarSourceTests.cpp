// The player car database over the car configuration source and a small
// attribute world: cars created through the database get their rides, part
// ids and prices from the car configuration code.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "car/CarPartDatabase.h"
#include "car/CarTypeDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/RideInfo.h"
#include "car/tests/support/CarTestVault.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "vehicle/performance/PerformanceMetrics.h"
#include "vehicle/performance/tests/support/PerformanceVault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

using namespace CarTest;

constexpr uint32_t kVehicle = 77;

// The attribute side of the data source: every vehicle is a TESTCAR.
class TestCarSource : public CarConfigDataSource {
public:
    const char* GetModelName(uint32_t vehicleKey) override {
        return vehicleKey == kVehicle ? "TESTCAR" : nullptr;
    }
};

class CarSource : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Loaded());
        CreateUserProfiles();
        db = GetPlayerCarDB();
        ASSERT_NE(db, nullptr);
        new (db) FEPlayerCarDB();
        for (FECarCareerRecord& c : db->mCareers)
            c.mIndex = FECarCareerRecord::kFree;
        SetFECarDataSource(&source);
    }
    void TearDown() override { SetFECarDataSource(nullptr); }

    FEPlayerCarEntry& AddCar(int index, uint32_t flags, uint32_t presetKey = 0) {
        FEPlayerCarEntry& e = db->mEntries[index];
        e.mHandle = index;
        e.mFrontendKey = 0x100 + uint32_t(index);
        e.mVehicleKey = kVehicle;
        e.mPresetKey = presetKey;
        e.mFlags = flags;
        return e;
    }

    World world;
    TestCarSource source;
    FEPlayerCarDB* db = nullptr;
};

TEST_F(CarSource, StockCarGetsTheStockRide) {
    FEPlayerCarEntry* car = db->CreateCustomizableCar(AddCar(0, kCarFlagStock).mHandle);
    ASSERT_NE(car, nullptr);
    FECustomizationRecord* r = car->GetCustomization();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mCarTypeKey, kCarType);
    // The stock kits install everything: no slot stores a part.
    for (int slot = 0; slot < FEBlueprint::kNumPartSlots; ++slot)
        ASSERT_EQ(r->mBlueprints[0].GetPartId(slot), FEBlueprint::kNoPart) << slot;
    EXPECT_EQ(r->mBodyKitType[0], 1u);
    EXPECT_EQ(r->mBodyKitNumber[0], 0u);

    // The blueprint builds a ride with the stock body and wheels.
    auto ride = std::make_unique<RideInfo>();
    ASSERT_TRUE(r->BuildRideInfo(ride.get(), 0));
    ASSERT_NE(ride->GetPart(kCarSlotBody), nullptr);
    EXPECT_EQ(ride->GetPart(kCarSlotBody)->mCollection,
              Attrib::FindCollection(kCarPartClassKey, Part("body_stock")));
    EXPECT_EQ(ride->GetPart(95)->mCollection, Attrib::FindCollection(kCarPartClassKey, Part("wheel_stock")));
}

TEST_F(CarSource, PresetCarPartsAndInventoryPrices) {
    FEPlayerCarEntry* car = db->CreateCustomizableCar(AddCar(100, kCarFlagPresetKind0, kPreset).mHandle);
    ASSERT_NE(car, nullptr);
    FECustomizationRecord* r = car->GetCustomization();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mBlueprints[0].GetPartId(95), 0x0111); // the preset's sport wheel, kit 1
    EXPECT_EQ(r->mBodyKitType[0], 1u);
    EXPECT_EQ(r->mBodyKitNumber[0], 1u);
    const CarPart* wheel = r->GetPartInSlot(0, 95);
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(wheel->mKitNumber, 1);

    // Inventory value: the sport wheel's kit-0 element is purchasable
    // (1,500); its kit-1 element is not and adds nothing.
    CarPart part;
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&part, kCarType, 1, 1, 0, 95));
    ASSERT_TRUE(r->AddInventoryPart(*db, &part, 0));
    EXPECT_EQ(db->GetInventoryValue(*r, kCarType), 1500);
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&part, kCarType, 1, 1, 1, 95));
    ASSERT_TRUE(r->AddInventoryPart(*db, &part, 0));
    EXPECT_EQ(db->GetInventoryValue(*r, kCarType), 1500);
}

TEST_F(CarSource, PerformanceLevelsRateTheRidesPhysics) {
    // The car's physics variants (vehicles 100..108 of its pvehicle): the
    // stock reference 101 rates a top speed of 150 mph on a 0..300 range,
    // grip 0.5; the grip classes end at 0.4 and 0.8.
    PerformanceTest::PerformanceVault vault("ratings", false);
    PerformanceTest::CarSpec stock, highEnd;
    stock.trueMetrics = {{Physics::TOPSPEED, 150.0f}};
    highEnd.trueMetrics = {{Physics::TOPSPEED, 240.0f}};
    for (auto& point : highEnd.torque)
        point.second *= 1.3f;
    for (uint32_t key = 100; key < 109; ++key)
        vault.AddVehicle(key, key == 102 ? highEnd : stock);
    vault.AddStats(1, 0, {{Physics::TOPSPEED, 0.0f, 300.0f}, {Physics::GRIP, 0.0f, 1.0f}});
    vault.AddFormula("grip", {{Physics::TOPSPEED, 0, {}, 1.0f}});
    vault.AddTiers("grip", {0.4f, 0.8f});
    auto loaded = vault.Load();
    ASSERT_NE(loaded->Get(), nullptr);
    Physics::LoadPerformanceTables();

    FEPlayerCarEntry* car = db->CreateCustomizableCar(AddCar(0, kCarFlagStock).mHandle);
    ASSERT_NE(car, nullptr);
    const FEBlueprint& bp = car->GetCustomization()->mBlueprints[0];
    int level = -1;
    ASSERT_TRUE(source.ComputePerformanceLevel(bp, kCarType, kPVehicle, 0, &level));
    EXPECT_EQ(level, 1);
    // The data layer stores the level plus one.
    car->GetCustomization()->RecomputeLevels(kPVehicle, false);
    EXPECT_EQ(car->GetCustomization()->mLevel[0], 2);
    // The pvehicle stays as loaded: the ride's physics lived in a runtime
    // collection.
    EXPECT_EQ(Attrib::FindCollection(kPVehicleClassKey, kPVehicle)->IsRuntime(), false);
    EXPECT_FALSE(source.ComputePerformanceLevel(bp, kCarType, 0x12345, 0, &level));
    EXPECT_FALSE(source.ComputePerformanceLevel(bp, 0x12345, kPVehicle, 0, &level));
    EXPECT_FALSE(source.ComputePerformanceLevel(bp, kCarType, kPVehicle, 0, nullptr));
    Physics::ClearPerformanceTables();
}

// The starting garage: the car list's free-standing cars (below its root,
// available, not a preset ride's, of a known car type) replace whatever the
// database held, each with the flags of its front-end record, its
// availability's and every race mode; the real source reads a vehicle's
// model from its layout.
TEST_F(CarSource, TheStartingGarageHoldsTheCarListsFreeStandingCars) {
    constexpr uint32_t fe = Attrib::StringToKey("frontend"), kRoot = 0x1B676B66;
    constexpr uint32_t kAvailability = 0xB216255A, kVehicleRef = 0xB14385D8, kMode = 0x0DE009BE,
                       kStock = 0xFBCF1A48, kPresetCar = Attrib::StringToKey("PresetCar");
    Attrib::VaultWriter w("startinggarage");
    w.AddClass(fe, 0);
    w.Define(fe, kAvailability, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.Define(fe, kVehicleRef, Attrib::StringToKey("GCollectionKey"), 4);
    w.Define(fe, kPresetCar, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.Define(fe, kMode, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.Define(fe, kStock, Attrib::StringToKey("QZ::Reflection::Bool"), 1);
    w.AddCollection(fe, kRoot);
    struct Car {
        uint32_t key, parent;
        int32_t availability, preset;
        uint32_t vehicle;
        int32_t mode;
        uint8_t stock;
    } cars[] = {
        {0x501, kRoot, 0, -1, kVehicle, 0, 1}, // added: stock, grip, available
        {0x502, kRoot, 1, -1, kVehicle, 2, 0}, // added: availability 1, drag, not stock
        {0x503, kRoot, 3, -1, kVehicle, 0, 1}, // never offered
        {0x504, kRoot, 0, 7, kVehicle, 0, 1},  // a preset ride's car
        {0x505, kRoot, 0, -1, 99, 0, 1},       // unknown car type
        {0x506, 0, 0, -1, kVehicle, 0, 1},     // not in the car list
    };
    for (const Car& c : cars) {
        w.AddCollection(fe, c.key, c.parent);
        w.Set(fe, c.key, kAvailability, c.availability);
        w.Set(fe, c.key, kPresetCar, c.preset);
        w.Set(fe, c.key, kVehicleRef, c.vehicle);
        w.Set(fe, c.key, kMode, c.mode);
        w.Set(fe, c.key, kStock, c.stock);
    }
    const Attrib::Test::LoadedVault vault("startinggarage", w.Build());
    AddCar(7, kCarFlagStock | kCarFlagCustomizable);

    EXPECT_EQ(db->BuildDefaultCarList(), 2);
    EXPECT_EQ(db->mEntries[0].mHandle, 0);
    EXPECT_EQ(db->mEntries[0].mFrontendKey, 0x501u);
    EXPECT_EQ(db->mEntries[0].mVehicleKey, kVehicle);
    EXPECT_EQ(db->mEntries[0].mFlags, kCarFlagStock | kCarFlagPresetKind0 | kCarFlagAllRaceModes);
    EXPECT_EQ(db->mEntries[1].mFrontendKey, 0x502u);
    EXPECT_EQ(db->mEntries[1].mFlags, kCarFlagNotStock | kCarFlagPresetKind1 | kCarFlagAllRaceModes);
    EXPECT_FALSE(db->mEntries[2].InUse());
    EXPECT_FALSE(db->mEntries[7].InUse());
    EXPECT_EQ(db->mLastRewardHandle, -1);
    EXPECT_EQ(db->mDefaultsInProgress, 0);

    // Where no record gives the vehicles a model, nothing is added.
    SetFECarDataSource(nullptr);
    EXPECT_EQ(db->BuildDefaultCarList(), 0);
    EXPECT_FALSE(db->mEntries[0].InUse());
}

// The preset rides come before the free-standing cars: the fixed first car
// of its own name with its own handle and flags, then every ride whose car
// has a vehicle, a known type and a front-end record and which is offered,
// each keyed by the ride.
TEST(CarSourcePresets, TheStartingGarageTakesThePresetRidesFirst) {
    constexpr uint32_t fe = Attrib::StringToKey("frontend"), kRoot = 0x1B676B66;
    constexpr uint32_t kAvailability = 0xB216255A, kVehicleRef = 0xB14385D8,
                       kPresetCar = Attrib::StringToKey("PresetCar");
    constexpr uint32_t P = FEBlueprintRide::kPresetRideClassKey;
    constexpr uint32_t kSpecial = Attrib::StringToKey(FEPlayerCarDB::kSpecialPresetName);
    constexpr uint32_t kTestCarVehicle = Attrib::StringToKey("TESTCAR");
    Attrib::VaultWriter w("presetgarage");
    w.AddClass(fe, 0);
    w.Define(fe, kAvailability, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.Define(fe, kVehicleRef, Attrib::StringToKey("GCollectionKey"), 4);
    w.Define(fe, kPresetCar, Attrib::StringToKey("QZ::Reflection::Int32"), 4);
    w.AddCollection(fe, kRoot);
    w.AddCollection(fe, 0x501, kRoot);
    w.Set(fe, 0x501, kPresetCar, int32_t(-1));
    w.Set(fe, 0x501, kVehicleRef, kTestCarVehicle);
    w.AddClass(kPVehicleClassKey, 8);
    w.AddCollection(kPVehicleClassKey, kTestCarVehicle);
    w.SetLayoutText(kPVehicleClassKey, kTestCarVehicle, 4, "TESTCAR");
    w.AddClass(P, 0);
    w.Define(P, FEBlueprintRide::kPresetCarNameKey, Attrib::StringToKey("QZ::Reflection::Text"), 4);
    w.Define(P, kAvailability, Attrib::StringToKey("QZ::Reflection::UInt8"), 1);
    struct Ride {
        uint32_t key;
        const char* car;
        uint8_t availability;
        bool frontEnd;
    } rides[] = {
        {kSpecial, "TESTCAR", 0, true}, // the fixed first car, and a preset ride too
        {0x701, "TESTCAR", 0, true},    // added, kind 0
        {0x702, "TESTCAR", 1, true},    // added, kind 1
        {0x703, "TESTCAR", 2, true},    // not offered
        {0x704, "TESTCAR", 3, true},    // not offered
        {0x705, "TESTCAR", 0, false},   // no front-end record
        {0x706, "NOSUCHCAR", 0, true},  // no vehicle, no car type
    };
    for (const Ride& r : rides) {
        w.AddCollection(P, r.key);
        w.SetText(P, r.key, FEBlueprintRide::kPresetCarNameKey, r.car);
        w.Set(P, r.key, kAvailability, r.availability);
        if (r.frontEnd) w.AddCollection(fe, r.key);
    }
    const Attrib::Test::LoadedVault vault("presetgarage", w.Build());
    ASSERT_NE(vault.Get(), nullptr);
    // The one car type, TESTCAR.
    std::vector<uint8_t> table(32 + sizeof(CarTypeInfo), 0);
    uint8_t* payload = table.data() + ((16 - reinterpret_cast<uintptr_t>(table.data()) % 16) % 16) + 12;
    CarTypeInfo info = {};
    std::strcpy(info.mBaseName, "TESTCAR");
    info.mCarTypeHash = info.mCarTypeKey = kCarType;
    std::memcpy(payload + 4, &info, sizeof(info));
    ASSERT_TRUE(CarTypeDatabase::LoadTable(payload, 4 + sizeof(CarTypeInfo)));
    CreateUserProfiles();
    FEPlayerCarDB* db = GetPlayerCarDB();
    new (db) FEPlayerCarDB();
    CarConfigDataSource source;
    SetFECarDataSource(&source);

    const int added = db->BuildDefaultCarList();
    std::vector<std::pair<int32_t, uint32_t>> got;
    for (int i = 0; i < added; ++i)
        got.push_back({db->mEntries[i].mHandle, db->mEntries[i].mFlags});
    const uint32_t kind0 = kCarFlagPresetKind0 | kCarFlagAllRaceModes,
                   kind1 = kCarFlagPresetKind1 | kCarFlagAllRaceModes;
    // The fixed car first; the rides after it in class order.
    std::vector<std::pair<int32_t, uint32_t>> want = {
        {0x12345678, 0xF0040u}, {int32_t(kSpecial), kind0}, {0x701, kind0}, {0x702, kind1}};
    ASSERT_EQ(added, 5) << "four preset cars and the free-standing one";
    std::sort(want.begin() + 1, want.end());
    std::vector<std::pair<int32_t, uint32_t>> presets(got.begin(), got.begin() + 4);
    std::sort(presets.begin() + 1, presets.end());
    EXPECT_EQ(presets, want);
    EXPECT_EQ(db->mEntries[4].mHandle, 4);
    EXPECT_EQ(db->mEntries[4].mFrontendKey, 0x501u);
    const FEPlayerCarEntry& special = db->mEntries[0];
    EXPECT_EQ(special.mPresetKey, kSpecial);
    EXPECT_EQ(special.mFrontendKey, kSpecial);
    EXPECT_EQ(special.mVehicleKey, kTestCarVehicle);
    ASSERT_NE(db->FindCarByHandle(0x701), nullptr);
    EXPECT_EQ(db->FindCarByHandle(0x701)->mPresetKey, 0x701u);
    SetFECarDataSource(nullptr);
    CarTypeDatabase::UnloadTable();
}

TEST(CarSourceModels, AVehiclesModelIsTheTextOfItsLayoutsSecondWord) {
    constexpr uint32_t pv = Attrib::StringToKey("pvehicle");
    Attrib::VaultWriter w("models");
    w.AddClass(pv, 8);
    w.AddCollection(pv, 0x601);
    w.SetLayoutText(pv, 0x601, 4, "TESTCAR");
    w.AddCollection(pv, 0x602);
    const Attrib::Test::LoadedVault vault("models", w.Build());
    CarConfigDataSource source;
    EXPECT_STREQ(source.GetModelName(0x601), "TESTCAR");
    EXPECT_EQ(source.GetModelName(0x602), nullptr);
    EXPECT_EQ(source.GetModelName(0x603), nullptr);
}

TEST(CarSourceDefault, AnswersNotFoundWithoutCarTypes) {
    FECarDataSource& source = GetFECarDataSource();
    FEBlueprint bp;
    uint32_t type = 9, number = 9;
    EXPECT_FALSE(source.BuildStockRide(kCarType, &bp, &type, &number));
    EXPECT_FALSE(source.BuildPresetRide(kCarType, kPreset, false, &bp, &type, &number));
    EXPECT_EQ(type, 9u);
    EXPECT_EQ(source.GetCarTypeKey(kVehicle), 0u);
    EXPECT_EQ(source.GetPartInSlot(kCarType, bp, 95), nullptr);
    int price = 0;
    EXPECT_FALSE(source.GetPartPrice(kCarType, 1, 1, 0, &price));
}

} // namespace
