// A ride built from the test car's database parts: Init, the stock fill,
// kits, the slot rules of bodies, bumpers and damage parts, wind-tunnel
// parts, copies and the car-type check.
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/tests/support/VaultWriter.h"
#include "car/CarForVehicles.h"
#include "car/CarPartDatabase.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "car/tests/support/CarPackWorld.h"
#include "car/writers/TestCarWriter.h"
#include "core/Hash.h"
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "game/flow/GameFlowManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace TestCarWriter;

using CarTest::NameIn;

// Each test gets its own loaded pack and a ride that has not been through Init. The ride is
// declared after the world, so it is destroyed while the pack's parts are still there. A failed
// assertion in SetUp keeps the test body from running.
struct RideStock : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(world.Loaded()); }
    CarTest::PackWorld world;
    std::unique_ptr<RideInfo> ride = std::make_unique<RideInfo>();
};

TEST_F(RideStock, InitSetsTheLodRowsAndTheStartingBodyPaint) {
    // The LOD option is static and applies to later rides too, so it is put back to 0 after the
    // loop. The loop uses only EXPECT checks, which do not return early and skip that reset.
    RideInfo::SetLodOption(1);
    struct Case {
        const char* what;
        uint32_t carType;
        bool reduced;
        int32_t limits[RideInfo::kNumLodLimits];
    };
    // The reduced row differs from the defaults at indexes 3, 15 and 16. In the last row the car
    // type's flag raises indexes 1, 3 and 15 to 3. Index 15 shows the order: the default 2 becomes
    // 1 by the reduced rule, then 3.
    const Case cases[] = {
        {"defaults", kTestCar, false, {1, 2, 1, 1, 3, 1, 2, 1, 1, 3, 1, 2, 2, 2, 2, 2, 1}},
        {"reduced", kTestCar, true, {1, 2, 1, 2, 3, 1, 2, 1, 1, 3, 1, 2, 2, 2, 2, 1, 2}},
        {"the car type's LOD flag after the reduced rule",
         kSecondCar,
         true,
         {1, 3, 1, 3, 3, 1, 2, 1, 1, 3, 1, 2, 2, 2, 2, 3, 2}},
    };
    // One ride goes through Init three times, so each call has to replace the limits left by the
    // one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ride->Init(c.carType, 0, c.reduced, nullptr);
        EXPECT_EQ(std::memcmp(ride->mLodLimits, c.limits, sizeof(c.limits)), 0);
        // "paint hack": both cars start with the base type's gloss paint.
        EXPECT_EQ(NameIn(*ride, kCarSlotBodyPaint), StringHash("GLOSS_L1_COLOR01"));
        EXPECT_EQ(ride->mVariantIndex, 0);
        EXPECT_EQ(ride->mEffectScale, 0.5f);
        EXPECT_EQ(ride->mLayerCount, 0) << "the preset's vinyl does not survive Init";
    }
    RideInfo::SetLodOption(0);
    // The car-type preset gave TESTCAR its paint 0; the lite car skips it.
    ride->Init(kTestCar, 0, false, nullptr);
    // These hold after Init alone, before any stock fill.
    EXPECT_EQ(ride->mPaintInUse[0], 1);
    EXPECT_EQ(ride->mPaints[0].mGroup.GetPartNameHash(), 0x0101u);
    EXPECT_NE(ride->GetPart(kCarSlotBodyPaintSwatch), nullptr);
}

