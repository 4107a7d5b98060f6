// Blueprints over the test car's database parts: a kit plus its
// differences, vinyls and liveries by their catalogues, paints from presets,
// and entries that name nothing.
#include "car/CarPartDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/RideInfo.h"
#include "car/tests/support/CarPackWorld.h"
#include "car/writers/TestCarWriter.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace TestCarWriter;

using CarTest::NameIn;

// ride is the source with its stock parts, bp is filled from it, and back starts without parts and
// is filled from bp, so comparing the two rides shows what the blueprint keeps. SetUp stops the
// test if the world did not load, because the rides find their parts in its database.
struct Blueprints : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(world.Loaded());
        ride->Init(kTestCar, 0, false, nullptr);
        ride->SetStockParts();
        back->Init(kTestCar, 0, false, nullptr);
    }
    // Finds a vinyl by the hash of its name, the same hash that VinylCatalogueIndex turns into the
    // number stored in a blueprint layer.
    const CarPart* Vinyl(uint32_t name) {
        return CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotVectorVinyl, name, -1);
    }
    // Declared first so that it is built before the rides and destroyed after them.
    CarTest::PackWorld world;
    std::unique_ptr<RideInfo> ride = std::make_unique<RideInfo>();
    std::unique_ptr<RideInfo> back = std::make_unique<RideInfo>();
    FEBlueprint bp;
};

TEST_F(Blueprints, AStockRideStoresItsKitAndWritesBackTheSameParts) {
    ride->mMorphZones[3].mValues[0] = 0.555f;
    ride->mMorphZones[4].mValues[1] = 29 / 100.0f; // a byte's value comes back as that byte
    ASSERT_TRUE(FEBlueprintRide::ReadFromRideInfo(&bp, *ride));
    for (int slot : {int(kCarSlotBody), int(kCarSlotBumperFront), 95, 54, 59})
        EXPECT_EQ(bp.mPartIds[slot], FEBlueprint::kNoPart) << "the kit installs slot " << slot;
    // The kit's type stands in for the parts left out above: writing the blueprint back installs
    // the kit, which brings them in again.
    EXPECT_EQ(bp.mBodyKitType, 1u);
    EXPECT_EQ(bp.mPaintValid[0], 1);
    // Zone values are kept as whole hundredths, so 0.555 is cut to 55. 0.29f lies slightly under
    // 0.29, and cutting its exact product with 100 would give 28, so this value guards the
    // conversion.
    EXPECT_EQ(bp.mMorphsmith[3][0], 55);
    EXPECT_EQ(bp.mMorphsmith[4][1], 29);
    EXPECT_EQ(bp.mUnusedMinusOne, -1);

    ASSERT_TRUE(FEBlueprintRide::WriteToRideInfo(bp, back.get()));
    // Covers every slot, so a part that the kit fails to bring back shows up as well as one that
    // appears from nowhere.
    for (int slot = 0; slot < kNumCarSlots; ++slot)
        EXPECT_EQ(NameIn(*back, slot), NameIn(*ride, slot)) << slot;
    EXPECT_EQ(back->mPaintInUse[0], 1);
    EXPECT_FLOAT_EQ(back->mMorphZones[3].mValues[0], 0.55f);
    // The zone comes back marked as changed, not just with its value.
    EXPECT_EQ(back->mMorphZones[3].mChanged, 1);
    // No layers: no vinyl shows, the window vinyl neither.
    EXPECT_EQ(back->GetTotalVinylLayerCount(true), 0);
    EXPECT_EQ(back->GetVinylPart(0), nullptr);
}

