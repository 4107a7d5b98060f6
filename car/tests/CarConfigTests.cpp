/*
 * Runs the car configuration code over a small test vault, from slot names, car types and part
 * lists up to rides, blueprints and the physics collection made for a ride. Most tests create a
 * World first, because the lookups read the tables it loads. The main path is a round trip: parts
 * are picked by list, position and kit, installed in a ride, packed into 16-bit ids in a blueprint
 * and written to a second ride for comparison. The LOD option, the part attribute storage and the
 * count of live rides are global, so a test that sets one of the first two resets it before it
 * ends.
 */
#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "car/CarForVehicles.h"
#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/FEBlueprintRide.h"
#include "car/PhysicsFromRideInfo.h"
#include "car/RideInfo.h"
#include "car/tests/support/CarTestVault.h"
#include "core/Chunk.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace CarTest;

TEST(CarSlotTable, NamesIdsAndGroups) {
    struct Row {
        int id;
        const char* name;
        int group;
    };
    // The group is a number of its own and several slots may share one: DAMAGE_WIDEBODY is slot 39
    // but has group 8, as BODY does, and DRIVER is slot 70 with group 59.
    const Row rows[] = {{0, "BADGING_BUMPER_SET_FRONT", 0},
                        {8, "BODY", 8},
                        {39, "DAMAGE_WIDEBODY", 8},
                        {70, "DRIVER", 59},
                        {86, "SEAT_RIGHT", 74},
                        {104, "WINDTUNNEL_TYPE10", 91},
                        {113, "BODY_PAINT", 100},
                        {148, "VECTORVINYL", 108},
                        {161, "WINDOW_TINT_SWATCH", 101}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(GetCarSlotIDFromName(r.name), r.id);
        EXPECT_STREQ(GetCarSlotNameFromID(r.id), r.name);
        EXPECT_EQ(GetCarPartModelForSlot(r.id), r.group);
    }
    // Every name is distinct, so every row maps back to itself.
    for (int id = 0; id < kNumCarSlots; ++id)
        ASSERT_EQ(GetCarSlotIDFromName(GetCarSlotNameFromID(id)), id);
    // Names have to match exactly: lower case, a trailing space and an empty name all give -1.
    for (const char* unknown : {"body", "", "BODY ", "WINDTUNNEL_TYPE11"})
        EXPECT_EQ(GetCarSlotIDFromName(unknown), -1) << unknown;
    EXPECT_EQ(GetCarSlotIDFromName(nullptr), -1);
    // Valid ids run from 0 to 161, so 162 is the first one past the table.
    for (int bad : {-1, 162, 1000})
        EXPECT_EQ(GetCarSlotNameFromID(bad), nullptr);

    // Fills the name keys before the two lookups below use them; a key is the UCrc32 of the slot's
    // name.
    InitCarSlotNameKeys();
    EXPECT_EQ(GetCarSlotNameKey(70), UCrc32("DRIVER").GetValue());
    EXPECT_EQ(GetCarSlotIDFromNameKey(UCrc32("WINDOW_TINT").GetValue()), 159);
}

TEST(CarTypes, TableFromAChunkPayload) {
    World world;
    ASSERT_TRUE(world.Loaded());
    EXPECT_EQ(CarTypeDatabase::GetCarTypeCount(), 1);
    EXPECT_EQ(CarTypeDatabase::GetCarTypeKey(kCarType), kCarType);
    // 0 is the answer for a type that is not in the table, so it cannot serve as the key of a real
    // one.
    EXPECT_EQ(CarTypeDatabase::GetCarTypeKey(StringHash("OTHER")), 0u);
    EXPECT_TRUE(CarTypeDatabase::IsCarTypeKnown(kCarType));
    ASSERT_NE(CarTypeDatabase::FindCarTypeInfo(kCarType), nullptr);
    EXPECT_STREQ(CarTypeDatabase::FindCarTypeInfo(kCarType)->mCollectionName, "TESTCAR_R");
    EXPECT_NE(CarTypeDatabase::GetCarCollection(kCarType), nullptr);
    // Ties the constant to the hash of the class name, so that neither can change without the
    // other.
    EXPECT_EQ(kCarClassKey, Attrib::StringToKey("car"));

    // A record whose name runs through its field is refused; the loaded
    // table stays.
    alignas(16) uint8_t bad[sizeof(CarTypeInfo)];
    // No byte is zero, so no string in the record ends. The buffer is aligned to 16, which puts
    // bad + 1, used below with a length of 3, 15 bytes before the next such boundary and so past
    // the payload.
    std::memset(bad, 'A', sizeof(bad));
    EXPECT_FALSE(CarTypeDatabase::LoadTable(bad, sizeof(bad)));
    EXPECT_TRUE(CarTypeDatabase::IsCarTypeKnown(kCarType));
    // Padding past the payload: no records.
    EXPECT_FALSE(CarTypeDatabase::LoadTable(bad + 1, 3));
}