TEST_F(RideStock, StockFillInstallsKitsPaintsAndTheStockVinyl) {
    ride->Init(kTestCar, 0, false, nullptr);
    // Needs Init first, which gives the ride its car type. It also replaces the starting body
    // paint, GLOSS_L1_COLOR01, with GLOSS_L1_COLOR02.
    ride->SetStockParts();
    EXPECT_EQ(NameIn(*ride, kCarSlotBody), StringHash("TESTCAR_KIT00_BODY"));
    EXPECT_EQ(NameIn(*ride, kCarSlotBumperFront), StringHash("TESTCAR_KIT00_BUMPER_FRONT"));
    EXPECT_EQ(NameIn(*ride, 95), StringHash("WHEEL_KIT00_RIM5"));
    EXPECT_EQ(ride->GetPart(kCarSlotSpoiler), nullptr);
    EXPECT_EQ(ride->mKitType, 1);
    EXPECT_EQ(ride->mKitIndex, 0);
    // The stock body paint, then the custom paint on group and swatch.
    EXPECT_EQ(NameIn(*ride, kCarSlotBodyPaint), StringHash("GLOSS_L1_COLOR02"));
    EXPECT_EQ(ride->mPaintInUse[0], 1);
    EXPECT_EQ(NameIn(*ride, kCarSlotBodyPaintGroup), StringHash("PAINTGROUP_GLOSS"));
    EXPECT_EQ(NameIn(*ride, kCarSlotBodyPaintSwatch), StringHash("SWATCH_RED"));
    EXPECT_EQ(ride->mPaints[0].mBase, 0.5f);
    EXPECT_EQ(ride->mPaints[0].mFinish, 0.75f);
    // 0x1000 is the painted bit of channel 0. It goes away when paint 0 is cleared, and a part
    // that has it while the paint is gone resolves to no material.
    EXPECT_NE(ride->GetPart(kCarSlotBody)->mPaintFlags & 0x1000, 0) << "the body is painted";
    // "ST_TESTCAR" in layer 0; the counts stay as cleared.
    EXPECT_EQ(ride->mVinylLayers[0].mVinyl.GetPartNameHash(), kStockVinyl);
    // The stock vinyl sits in layer 0 while the count is 0, so code that walks the layers by count
    // does not reach it.
    EXPECT_EQ(ride->mLayerCount, 0);
    // Damage parts follow the stock body: the bumper and skirts are not
    // morphable, so the kit-0 parts stand in all six slots.
    for (int slot = kCarSlotDamage0Front; slot <= kCarSlotDamage0RearRight; ++slot)
        EXPECT_NE(ride->GetPart(slot), nullptr) << slot;
    EXPECT_EQ(NameIn(*ride, 54), StringHash("TESTCAR_KIT00_DAMAGE0_FRONT"));
    EXPECT_TRUE(ride->IsDamagePartCurrent(54, ride->GetPart(54)));
    // A slot that holds no damage part counts as current even with a null part, so there is
    // nothing to replace.
    EXPECT_TRUE(ride->IsDamagePartCurrent(12, nullptr)) << "outside the damage slots";
}

TEST_F(RideStock, AWideBodyInstallsTheWideDamagePartsAndSlotsFortyThreeToFortyEightStay) {
    ride->Init(kTestCar, 0, false, nullptr);
    ride->SetStockParts();
    // The wide-body kit lists the body at kit number 2.
    ASSERT_TRUE(ride->InstallKit(2, 0, false));
    // Kit type 2 at index 0 gives a body named KIT02, while its damage parts carry the KITW02
    // name.
    EXPECT_EQ(NameIn(*ride, kCarSlotBody), StringHash("TESTCAR_KIT02_BODY"));
    EXPECT_EQ(NameIn(*ride, 54), StringHash("TESTCAR_KITW02_DAMAGE0_FRONT"));
    EXPECT_EQ(NameIn(*ride, 57), StringHash("TESTCAR_KITW02_DAMAGE0_REAR"));
    EXPECT_EQ(NameIn(*ride, 59), StringHash("TESTCAR_KITW02_DAMAGE0_REARRIGHT"));
    // A corner damage part is checked against the body, the front one
    // against the bumper.
    EXPECT_FALSE(ride->IsDamagePartCurrent(55, nullptr)) << "a kit-0 stand-in no longer matches";
    EXPECT_TRUE(ride->IsDamagePartCurrent(54, nullptr));

    // Cleared so the checks below show which SetPart call marks the ride: the refused one for slot
    // 45 leaves 0, emptying the body sets 1.
    ride->mChanged = 0;
    // Copied by value, so the part handed to slot 45 does not alias the ride's own body. It is a
    // valid part for this car, which leaves the slot number as the reason it is refused.
    const CarPart body = *ride->GetPart(kCarSlotBody);
    ride->SetPart(45, &body, true);
    EXPECT_EQ(ride->GetPart(45), nullptr);
    EXPECT_EQ(ride->mChanged, 0);
    // Emptying the body empties the damage parts it brought.
    ride->SetPart(kCarSlotBody, nullptr, true);
    EXPECT_EQ(ride->GetPart(54), nullptr);
    EXPECT_EQ(ride->GetPart(56), nullptr);
    EXPECT_EQ(ride->mChanged, 1);
}