TEST_F(Blueprints, VinylsByTheirCatalogueAndTheLiveryInstalledLast) {
    ASSERT_TRUE(ride->InsertVinylLayer(0, 0));
    ride->SetVinylLayerPart(0, 0, Vinyl(kFlameVinyl));
    const CarPart* red =
        CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotBodyPaintSwatch, StringHash("SWATCH_RED"), -1);
    ride->mVinylLayers[0].mColours[2].mSwatch = *red;
    ride->mVinylLayers[0].mColours[2].mFirst = 7;
    ride->mVinylLayers[0].mPlacement[0] = 0x11223344;
    // The first argument picks the layer table: 0 is stored in the blueprint's mVinylLayers, 1 in
    // its mDecalLayers, each with a count and mask of its own.
    ASSERT_TRUE(ride->InsertVinylLayer(1, 0));
    ride->SetVinylLayerPart(1, 0, Vinyl(kWindowVinyl));
    ride->mSecondLayerMask[0] = 1;
    CarPart livery;
    ASSERT_TRUE(CarPartDatabase::FindPartByHash(&livery, "test", kTestCar, Part("generic_livery"),
                                                kCarSlotLivery, 0, StringHash("LIVERY_RACE")));
    ride->SetPart(kCarSlotLivery, &livery, true);

    ASSERT_TRUE(FEBlueprintRide::ReadFromRideInfo(&bp, *ride));
    // Layers store the vinyl's catalogue number and not a packed part id, unlike the colours
    // inside them.
    EXPECT_EQ(bp.mVinylLayers[0].mPart, VinylCatalogueIndex::GetIndex(kFlameVinyl));
    EXPECT_EQ(bp.mDecalLayers[0].mPart, VinylCatalogueIndex::GetIndex(kWindowVinyl));
    // A part id is list << 8 | position << 4 | kit, so list 5, position 0 and kit 0 give 0x0500.
    EXPECT_EQ(bp.mVinylLayers[0].mColours[2].mPart, 0x0500) << "the swatch list, its first part";
    EXPECT_EQ(bp.mVinylLayers[0].mColours[0].mPart, -1);
    EXPECT_EQ(bp.mDecalMirrorBits, 1u);
    // Despite its name this field holds the catalogue number of the livery, with -1 for none.
    EXPECT_EQ(bp.mUnusedMinusOne, LiveryCatalogue::GetIndex(StringHash("LIVERY_RACE")));
    // Without this check the comparison above would also pass if both sides were -1.
    ASSERT_GE(bp.mUnusedMinusOne, 0);

    ASSERT_TRUE(FEBlueprintRide::WriteToRideInfo(bp, back.get()));
    EXPECT_EQ(back->mLayerCount, 1);
    EXPECT_EQ(back->mSecondLayerCount, 1);
    EXPECT_EQ(back->GetVinylLayerPart(0, 0)->GetPartNameHash(), kFlameVinyl);
    EXPECT_EQ(back->GetVinylLayerPart(1, 0)->GetPartNameHash(), kWindowVinyl);
    EXPECT_EQ(back->mVinylLayers[0].mColours[2].mSwatch.GetPartNameHash(), StringHash("SWATCH_RED"));
    EXPECT_EQ(back->mVinylLayers[0].mColours[2].mFirst, 7);
    EXPECT_EQ(back->mVinylLayers[0].mPlacement[0], 0x11223344u);
    EXPECT_EQ(back->mSecondLayerMask[0], 1u);
    // The livery went in over the vinyls, which it hides.
    EXPECT_EQ(NameIn(*back, kCarSlotLivery), StringHash("LIVERY_RACE"));
    EXPECT_EQ(back->GetTotalVinylLayerCount(true), 0);

    // back still wears the livery from the first write, so this shows that writing a blueprint
    // without one empties the slot and lets the vinyls show again.
    bp.mUnusedMinusOne = -1;
    ASSERT_TRUE(FEBlueprintRide::WriteToRideInfo(bp, back.get()));
    EXPECT_EQ(back->GetPart(kCarSlotLivery), nullptr);
    EXPECT_GT(back->GetTotalVinylLayerCount(true), 0);
}

TEST_F(Blueprints, KitPartsElsewhereAndPaintFlagsOfSharedPaints) {
    // The stock body's collection in the hood slot is no kit part there.
    CarPart body = *ride->GetPart(kCarSlotBody);
    ride->SetPart(79, &body, true);
    // Two of the six windows filled: the tint's byte comes from them.
    CarPart glass = body;
    glass.mPaintFlags = 5;
    ride->SetPart(97, &glass, true);
    ASSERT_TRUE(FEBlueprintRide::ReadFromRideInfo(&bp, *ride));
    EXPECT_EQ(bp.mPartIds[kCarSlotBody], FEBlueprint::kNoPart);
    // 0x0000 is a real id, list 0, position 0 and kit 0; an empty entry is marked by kNoPart
    // instead. A kit part is left out only where the kit itself would put it.
    EXPECT_EQ(bp.mPartIds[79], 0x0000) << "stored by its id";
    EXPECT_EQ(bp.mBaseMaterial[10], 5) << "WINDOW_REAR_RIGHT is empty";
    ASSERT_TRUE(FEBlueprintRide::WriteToRideInfo(bp, back.get()));
    EXPECT_EQ(back->GetPart(79)->mCollection, body.mCollection);
    // The low three bits hold the paint value, so the rest of the flags are left out of the
    // comparison.
    EXPECT_EQ(back->GetPart(97)->mPaintFlags & 7, 5);
}

TEST_F(Blueprints, IdsThatDoNotFitKeepTheOldOne) {
    bp.mPartIds[95] = 0x0123;
    // Each of the three calls breaks one field: the list has 8 bits, the position and the kit 4
    // each. The result is true all the same, so it does not tell a caller that the id was stored.
    EXPECT_TRUE(FEBlueprintRide::SetPartInSlot(&bp, kTestCar, 256, 0, 0, 95));
    EXPECT_TRUE(FEBlueprintRide::SetPartInSlot(&bp, kTestCar, 2, 16, 0, 95));
    EXPECT_TRUE(FEBlueprintRide::SetPartInSlot(&bp, kTestCar, 2, 0, 16, 95));
    EXPECT_EQ(bp.mPartIds[95], 0x0123);
    EXPECT_TRUE(FEBlueprintRide::SetPartInSlot(&bp, kTestCar, 2, 0, 3, 95));
    // List 2, position 0 and kit 3 fit, so this id replaces 0x0123.
    EXPECT_EQ(bp.mPartIds[95], 0x0203);
}