TEST(CarTypes, AnsweredToTheVehicles) {
    World world;
    ASSERT_TRUE(world.Loaded());
    VehicleCarTypes& types = CarTypesForVehicles();
    EXPECT_EQ(types.GetCarTypeKey("TESTCAR"), kCarType);
    EXPECT_EQ(types.GetCarTypeKey("OTHER"), 0u);
    // A null name gets the same 0 as an unknown one, so callers need a single test.
    EXPECT_EQ(types.GetCarTypeKey(nullptr), 0u);
    ASSERT_NE(types.GetMemoryClass(kCarType), nullptr);
    EXPECT_STREQ(types.GetMemoryClass(kCarType), "Cop");
    EXPECT_EQ(types.GetMemoryClass(StringHash("OTHER")), nullptr);
}

TEST(CarTypes, PresetCarsAndRidesConfigureTheVehicles) {
    World world;
    ASSERT_TRUE(world.Loaded());
    VehicleCarConfig& config = CarConfigForVehicles();
    FEBlueprint bp;
    // Starts out on the stored collection, which is not writable; applying a preset or a ride is
    // what makes the instance writable.
    Attrib::Instance pv(kPVehicleClassKey, kPVehicle);
    ASSERT_TRUE(config.ApplyPreset("TESTCAR.preset", 3, pv, bp));
    EXPECT_EQ(bp.mCarTypeKey, kCarType);
    // Blueprints made from a preset have type 2, those read from a ride type 1.
    EXPECT_EQ(bp.mBlueprintType, 2u);
    EXPECT_TRUE(pv.IsWritable());
    Attrib::Instance other(kPVehicleClassKey, kPVehicle);
    EXPECT_FALSE(config.ApplyPreset("NO.SUCH.PRESET", 3, other, bp));
    EXPECT_FALSE(config.ApplyPreset(nullptr, 3, other, bp));
    // A failed call must leave the instance as it was, which is also why it can be used again for
    // the ride below.
    EXPECT_FALSE(other.IsWritable());

    RideInfo ride;
    ride.Init(kCarType, 0, false, nullptr);
    FEBlueprint fromRide;
    // The blueprint is an output as well: it is filled from the ride, car type included.
    ASSERT_TRUE(config.ApplyRide(ride, other, fromRide));
    EXPECT_EQ(fromRide.mCarTypeKey, kCarType);
    EXPECT_TRUE(other.IsWritable());
}

