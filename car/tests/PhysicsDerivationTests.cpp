// A vehicle's physics collection derived from its ride: the variant's
// sources, the upgrade steps and the tuning sliders.
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "attrib/tests/support/VaultWriter.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr uint32_t kVehicleClass = Attrib::StringToKey("vehicle");
constexpr uint32_t kFull = Attrib::StringToKey("car.pvehicle");
constexpr uint32_t kShort = Attrib::StringToKey("short.pvehicle");
constexpr uint32_t kEmpty = Attrib::StringToKey("empty.pvehicle");

// Three 32-bit words, 12 bytes in all, matching the element size passed to Define and SetArray for
// the vehicle references. A field added or resized here would shift every element after the first.
struct Ref {
    uint32_t mClass, mCollection, mCache;
};

// pvehicles naming 9, 3 and no vehicles; the vehicles 100-108; two tuning
// sliders.
std::unique_ptr<Attrib::Test::LoadedVault> PhysicsVault() {
    const uint32_t refType = Attrib::StringToKey("Attrib::RefSpec");
    Attrib::Test::VaultWriter w("physicsride");
    w.AddClass(kVehicleClass, 0);
    w.Define(kVehicleClass, Attrib::StringToKey("mass"), Attrib::StringToKey("QZ::Reflection::Float"), 4);
    // A vehicle's mass equals its key, so a mass read back later tells which vehicle it came from.
    for (uint32_t key = 100; key < 109; ++key) {
        w.AddCollection(kVehicleClass, key);
        w.Set(kVehicleClass, key, Attrib::StringToKey("mass"), float(key));
    }
    w.AddClass(kPVehicleClassKey, 0);
    w.Define(kPVehicleClassKey, kVehicleRefsKey, refType, 12, true);
    // Reference i names vehicle 100 + i. The short collection takes the first three entries of the
    // same array.
    std::vector<Ref> refs;
    for (uint32_t i = 0; i < 9; ++i)
        refs.push_back(Ref{kVehicleClass, 100 + i, 0});
    w.AddCollection(kPVehicleClassKey, kFull);
    w.SetArray(kPVehicleClassKey, kFull, kVehicleRefsKey, 12, 9, refs.data());
    w.AddCollection(kPVehicleClassKey, kShort);
    w.SetArray(kPVehicleClassKey, kShort, kVehicleRefsKey, 12, 3, refs.data());
    // Added without setting any references, so it belongs to the class but has none to derive
    // from.
    w.AddCollection(kPVehicleClassKey, kEmpty);
    w.AddClass(kTuningSliderClassKey, 0);
    w.Define(kTuningSliderClassKey, kTuningSlidersKey, Attrib::StringToKey("SliderRef"), 8, true);
    w.AddCollection(kTuningSliderClassKey, kTuningSliderCollectionKey);
    // Two 8-byte elements, a class word and then a collection word: (0x51, 0x1001) and (0x51,
    // 0x1002).
    const uint32_t sliders[4] = {0x51, 0x1001, 0x51, 0x1002};
    w.SetArray(kTuningSliderClassKey, kTuningSliderCollectionKey, kTuningSlidersKey, 8, 2, sliders);
    return std::make_unique<Attrib::Test::LoadedVault>("physicsride", w.Build());
}

// Element 0 is where the derivation puts its result. The tests call this again after each
// derivation instead of keeping the pointer.
const Attrib::RefSpec* ElementZero(const Attrib::Instance& pv) {
    return static_cast<const Attrib::RefSpec*>(pv.Get(kVehicleRefsKey).GetElementPointer(0));
}