TEST_F(Blueprints, EntriesNamingNothingAreSkippedOneByOne) {
    ASSERT_TRUE(FEBlueprintRide::ReadFromRideInfo(&bp, *ride));
    bp.mPartIds[kCarSlotSpoiler] = 0x4000; // no list 0x40
    bp.mPartIds[kCarSlotBody] = 0x0090;    // no position 9 in the body list
    bp.mPartIds[95] = 0x0202;              // the wheel at kit 2: fine
    bp.mNumVinylLayers = 25;               // more than the table holds
    for (FEVinylLayer& layer : bp.mVinylLayers)
        layer.mPart = 999; // in no catalogue
    bp.mVinylLayers[3].mPart = int16_t(VinylCatalogueIndex::GetIndex(kFlameVinyl));
    bp.mUnusedMinusOne = 55; // no such livery
    ASSERT_TRUE(FEBlueprintRide::WriteToRideInfo(bp, back.get()));
    // From here on each bad entry must cost itself alone: the good wheel and the good vinyl among
    // them still arrive.
    EXPECT_EQ(back->GetPart(kCarSlotSpoiler), nullptr);
    EXPECT_EQ(NameIn(*back, kCarSlotBody), StringHash("TESTCAR_KIT00_BODY")) << "the kit's body stays";
    EXPECT_EQ(back->GetPart(95)->mKitNumber, 2);
    // The stored 25 is cut to the 20 layers that the table has room for.
    EXPECT_EQ(back->mLayerCount, 20);
    // A layer whose vinyl is unknown keeps its place with no part, which is why the flame vinyl is
    // still found at layer 3.
    EXPECT_EQ(back->GetVinylLayerPart(0, 0), nullptr);
    EXPECT_EQ(back->GetVinylLayerPart(0, 3)->GetPartNameHash(), kFlameVinyl);
    EXPECT_EQ(back->GetPart(kCarSlotLivery), nullptr);
}

TEST_F(Blueprints, PresetPaintsAndPaintsWithoutSlotsOfTheirOwn) {
    CustomPaintRecord record = {
        0, 0, StringHash("PAINTGROUP_GLOSS"), {}, StringHash("SWATCH_BLUE"), 0, 1, 0.2f, 0.4f};
    ASSERT_TRUE(FEBlueprintRide::SetPaintFromPreset(&bp, kTestCar, record));
    EXPECT_EQ(bp.mPaintValid[0], 1);
    // The group is the first part of list 4 (0x0400), and the blue swatch is position 1 of list 5
    // (0x0510).
    EXPECT_EQ(bp.mPartIds[kCarSlotBodyPaintGroup], 0x0400);
    EXPECT_EQ(bp.mPartIds[kCarSlotBodyPaintSwatch], 0x0510) << "the blue swatch: the list's second part";
    EXPECT_EQ(bp.mPaints[0].mFirst, 0.2f);
    // Written to a ride and read back, the blue swatch keeps its place.
    ASSERT_TRUE(FEBlueprintRide::WriteToRideInfo(bp, back.get()));
    EXPECT_EQ(NameIn(*back, kCarSlotBodyPaintSwatch), StringHash("SWATCH_BLUE"));
    FEBlueprint again;
    ASSERT_TRUE(FEBlueprintRide::ReadFromRideInfo(&again, *back));
    EXPECT_EQ(again.mPartIds[kCarSlotBodyPaintSwatch], 0x0510);
    // The same swatch id is kept twice, in the slot's entry and in paint 0.
    EXPECT_EQ(again.mPaints[0].mSwatchPart, 0x0510);
    const FEBlueprint before = bp;
    for (int paint : {11, 12, 13, 14, -1}) {
        record.mPaint = paint;
        EXPECT_FALSE(FEBlueprintRide::SetPaintFromPreset(&bp, kTestCar, record)) << paint;
        // The whole blueprint is compared byte by byte, so anything stored before the paint number
        // is refused would show.
        EXPECT_EQ(std::memcmp(&bp, &before, sizeof(bp)), 0) << "paint " << paint << " stores nothing";
    }
    record.mPaint = 3;
    record.mSwatchKey = StringHash("NO_SUCH_SWATCH");
    EXPECT_FALSE(FEBlueprintRide::SetPaintFromPreset(&bp, kTestCar, record));
    // The unknown swatch makes the call fail, and the paint must not be left marked as valid.
    EXPECT_EQ(bp.mPaintValid[3], 0);

    // The preset ride's blueprint: its paint, its kit, its body at kit 2.
    ASSERT_TRUE(FEBlueprintRide::LoadFromPresetRide(
        &bp, Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, kPresetKey)));
    EXPECT_EQ(bp.mPaintValid[0], 1);
    EXPECT_EQ(bp.mPaints[0].mSecond, 0.75f);
    EXPECT_EQ(bp.mBaseMaterial[0], 0);
    // List 0, position 0 and kit 2.
    EXPECT_EQ(bp.mPartIds[kCarSlotBody], 0x0002);
    // Catalogue number 0 is a real livery, not the -1 that means none.
    EXPECT_EQ(bp.mUnusedMinusOne, 0);
}

} // namespace