TEST(CarParts, ListsPartsAndPrices) {
    World world;
    ASSERT_TRUE(world.Loaded());
    CarPartDatabase::CarPartsList list;
    ASSERT_TRUE(CarPartDatabase::GetPartsList(kCarType, 95, &list));
    // The wheel slot 95 uses list 1, whose positions run from 0 to 1, both ends included.
    EXPECT_EQ(list.mListIndex, 1);
    EXPECT_EQ(list.mFirst, 0);
    EXPECT_EQ(list.mLast, 1);
    EXPECT_FALSE(CarPartDatabase::GetPartsList(kCarType, kCarSlotDriver, &list));
    EXPECT_EQ(CarPartDatabase::GetPartListIndex(kCarType, kCarSlotDriver), -1);
    EXPECT_EQ(CarPartDatabase::GetPartListIndex(0xFFFFFFFFu, kCarSlotBody), -1);
    // For the body slot an unknown type still gets index 0, while 0xFFFFFFFF gets -1. An index
    // alone therefore does not prove that the type is known; GetPartByIndex below refuses the same
    // type.
    EXPECT_EQ(CarPartDatabase::GetPartListIndex(StringHash("OTHER"), kCarSlotBody), 0);
    // The way back, from a list's number to the slot it serves.
    EXPECT_EQ(CarPartDatabase::GetPartListSlot(kCarType, 3), int(kCarSlotVectorVinyl));

    // (list, position, kit) -> part -> (list, position, kit).
    CarPart part;
    // The numbers are list 1, position 1 and kit 3, with slot 95 last. The kit number ends up in
    // the part, so that FindPartIndex can give it back.
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&part, kCarType, 1, 1, 3, 95));
    EXPECT_TRUE(part.IsPresent());
    EXPECT_EQ(part.mKitNumber, 3);
    EXPECT_EQ(part.mCollection, Attrib::FindCollection(kCarPartClassKey, Part("wheel_sport")));
    // Started at -1 so that a lookup which reports success without filling them would fail the
    // checks.
    int l = -1, p = -1, k = -1;
    ASSERT_TRUE(CarPartDatabase::FindPartIndex(part, kCarType, &l, &p, &k));
    EXPECT_EQ(l, 1);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(k, 3);
    EXPECT_FALSE(CarPartDatabase::GetPartByIndex(&part, kCarType, 1, 2, 0, 95)); // past the list
    EXPECT_FALSE(CarPartDatabase::GetPartByIndex(&part, kCarType, 6, 0, 0, 95)); // no such list
    EXPECT_FALSE(CarPartDatabase::GetPartByIndex(&part, StringHash("OTHER"), 0, 0, 0, 8));

    const Attrib::Collection* sport = Attrib::FindCollection(kCarPartClassKey, Part("wheel_sport"));
    CarPartDatabase::CarPartPrice price;
    // The second argument picks one of the part's price entries: 0 costs 1500 and can be bought, 1
    // costs 2500 and cannot, and 2 is past the last.
    ASSERT_TRUE(CarPartDatabase::GetPartPrice(sport, 0, &price));
    EXPECT_EQ(price.mPrice, 1500);
    EXPECT_EQ(price.mPurchasable, 1);
    ASSERT_TRUE(CarPartDatabase::GetPartPrice(sport, 1, &price));
    EXPECT_EQ(price.mPrice, 2500);
    EXPECT_EQ(price.mPurchasable, 0);
    EXPECT_FALSE(CarPartDatabase::GetPartPrice(sport, 2, &price));
    // A part without price entries is refused even for index 0.
    EXPECT_FALSE(CarPartDatabase::GetPartPrice(Attrib::FindCollection(kCarPartClassKey, Part("body_wide")), 0,
                                               &price));
    EXPECT_EQ(
        CarPartDatabase::GetPartUnlockKind(Attrib::FindCollection(kCarPartClassKey, Part("spoiler_gt"))),
        kUnlockByEvent);
    // 0 is the kind of a part that carries no unlock condition.
    EXPECT_EQ(CarPartDatabase::GetPartUnlockKind(sport), 0u);
}

// Lets an empty slot compare as a null collection, so a missing part fails its check instead of
// stopping the run with a null access.
const Attrib::Collection* PartCollection(const CarPart* part) {
    return part != nullptr ? part->mCollection : nullptr;
}

TEST(Ride, InitAndStockParts) {
    World world;
    ASSERT_TRUE(world.Loaded());
    auto ride = std::make_unique<RideInfo>();
    // Taken after construction, so the count already includes this ride.
    const int live = RideInfo::GetLiveCount();
    // Construction initialises for no car type: nothing installed.
    for (int slot = 0; slot < kNumCarSlots; ++slot)
        ASSERT_EQ(ride->GetPart(slot), nullptr);
    EXPECT_EQ(ride->mEffectScale, 0.5f);
    // Without a car type there is no kit table to read, hence -1.
    EXPECT_EQ(ride->GetKitNumber(2, 0), -1);

    ride->Init(kCarType, 7, false, nullptr);
    EXPECT_EQ(RideInfo::GetLiveCount(), live); // already registered
    ride->SetStockParts();
    EXPECT_EQ(PartCollection(ride->GetPart(kCarSlotBody)),
              Attrib::FindCollection(kCarPartClassKey, Part("body_stock")));
    EXPECT_EQ(PartCollection(ride->GetPart(95)),
              Attrib::FindCollection(kCarPartClassKey, Part("wheel_stock")));
    EXPECT_EQ(ride->GetPart(kCarSlotSpoiler), nullptr);
    // The stock parts are kit 0 of type 1, and the ride remembers which kit it wears.
    EXPECT_EQ(ride->mKitType, 1);
    EXPECT_EQ(ride->mKitIndex, 0);

    // Body kit 1 replaces the body and adds the spoiler.
    ASSERT_TRUE(ride->InstallKit(1, 1, false));
    EXPECT_EQ(PartCollection(ride->GetPart(kCarSlotBody)),
              Attrib::FindCollection(kCarPartClassKey, Part("body_wide")));
    EXPECT_NE(ride->GetPart(kCarSlotSpoiler), nullptr);
    // Neither an index past the car's kits nor a type without kits installs anything.
    EXPECT_FALSE(ride->InstallKit(1, 5, false));
    EXPECT_FALSE(ride->InstallKit(4, 0, false));

    // With a car type set, the pairs (2, 2) and (3, 0) read as 255, where the ride without a type
    // gave -1.
    EXPECT_EQ(ride->GetKitNumber(2, 1), 5);
    EXPECT_EQ(ride->GetKitNumber(2, 2), 255);
    EXPECT_EQ(ride->GetKitNumber(3, 0), 255);
    EXPECT_EQ(ride->GetKitNumber(0, 0), 0);

    // The wide-body damage slots never change, nor does the changed mark.
    ride->mChanged = 0;
    // A copy, so that the pointer handed to SetPart does not point into the ride's own slots.
    CarPart any = *ride->GetPart(kCarSlotBody);
    ride->SetPart(45, &any, true);
    EXPECT_EQ(ride->GetPart(45), nullptr);
    EXPECT_EQ(ride->mChanged, 0);

    // A copy keeps the parts, registers itself and leaves its changed mark.
    auto copy = std::make_unique<RideInfo>();
    // Cleared first, so that a Copy which set the mark would be noticed.
    copy->mChanged = 0;
    copy->Copy(*ride);
    EXPECT_EQ(copy->mChanged, 0);
    EXPECT_EQ(PartCollection(copy->GetPart(kCarSlotSpoiler)), PartCollection(ride->GetPart(kCarSlotSpoiler)));
    copy.reset();
    ride.reset();
    // The copy registered itself and left again, which cancels out; destroying the first ride
    // takes one off the starting count.
    EXPECT_EQ(RideInfo::GetLiveCount(), live - 1);
}