TEST_F(RideStock, AKitThatDoesNotExistChangesNothing) {
    ride->Init(kTestCar, 0, false, nullptr);
    ride->SetStockParts();
    // A failed install must leave the parts and the recorded kit type and index as they were, or
    // the record would no longer match what is installed.
    EXPECT_FALSE(ride->InstallKit(0, 7, false));
    EXPECT_EQ(NameIn(*ride, kCarSlotBody), StringHash("TESTCAR_KIT00_BODY")) << "the stock kit stays";
    EXPECT_EQ(ride->mKitType, 1);
    EXPECT_EQ(ride->mKitIndex, 0);
}

TEST_F(RideStock, KeepInstalledAndTheCarTypeCheck) {
    ride->Init(kTestCar, 0, false, nullptr);
    ride->SetStockParts();
    // The wheel is named after its base model: a kit that keeps installed
    // parts leaves it alone.
    const CarPart sport = *CarPartDatabase::GetCarPart("test", kSecondCar, 95, 0, -1);
    ride->SetPart(95, &sport, true);
    // The counter is static and other tests may have raised it, so only the difference is checked.
    const int before = RideInfo::GetCarTypeMismatchCount();
    EXPECT_EQ(NameIn(*ride, 95), StringHash("SPORT_WHEEL")) << "its car type is no car type of the table";
    // A part made for the second car is dropped and counted.
    const CarPart other = *CarPartDatabase::GetCarPart("test", kSecondCar, kCarSlotBody, 0, -1);
    ride->SetPart(kCarSlotBody, &other, true);
    // The refused part does not leave the stock body in place: the slot ends up empty.
    EXPECT_EQ(ride->GetPart(kCarSlotBody), nullptr);
    EXPECT_EQ(RideInfo::GetCarTypeMismatchCount(), before + 1);
}

TEST_F(RideStock, WindTunnelPartsOfTheSelectedRegion) {
    ride->Init(kTestCar, 0, false, nullptr);
    ride->SetStockParts();
    // The stock fill leaves the spoiler slot empty, so this kit has to go in before the spoiler's
    // region has a part to work from.
    ASSERT_TRUE(ride->InstallKit(1, 1, false)); // adds the spoiler
    ASSERT_NE(ride->GetPart(kCarSlotSpoiler), nullptr);
    // The selected region is static and is set back to 12 at the end. The assertions that could
    // leave the test early come before this line.
    RideInfo::SetSelectedBodyRegion(13); // the spoiler's region
    ride->InstallWindTunnelParts();
    EXPECT_EQ(NameIn(*ride, 103), StringHash("TESTCAR_KIT00_SPOILER_WINDTUNNEL_TYPE1"));
    // The other wind-tunnel slots stay empty, since only the selected region's part is installed.
    for (int slot = 104; slot <= 112; ++slot)
        EXPECT_EQ(ride->GetPart(slot), nullptr) << slot;
    RideInfo::SetSelectedBodyRegion(12);
}

TEST_F(RideStock, CopyRegistersRebuildsPaintsAndKeepsItsChangedMark) {
    ride->Init(kTestCar, 0, false, nullptr);
    ride->SetStockParts();
    const int live = RideInfo::GetLiveCount();
    const int materials = GetPaintMaterialsInUse();
    {
        // The inner block ends the copy's life, so the counts checked after it show what its
        // destructor gives back.
        RideInfo copy(*ride);
        EXPECT_EQ(RideInfo::GetLiveCount(), live + 1);
        EXPECT_EQ(NameIn(copy, kCarSlotBody), NameIn(*ride, kCarSlotBody));
        // Its own material, blended the same.
        ASSERT_EQ(copy.mPaintInUse[0], 1);
        // Each ride releases its own paint materials, so a shared pointer would be released twice.
        EXPECT_NE(copy.mPaints[0].mMaterial, ride->mPaints[0].mMaterial);
        // 84 + 200 reaches byte 284, the same end that SameBlend in the paint tests uses.
        EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(copy.mPaints[0].mMaterial) + 84,
                              static_cast<const uint8_t*>(ride->mPaints[0].mMaterial) + 84, 200),
                  0);
        copy.mChanged = 0;
        copy.Copy(*ride, false);
        EXPECT_EQ(copy.mChanged, 0);
    }
    EXPECT_EQ(RideInfo::GetLiveCount(), live);
    EXPECT_EQ(GetPaintMaterialsInUse(), materials) << "the copy's materials went back";
}