TEST(PhysicsFromRide, TheVariantsSourcesGiveTheDerivedCar) {
    auto vault = PhysicsVault();
    ASSERT_NE(vault->Get(), nullptr);
    RideInfo ride;
    int first = 0, second = 0;
    // Variant 2 draws on references 5 and 6, which are vehicles 105 and 106.
    GetPhysicsVariantPair(2, &first, &second);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 6);
    EXPECT_FLOAT_EQ(GetPhysicsUpgradeBonus(2), 1.08f);
    EXPECT_EQ(GetPhysicsUpgradeBonus(0), 0.0f);
    for (bool tuning : {true, false}) {
        SCOPED_TRACE(tuning);
        // The ride is shared by both passes and the first one leaves variant 0 in it, so the
        // variant has to be set again.
        ride.mVariantIndex = 2;
        Attrib::Instance pv(kPVehicleClassKey, kFull);
        ASSERT_TRUE(PhysicsFromRideInfo(ride, &pv, tuning));
        ASSERT_TRUE(pv.IsWritable());
        const uint32_t writable = pv.GetCollectionKey();
        // Element 0 names a writable copy of the first source, reference 5.
        const Attrib::Collection* derived = ElementZero(pv)->GetCollection();
        ASSERT_NE(derived, nullptr);
        EXPECT_TRUE(derived->IsRuntime());
        EXPECT_EQ(derived->GetParentKey(), 105u);
        Attrib::Instance car(derived);
        EXPECT_EQ(*static_cast<const float*>(car.GetAttributePointer(Attrib::StringToKey("mass"), 0)),
                  105.0f);
        // Once writable, it stays the same collection; the derivation is
        // done again from the current variant.
        ride.mVariantIndex = 0;
        ASSERT_TRUE(PhysicsFromRideInfo(ride, &pv, tuning));
        EXPECT_EQ(pv.GetCollectionKey(), writable);
        // Variant 0 starts from reference 1, vehicle 101. The first derivation replaced element 0
        // but left that reference in place for the second.
        EXPECT_EQ(ElementZero(pv)->GetCollection()->GetParentKey(), 101u);
        // The instance car still names the first derived collection. Nothing else in this test
        // holds the second one, so it survives the collection through the pvehicle.
        Attrib::Database::Get().CollectGarbage();
        EXPECT_NE(ElementZero(pv)->GetCollection(), nullptr) << "held for as long as the pvehicle";
    }
    // The stored collection is untouched.
    Attrib::Instance stored(kPVehicleClassKey, kFull);
    // Vehicle 100 is what the vault wrote there, so both passes changed their own writable copies.
    EXPECT_EQ(ElementZero(stored)->GetCollectionKey(), 100u);
}

TEST(PhysicsFromRide, ShortAndEmptyReferenceLists) {
    auto vault = PhysicsVault();
    ASSERT_NE(vault->Get(), nullptr);
    RideInfo ride;
    ride.mVariantIndex = 2;
    Attrib::Instance shortList(kPVehicleClassKey, kShort);
    // Variant 2 needs references 5 and 6 but the list ends at 2. The call still succeeds and
    // derives nothing.
    EXPECT_TRUE(PhysicsFromRideInfo(ride, &shortList, true));
    EXPECT_EQ(ElementZero(shortList)->GetCollectionKey(), 100u) << "element 0 as it was";
    Attrib::Instance empty(kPVehicleClassKey, kEmpty);
    // With no reference at all, or with an instance that has no collection, the call reports
    // failure.
    EXPECT_FALSE(PhysicsFromRideInfo(ride, &empty, true));
    Attrib::Instance none;
    EXPECT_FALSE(PhysicsFromRideInfo(ride, &none, true));
}

TEST(PhysicsFromRide, TheTuningMapTakesTheRidesSliderValues) {
    auto vault = PhysicsVault();
    ASSERT_NE(vault->Get(), nullptr);
    RideInfo ride;
    // Ride value i belongs to slider reference i, so 0.25 goes to 0x1001 and -0.5 to 0x1002.
    ride.mTuning[0].mValue = 0.25f;
    ride.mTuning[1].mValue = -0.5f;
    Physics::Upgrades::TuningMap map;
    GetTuningMap(ride, &map);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map[Attrib::RefSpec(0x51, 0x1001)].preset, 0.25f);
    EXPECT_EQ(map[Attrib::RefSpec(0x51, 0x1002)].preset, -0.5f);
    EXPECT_EQ(GetRideTuningValue(ride, 32), 0.0f);
}

} // namespace