TEST(Ride, LodLimitsAndLayerInsertion) {
    // The option has to be set before Init, which fills the ride's limits. It goes back to 0 below
    // before any check can end the test, and the limits already taken stay in the ride.
    RideInfo::SetLodOption(1);
    RideInfo ride;
    ride.Init(0xFFFFFFFFu, 0, true, nullptr);
    const int32_t reduced[RideInfo::kNumLodLimits] = {1, 2, 1, 2, 3, 1, 2, 1, 1, 3, 1, 2, 2, 2, 2, 1, 2};
    EXPECT_EQ(std::memcmp(ride.mLodLimits, reduced, sizeof(reduced)), 0);
    RideInfo::SetLodOption(0);

    // Inserting shifts later layers and their mask bits.
    ASSERT_TRUE(ride.InsertVinylLayer(0, 0));
    ASSERT_TRUE(ride.InsertVinylLayer(0, 1));
    ride.mVinylLayers[1].mPlacement[0] = 0xAB;
    ride.mLayerMask = 0b10;
    ASSERT_TRUE(ride.InsertVinylLayer(0, 1));
    EXPECT_EQ(ride.mLayerCount, 3);
    // Bit n belongs to layer n. The marked layer moved from 1 to 2, so its bit went from 0b10 to
    // 0b100, and the new layer 1 has its bit clear.
    EXPECT_EQ(ride.mLayerMask, 0b100u);
    EXPECT_EQ(ride.mVinylLayers[2].mPlacement[0], 0xABu);
    EXPECT_EQ(ride.mVinylLayers[1].mPlacement[0], 0u);
    // Past the count the layer lands at the count; past the last layer
    // place nothing happens.
    ride.mVinylLayers[2].mPlacement[1] = 0xCD;
    // 25 lies past the 20 layer places and is refused, whereas 7 below is a possible place and
    // falls back to the count, 3.
    EXPECT_FALSE(ride.InsertVinylLayer(0, 25));
    EXPECT_EQ(ride.mLayerCount, 3);
    ASSERT_TRUE(ride.InsertVinylLayer(0, 7));
    EXPECT_EQ(ride.mLayerCount, 4);
    EXPECT_EQ(ride.mVinylLayers[2].mPlacement[1], 0xCDu);
    // A new layer starts cleared and does not repeat the values of the one before it.
    EXPECT_EQ(ride.mVinylLayers[3].mPlacement[1], 0u);
    for (int i = 3; i < RideInfo::kMaxLayers; ++i)
        ASSERT_TRUE(ride.InsertVinylLayer(1, 0));
    // The loop from 3 to 19 inserts 17 layers. The second table has its own count and room, so the
    // 4 layers of the first take nothing from it.
    EXPECT_EQ(ride.mSecondLayerCount, 17);
    // Tables are numbered 0 and 1; there is no table 2.
    EXPECT_FALSE(ride.InsertVinylLayer(2, 0));
}