TEST_F(RideStock, PresetRidesBuildTheirRide) {
    // Called on a ride without Init or a stock fill: the preset supplies the car type, variant,
    // kits, livery and morph values.
    ASSERT_TRUE(ride->SetFromPresetRideName("TESTCAR.preset"));
    EXPECT_EQ(ride->mCarType, kTestCar);
    EXPECT_EQ(ride->mVariantIndex, 2);
    EXPECT_EQ(NameIn(*ride, kCarSlotBody), StringHash("TESTCAR_KIT02_BODY"));
    EXPECT_NE(ride->GetPart(kCarSlotSpoiler), nullptr) << "body kit 1";
    EXPECT_EQ(NameIn(*ride, kCarSlotLivery), StringHash("LIVERY_RACE"));
    EXPECT_FLOAT_EQ(ride->mMorphZones[3].mValues[0], 0.55f);
    EXPECT_FALSE(ride->SetFromPresetRideName("no such preset"));
}

} // namespace

namespace {

TEST_F(RideStock, TheVehiclesCarConfigurationBuildsRidesFromTheDatabase) {
    // A pvehicle for the physics side: nine vehicle references.
    Attrib::Test::VaultWriter w("testcar.physics");
    w.AddClass(kPVehicleClassKey, 0);
    w.Define(kPVehicleClassKey, kVehicleRefsKey, Attrib::StringToKey("Attrib::RefSpec"), 12, true);
    const uint32_t key = Attrib::StringToKey("TESTCAR.pvehicle");
    w.AddCollection(kPVehicleClassKey, key);
    // Each row is one 12-byte reference: class, collection and a third word left 0. The vehicles
    // they name are not defined in this vault, and the calls below still succeed.
    uint32_t refs[9][3] = {};
    for (uint32_t i = 0; i < 9; ++i)
        refs[i][0] = Attrib::StringToKey("vehicle"), refs[i][1] = 100 + i;
    w.SetArray(kPVehicleClassKey, key, kVehicleRefsKey, 12, 9, refs);
    Attrib::Test::LoadedVault physics("testcar.physics", w.Build());
    ASSERT_NE(physics.Get(), nullptr);

    VehicleCarConfig& config = CarConfigForVehicles();
    // Created after the vault is loaded and destroyed before it, as the collection lives there.
    Attrib::Instance pv(kPVehicleClassKey, key);
    FEBlueprint bp;
    ASSERT_TRUE(config.ApplyPreset("TESTCAR.preset", 3, pv, bp));
    EXPECT_EQ(bp.mPartIds[kCarSlotBody], 0x0002) << "the preset's body at kit 2";
    EXPECT_EQ(bp.mPaintValid[0], 1);
    EXPECT_TRUE(pv.IsWritable());

    ride->Init(kTestCar, 0, false, nullptr);
    ride->SetStockParts();
    // A separate instance, because pv has already become writable for the preset's car.
    Attrib::Instance stock(kPVehicleClassKey, key);
    FEBlueprint fromRide;
    ASSERT_TRUE(config.ApplyRide(*ride, stock, fromRide));
    // Here kNoPart does not mean an empty slot, as the ride has its stock body installed.
    EXPECT_EQ(fromRide.mPartIds[kCarSlotBody], FEBlueprint::kNoPart) << "the stock kit's body";
    EXPECT_EQ(fromRide.mPartIds[kCarSlotBodyPaintSwatch], 0x0500) << "the custom paint's swatch";
}

} // namespace