TEST(Blueprint, RoundTripThroughARide) {
    World world;
    ASSERT_TRUE(world.Loaded());
    RideInfo ride;
    ride.Init(kCarType, 0, false, nullptr);
    ride.SetStockParts();
    // Beyond the stock kit: the sport wheel at kit 2, the livery, a painted
    // body, one vinyl layer and a shaped zone.
    // (This car's parts have no database entries: its vinyl is in no
    // catalogue and stores none; liveries and paints built from the
    // database are the part pack tests'.)
    CarPart wheel, swatch, vinyl;
    // List 1, position 1 and kit 2, stored further down as 0x0112.
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&wheel, kCarType, 1, 1, 2, 95));
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&swatch, kCarType, 2, 1, 0, kCarSlotBodyPaintSwatch));
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&vinyl, kCarType, 3, 0, 0, kCarSlotVectorVinyl));
    // Set before the part goes into the slot, so that the paint value travels with it into the
    // blueprint.
    wheel.mPaintFlags = 0x5;
    ride.SetPart(95, &wheel, true);
    ride.SetPart(kCarSlotBodyPaintSwatch, &swatch, true);
    ride.mPaintInUse[0] = 1;
    ride.mPaints[0].mBase = 0.25f;
    ride.mPaints[0].mFinish = 0.75f;
    ASSERT_TRUE(ride.InsertVinylLayer(0, 0));
    ride.SetVinylLayerPart(0, 0, &vinyl);
    ride.mVinylLayers[0].mColours[1].mSwatch = swatch;
    ride.mVinylLayers[0].mColours[1].mFirst = 9;
    ride.mVinylLayers[0].mPlacement[1] = 0x01020304;
    ride.mLayerMask = 1;
    ride.mMorphZones[3].mValues[0] = 0.555f;
    ride.mTuning[4].mValue = -0.5f;
    ride.mVariantIndex = 1;

    FEBlueprint bp;
    ASSERT_TRUE(FEBlueprintRide::ReadFromRideInfo(&bp, ride));
    EXPECT_EQ(bp.mCarTypeKey, kCarType);
    EXPECT_EQ(bp.mBlueprintType, 1u);
    // Kit parts store nothing; others their (list, position, kit) id.
    EXPECT_EQ(bp.mPartIds[kCarSlotBody], FEBlueprint::kNoPart);
    // 1 << 8 | 1 << 4 | 2.
    EXPECT_EQ(bp.mPartIds[95], 0x0112);
    // List 2, position 1 and kit 0; the same id is expected for paint 0 and for the layer's colour
    // below, which use the same swatch.
    EXPECT_EQ(bp.mPartIds[kCarSlotBodyPaintSwatch], 0x0210);
    EXPECT_EQ(bp.mBaseMaterial[1], 5); // the front wheel's paint area
    EXPECT_EQ(bp.mPaintValid[0], 1);
    EXPECT_EQ(bp.mPaints[0].mSwatchPart, 0x0210);
    EXPECT_EQ(bp.mNumVinylLayers, 1u);
    // The vinyl has no catalogue number and stores -1, but the layer still counts and keeps its
    // colours and placement.
    EXPECT_EQ(bp.mVinylLayers[0].mPart, -1);
    EXPECT_EQ(bp.mVinylLayers[0].mColours[1].mPart, 0x0210);
    EXPECT_EQ(bp.mVinylLayers[0].mColours[0].mPart, -1);
    EXPECT_EQ(bp.mVinylMirrorBits, 1u);
    // Kept as whole hundredths: 0.555 is cut to 55 and comes back as 0.55.
    EXPECT_EQ(bp.mMorphsmith[3][0], 55);
    EXPECT_EQ(bp.mTuning[4], -0.5f);
    EXPECT_EQ(bp.mUnusedMinusOne, -1);

    // Gets no stock parts of its own, so whatever it holds after the write came from the
    // blueprint.
    RideInfo back;
    back.Init(kCarType, 0, false, nullptr);
    ASSERT_TRUE(FEBlueprintRide::WriteToRideInfo(bp, &back));
    EXPECT_EQ(back.mVariantIndex, 1);
    for (int slot = 0; slot < kNumCarSlots; ++slot) {
        SCOPED_TRACE(slot);
        const CarPart* a = ride.GetPart(slot);
        const CarPart* b = back.GetPart(slot);
        // Stops the test if just one of the rides has a part here, so both pointers are valid in
        // the comparisons below.
        ASSERT_EQ(a != nullptr, b != nullptr);
        if (a != nullptr) {
            EXPECT_EQ(a->mCollection, b->mCollection);
            EXPECT_EQ(a->mKitNumber, b->mKitNumber);
        }
    }
    // Paint flags return through mBaseMaterial and not through the part id, which has no room for
    // them.
    EXPECT_EQ(back.GetPart(95)->mPaintFlags & 7, 5);
    EXPECT_EQ(back.mLayerCount, 1);
    // A layer stored with -1 returns without a part, while its placement and colours survive.
    EXPECT_EQ(back.GetVinylLayerPart(0, 0), nullptr);
    EXPECT_EQ(back.mVinylLayers[0].mPlacement[1], 0x01020304u);
    EXPECT_EQ(PartCollection(&back.mVinylLayers[0].mColours[1].mSwatch), swatch.mCollection);
    EXPECT_FALSE(back.mVinylLayers[0].mColours[0].mSwatch.IsPresent());
    EXPECT_EQ(back.mLayerMask, 1u);
    EXPECT_FLOAT_EQ(back.mMorphZones[3].mValues[0], 0.55f);
    EXPECT_EQ(back.mTuning[4].mValue, -0.5f);

    // A blueprint without a livery leaves the slot empty.
    bp.mUnusedMinusOne = -1;
    ASSERT_TRUE(FEBlueprintRide::WriteToRideInfo(bp, &back));
    EXPECT_EQ(back.GetPart(kCarSlotLivery), nullptr);
}

TEST(Blueprint, PartAccessors) {
    World world;
    ASSERT_TRUE(world.Loaded());
    FEBlueprint bp;
    CarPart part;
    // Ids that do not fit 16 bits leave the slot alone.
    uint16_t id = 0x1234;
    // 256 needs more than the 8 bits of the list and 16 more than the 4 of the position. A refused
    // call leaves the output alone, so id still holds its old value.
    EXPECT_FALSE(FEBlueprintRide::PackPartId(256, 0, 0, &id));
    EXPECT_FALSE(FEBlueprintRide::PackPartId(0, 16, 0, &id));
    EXPECT_EQ(id, 0x1234);
    // List 1, position 1 and kit 4 give 0x0114.
    EXPECT_TRUE(FEBlueprintRide::SetPartInSlot(&bp, kCarType, 1, 1, 4, 95));
    EXPECT_EQ(bp.mPartIds[95], 0x0114);
    EXPECT_TRUE(FEBlueprintRide::SetPartInSlot(&bp, kCarType, 1, 7, 0, 95)); // no such part: unchanged
    EXPECT_EQ(bp.mPartIds[95], 0x0114);
    // A part that does not exist still returned true above; a slot past the last one is what gives
    // false.
    EXPECT_FALSE(FEBlueprintRide::SetPartInSlot(&bp, kCarType, 1, 1, 0, 162));

    ASSERT_TRUE(FEBlueprintRide::GetPartInSlot(bp, 95, kCarType, &part));
    EXPECT_EQ(part.mKitNumber, 4);
    // Nothing has been stored for the body, and a fresh blueprint holds kNoPart there.
    EXPECT_FALSE(FEBlueprintRide::GetPartInSlot(bp, kCarSlotBody, kCarType, &part)); // 0xFFFF

    part.mPaintFlags = 0x3;
    // Takes a whole part: its list, position and kit are looked up again from the part, and its
    // paint value goes to the entry for this slot, 2 for slot 96.
    EXPECT_TRUE(FEBlueprintRide::SetPart(&bp, kCarType, 96, &part));
    EXPECT_EQ(bp.mPartIds[96], 0x0114);
    EXPECT_EQ(bp.mBaseMaterial[2], 3);
    CarPart stranger;
    stranger.Clear();
    EXPECT_FALSE(FEBlueprintRide::SetPart(&bp, kCarType, 96, &stranger));
    // A part that cannot be found empties the slot, unlike SetPartInSlot, which keeps the old id.
    EXPECT_EQ(bp.mPartIds[96], FEBlueprint::kNoPart);
    EXPECT_FALSE(FEBlueprintRide::SetPart(&bp, kCarType, 96, nullptr));

    CarPart vinyl;
    ASSERT_TRUE(CarPartDatabase::GetPartByIndex(&vinyl, kCarType, 3, 0, 0, kCarSlotVectorVinyl));
    // true picks the decal layers, as the last check of this test shows.
    ASSERT_TRUE(FEBlueprintRide::InsertVinylLayer(&bp, true, 0, &vinyl));
    EXPECT_FALSE(FEBlueprintRide::GetVinylLayerPart(bp, kCarType, true, 0, &part)); // in no catalogue
    // Colours are stored as packed ids, so a part from list 3 works here although the catalogue
    // does not know it.
    EXPECT_TRUE(FEBlueprintRide::SetLayerColour(&bp, kCarType, true, 0, 0, &vinyl, 1, 2));
    // Colour 0 is the only one a decal has, so index 1 is refused.
    EXPECT_FALSE(FEBlueprintRide::SetLayerColour(&bp, kCarType, true, 0, 1, &vinyl, 1, 2)); // decals have one
    EXPECT_EQ(bp.mDecalLayers[0].mColours[0].mPart, 0x0300);
}

TEST(Blueprint, FromAPresetRide) {
    World world;
    ASSERT_TRUE(world.Loaded());
    const Attrib::Collection* preset = Attrib::FindCollection(FEBlueprintRide::kPresetRideClassKey, kPreset);
    ASSERT_NE(preset, nullptr);
    FEBlueprint bp;
    // Filled beforehand to show that loading a preset clears slots which the preset does not name.
    bp.mPartIds[kCarSlotSpoiler] = 0x0500;
    ASSERT_TRUE(FEBlueprintRide::LoadFromPresetRide(&bp, preset));
    EXPECT_EQ(bp.mCarTypeKey, kCarType);
    EXPECT_EQ(bp.mBlueprintType, 2u);
    EXPECT_EQ(bp.mBodyKitType, 1u);
    EXPECT_EQ(bp.mBodyKitNumber, 1u);
    EXPECT_EQ(bp.mRideDrop, 0.25f);
    // List 1, position 1 and kit 1.
    EXPECT_EQ(bp.mPartIds[95], 0x0111);
    EXPECT_EQ(bp.mPartIds[kCarSlotSpoiler], FEBlueprint::kNoPart);
    EXPECT_EQ(bp.mMorphsmith[3][0], 55);
    EXPECT_EQ(bp.mMorphsmith[3][9], 100);
    EXPECT_EQ(bp.mMorphsmith[3][10], 0);
    EXPECT_EQ(bp.mUnusedMinusOne, -1);
    // A null preset is refused, so a failed FindCollection can be passed straight in.
    EXPECT_FALSE(FEBlueprintRide::LoadFromPresetRide(&bp, nullptr));

    RideInfo ride;
    // The last argument arrives unchanged as mDriverClass.
    ASSERT_TRUE(SetRideFromPresetRide(&ride, preset, 3));
    EXPECT_EQ(ride.mCarType, kCarType);
    EXPECT_EQ(ride.mDriverClass, 3u);
    EXPECT_EQ(ride.mVariantIndex, 2);
    // The preset's kit is type 1, number 1, which brings the wide body.
    EXPECT_EQ(PartCollection(ride.GetPart(kCarSlotBody)),
              Attrib::FindCollection(kCarPartClassKey, Part("body_wide")));
    EXPECT_EQ(ride.GetPart(95)->mKitNumber, 1);
    // The same 0.25 that the blueprint holds as mRideDrop arrives in the ride as mEffectScale.
    EXPECT_EQ(ride.mEffectScale, 0.25f);
}

TEST(Physics, VariantSourceBecomesElementZero) {
    World world;
    ASSERT_TRUE(world.Loaded());
    RideInfo ride;
    ride.Init(kCarType, 0, false, nullptr);
    struct Case {
        int variant;
        uint32_t source;
    };
    // Variants 0 to 3 take sources 101, 103, 105 and 107, that is 101 + 2 * variant. 9 is out of
    // range and falls back to the source of variant 0.
    for (const Case& c : {Case{0, 101}, Case{1, 103}, Case{2, 105}, Case{3, 107}, Case{9, 101}}) {
        SCOPED_TRACE(c.variant);
        ride.mVariantIndex = c.variant;
        // Made anew for each case, because an instance that is already writable keeps its
        // collection.
        Attrib::Instance pv(kPVehicleClassKey, kPVehicle);
        ASSERT_TRUE(PhysicsFromRideInfo(ride, &pv, true));
        EXPECT_TRUE(pv.IsWritable());
        const uint32_t key = pv.GetCollectionKey();
        // Called again on the writable instance, this must not make a second collection, or the
        // key would change.
        ASSERT_TRUE(PhysicsFromRideInfo(ride, &pv, false)); // already writable: same collection
        EXPECT_EQ(pv.GetCollectionKey(), key);
        // Element 0 is the one that the variant's source replaces.
        const auto* first = static_cast<const Attrib::RefSpec*>(pv.Get(kVehicleRefsKey).GetElementPointer(0));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetCollectionKey(), c.source);
        // The stored collection is unchanged.
        Attrib::Instance stored(kPVehicleClassKey, kPVehicle);
        // Element 0 of the stored collection still refers to 100, so the change was made in a
        // private copy that other cars do not see.
        EXPECT_EQ(static_cast<const Attrib::RefSpec*>(stored.Get(kVehicleRefsKey).GetElementPointer(0))
                      ->GetCollectionKey(),
                  100u);
    }
    EXPECT_FLOAT_EQ(GetPhysicsUpgradeBonus(2), 1.08f);
    EXPECT_EQ(GetPhysicsUpgradeBonus(0), 0.0f);
    Attrib::Instance none;
    // An instance without a collection has nothing to copy and is refused.
    EXPECT_FALSE(PhysicsFromRideInfo(ride, &none, true));
}

} // namespace

namespace {

TEST(CarTypes, WheelVariantsAndTheBodyModelName) {
    World world;
    ASSERT_TRUE(world.Loaded());
    EXPECT_EQ(CarTypeDatabase::CarTypeUsesWheelVariants(kCarType), 2);
    EXPECT_EQ(CarTypeDatabase::CarTypeUsesWheelVariants(StringHash("OTHER")), 0);
    // The test car's own collection is TESTCAR_R; the key asked for here is that of TESTCAR, which
    // uses no variants.
    EXPECT_EQ(CarTypeDatabase::CollectionUsesWheelVariants(Attrib::HashString("TESTCAR")), 0);

    // The body's part name comes from the part database's string block.
    const int16_t lists[] = {1, 0};
    // The value 0 is an offset into the strings below, where KIT01_BODY starts.
    const CarPartAttribute records[] = {{StringHash("NAME_OFFSET"), 0}};
    const char strings[] = "KIT01_BODY";
    CarPartAttributeStorage storage{lists, 2, records, 1, strings, sizeof(strings)};
    // The storage points at arrays on this test's stack, so it has to be taken out again before
    // the test returns.
    InstallCarPartAttributeStorage(&storage);
    auto ride = std::make_unique<RideInfo>();
    ride->Init(kCarType, 0, false, nullptr);
    // 0 means no model name, here for the empty slot and further down for a part without
    // attributes.
    EXPECT_EQ(ride->GetBodyModelNameHash(), 0u); // empty body slot
    ride->mParts[kCarSlotBody] = CarPart{1, 0, 0, nullptr, 0, 0, 0};
    // The name is the car type's, an underscore and then the part's.
    EXPECT_EQ(ride->GetBodyModelNameHash(), StringHash("TESTCAR_KIT01_BODY"));
    ride->mParts[kCarSlotBody].mAttributeList = CarPart::kNoAttributes;
    EXPECT_EQ(ride->GetBodyModelNameHash(), 0u); // no part name

    ride->SetWheelMarkers(12);
    // The marker number is appended to the name as plain digits before hashing, with no leading
    // zeros needed for 12.
    EXPECT_EQ(ride->mFrontWheelSkin, StringHash("DUMMY_WHEEL_FRONT12"));
    EXPECT_EQ(ride->mRearWheelSkin, StringHash("DUMMY_WHEEL_REAR12"));
    InstallCarPartAttributeStorage(nullptr);
}

TEST(CarTypes, PresetRideRecordsLinkAndUnlinkWithTheirChunk) {
    // Two header words, then room for three records. The chunk's size covers just two of them; the
    // third is kept aside for the refused cases.
    std::vector<uint32_t> chunk(2 + 3 * sizeof(CarTypeDatabase::PresetRide) / 4, 0);
    chunk[0] = kPresetRideChunk;
    chunk[1] = 2 * sizeof(CarTypeDatabase::PresetRide);
    auto* rides = reinterpret_cast<CarTypeDatabase::PresetRide*>(chunk.data() + 2);
    std::strcpy(rides[0].mName, "Cop_Car");
    std::strcpy(rides[1].mName, "COP_CAR"); // same upper-case hash: the first wins
    auto* header = reinterpret_cast<ChunkHeader*>(chunk.data());
    ASSERT_EQ(LoadChunkWithRegisteredLoader(header), 1);
    // The result points into the chunk itself, as the records are linked in place and not copied.
    // The chunk's memory has to stay until it is unloaded.
    EXPECT_EQ(CarTypeDatabase::FindPresetRide(FEHashUpper("cop_car")), &rides[0]);
    EXPECT_EQ(CarTypeDatabase::FindPresetRide(FEHashUpper("other")), nullptr);
    // A record whose name fills its field, or a ragged size, is refused.
    std::memset(rides[2].mName, 'A', sizeof(rides[2].mName));
    EXPECT_FALSE(CarTypeDatabase::LinkPresetRides(&rides[2], sizeof(CarTypeDatabase::PresetRide)));
    // 50 bytes are not a whole number of records.
    EXPECT_FALSE(CarTypeDatabase::LinkPresetRides(&rides[2], 50));
    ASSERT_EQ(UnloadChunkWithRegisteredLoader(header), 1);
    // Unloading takes the chunk's records out again, so no lookup can reach memory that its owner
    // may now free.
    EXPECT_EQ(CarTypeDatabase::FindPresetRide(FEHashUpper("cop_car")), nullptr);

    ChunkHeader other{0x30220, 0};
    EXPECT_TRUE(IsChunk30220(&other));
    // The very next id is refused, so the match is on the whole id and not on a range.
    other.id = 0x30221;
    EXPECT_FALSE(IsChunk30220(&other));
}

} // namespace
