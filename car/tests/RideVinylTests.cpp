/*
 * Checks a ride's vinyl and paint bookkeeping on rides put together in memory. Layers are tagged
 * by kit number, edited through RideInfo and read back as an order of kits and a bit mask, because
 * an insert, delete or move has to carry a layer and its bit together. The paint tests go from
 * table row to car slot, paint index, group and swatch slots and material keys, then to the
 * material a slot gets. The transform tests edit the 8-byte placement and convert it to affine
 * form. Attribute storage is shared state, so the test that installs it also clears it.
 */
#include "car/CarPart.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/RideInfo.h"
#include "car/RidePaints.h"
#include "car/vinyl/VinylTransform.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Makes a present part with just a kit number and an attribute list. The kit number serves as a
// tag to follow the part by, and the default kNoAttributes lets a part work without installed
// attribute storage.
CarPart Part(uint16_t kit, uint16_t attributeList = CarPart::kNoAttributes) {
    CarPart p;
    p.Clear();
    p.mPresent = 1;
    p.mKitNumber = kit;
    p.mAttributeList = attributeList;
    return p;
}

// Layer i carries kit number 100 + i, so moves can be followed.
RideInfo RideWithLayers(int count, uint32_t mirrors) {
    RideInfo ride;
    for (int i = 0; i < count; ++i) {
        // The layer has to exist before its part is set, because a part for an index past the
        // count is ignored.
        ride.InsertVinylLayer(i);
        const CarPart p = Part(uint16_t(100 + i));
        ride.SetVinylLayerPart(i, &p);
    }
    // Written last, since setting a layer's part also sets or clears that layer's mirror bit.
    ride.mLayerMask = mirrors;
    return ride;
}

// Reads only the layers inside the count. A layer inserted without a part shows up as kit 0.
std::vector<int> Kits(const RideInfo& ride) {
    std::vector<int> kits;
    for (int i = 0; i < ride.GetVinylLayerCount(); ++i)
        kits.push_back(ride.mVinylLayers[i].mVinyl.mKitNumber);
    return kits;
}

// Bit i of the mask belongs to layer i. Inserting at 1 turns 0b101 into 0b1001: bit 0 stays, the
// new layer's bit is clear and layer 102 takes its bit from 2 to 3. Deleting layer 0 shifts the
// mask down to 0b10. Moving up means towards a higher index, so moving layer 0 up swaps bits 0 and
// 1 and gives 0b110.
TEST(RideVinylLayers, InsertDeleteAndMoveCarryTheirMirrorBits) {
    struct Case {
        const char* what;
        int op; // 0 insert, 1 delete, 2 move up, 3 move down
        int n;
        std::vector<int> kits;
        uint32_t mask;
        bool moved;
    };
    // Three layers 100, 101, 102, layers 0 and 2 mirrored.
    const Case cases[] = {
        {"insert at 1", 0, 1, {100, 0, 101, 102}, 0b1001, true},
        {"insert at 7 lands at the count", 0, 7, {100, 101, 102, 0}, 0b0101, true},
        {"insert at 25 does nothing", 0, 25, {100, 101, 102}, 0b101, true},
        {"delete 0", 1, 0, {101, 102}, 0b10, true},
        {"delete 1", 1, 1, {100, 102}, 0b11, true},
        {"delete past the count", 1, 3, {100, 101, 102}, 0b101, true},
        {"move 0 up", 2, 0, {101, 100, 102}, 0b110, true},
        {"move the last layer up fails", 2, 2, {100, 101, 102}, 0b101, false},
        {"move 0 down fails", 3, 0, {100, 101, 102}, 0b101, false},
        {"move 2 down", 3, 2, {100, 102, 101}, 0b011, true},
    };
    for (const Case& c : cases) {
        // A new ride for each case, so no edit carries over into the next.
        RideInfo ride = RideWithLayers(3, 0b101);
        // Insert and delete report no result here, so their cases expect true; only a move can
        // turn this false.
        bool moved = true;
        if (c.op == 0) ride.InsertVinylLayer(c.n);
        if (c.op == 1) ride.DeleteVinylLayer(c.n);
        if (c.op == 2) moved = ride.MoveVinylLayer(true, c.n);
        if (c.op == 3) moved = ride.MoveVinylLayer(false, c.n);
        EXPECT_EQ(Kits(ride), c.kits) << c.what;
        EXPECT_EQ(ride.mLayerMask, c.mask) << c.what;
        EXPECT_EQ(moved, c.moved) << c.what;
    }

    RideInfo full = RideWithLayers(RideInfo::kMaxLayers, 0);
    // Inserting at the front would have to shift every layer, so a full list has to refuse it or
    // the last one would run past the array.
    full.InsertVinylLayer(0);
    EXPECT_EQ(full.GetVinylLayerCount(), RideInfo::kMaxLayers) << "a full list takes no more";
    RideInfo empty;
    // Deleting from an empty list must leave the count at 0 and not take it below.
    empty.DeleteVinylLayer(0);
    EXPECT_EQ(empty.GetVinylLayerCount(), 0);
}

TEST(RideVinylLayers, PartsColoursAndTransformsStayInsideTheCount) {
    // One part with MIRROR = 1.
    const int16_t lists[] = {1, 0};
    const CarPartAttribute records[] = {{StringHash("MIRROR"), 1}};
    CarPartAttributeStorage storage;
    storage.mLists = lists;
    // The two sizes must match the arrays above: two list words and one record.
    storage.mListWords = 2;
    storage.mRecords = records;
    storage.mRecordCount = 1;
    // The storage refers to arrays local to this test, so it is uninstalled before they go away.
    // Only EXPECT checks stand in between; an ASSERT there could return with the storage still
    // installed.
    InstallCarPartAttributeStorage(&storage);

    RideInfo ride;
    ride.InsertVinylLayer(0);
    // The first part uses attribute list 0, which holds MIRROR, and the second has no attributes.
    // Setting one after the other shows the bit being set and then cleared.
    const CarPart mirrored = Part(7, 0), plain = Part(8);
    ride.SetVinylLayerPart(0, &mirrored);
    EXPECT_TRUE(ride.IsVinylLayerMirrored(0));
    ride.SetVinylLayerPart(0, &plain);
    EXPECT_FALSE(ride.IsVinylLayerMirrored(0));
    ride.SetVinylLayerPart(1, &plain);
    EXPECT_EQ(ride.GetVinylLayer(1), nullptr) << "past the count";
    ride.SetVinylLayerPart(0, nullptr);
    EXPECT_EQ(ride.GetVinylLayer(0), nullptr) << "an absent part clears the layer";
    InstallCarPartAttributeStorage(nullptr);

    // Colours are numbered 0 to 3, so number 4 is ignored on writing and reads back as null.
    ride.SetVinylLayerColour(0, 3, &plain);
    ride.SetVinylLayerColour(0, 4, &plain);
    ASSERT_NE(ride.GetVinylLayerColour(0, 3), nullptr);
    EXPECT_EQ(ride.GetVinylLayerColour(0, 4), nullptr);
    // Different values in A and B would show the two bytes being swapped. Layer 1 is past the
    // count and reads as 0.
    ride.SetVinylLayerColourByteA(0, 2, 11);
    ride.SetVinylLayerColourByteB(0, 2, 22);
    EXPECT_EQ(ride.GetVinylLayerColourByteA(0, 2), 11);
    EXPECT_EQ(ride.GetVinylLayerColourByteB(0, 2), 22);
    EXPECT_EQ(ride.GetVinylLayerColourByteA(1, 2), 0);

    const VinylTransform t{10, -20, 3, 40, 50, 1};
    ride.SetVinylLayerTransform(0, t);
    // The placement is kept byte for byte, with the negative y and the flag included.
    EXPECT_EQ(std::memcmp(&ride.mVinylLayers[0].mPlacement, &t, 8), 0);
    const VinylTransform back = ride.GetVinylLayerTransform(0);
    EXPECT_EQ(std::memcmp(&back, &t, 8), 0);
    // A layer past the count answers with the default transform, so the caller gets a usable value
    // and no sign of the bad index.
    const VinylTransform none = ride.GetVinylLayerTransform(5);
    const VinylTransform def = DefaultVinylTransform();
    EXPECT_EQ(std::memcmp(&none, &def, 8), 0);

    // 33 modulo 32 is 1, and layer 1 does not exist here: the mirror bit is set without a check
    // against the count, so the caller has to keep the index in range.
    ride.SetVinylLayerMirrored(33, true);
    EXPECT_TRUE(ride.IsVinylLayerMirrored(1)) << "bit n modulo 32";
    EXPECT_TRUE(ride.HasCustomisation());
    RideInfo bare;
    EXPECT_FALSE(bare.HasCustomisation());
}

TEST(RideVinylLayers, SecondaryLayersDoubleIntoTheCombinedList) {
    RideInfo ride;
    for (int i = 0; i < 3; ++i) {
        ride.InsertSecondaryVinylLayer(i);
        const CarPart p = Part(uint16_t(200 + i));
        ride.SetSecondaryVinylLayerPart(i, &p);
    }
    // Layers 0 and 2 doubled: positions 0-1, 2, 3-4.
    ride.SetSecondaryVinylLayerDoubled(0, true);
    // The combined list now has five entries, three layers plus two doubles. Position 3 is the
    // first entry of layer 2, because layer 0 takes two positions and layer 1 takes one.
    ride.SetSecondaryVinylLayerDoubled(2, true);
    struct Case {
        int position;
        int kit; // -1: none
        bool second;
    };
    const Case cases[] = {{0, 200, false}, {1, 200, true}, {2, 201, false},
                          {3, 202, false}, {4, 202, true}, {5, -1, false}};
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that finds a layer but does not
        // write the flag fails the check.
        bool second = !c.second;
        const RideSecondLayer* layer = ride.FindCombinedLayer(c.position, &second);
        EXPECT_EQ(layer ? layer->mVinyl.mKitNumber : -1, c.kit) << c.position;
        // Position 5 is past the end and returns null, and the flag is not checked then.
        if (layer) {
            EXPECT_EQ(second, c.second) << c.position;
        }
    }

    // Insert at 1 and delete 0: the doubled bits move with their layers.
    ride.InsertSecondaryVinylLayer(1);
    // The kits are now 200, 0, 201, 202 and the mask is 0b1001, so the second doubled layer sits
    // at index 3.
    EXPECT_TRUE(ride.IsSecondaryVinylLayerDoubled(0));
    EXPECT_FALSE(ride.IsSecondaryVinylLayerDoubled(1));
    EXPECT_TRUE(ride.IsSecondaryVinylLayerDoubled(3));
    ride.DeleteSecondaryVinylLayer(0);
    // Deleting layer 0 leaves kits 0, 201, 202, and 0b1001 shifts to 0b100. Moving layer 2 down
    // then swaps it with layer 1, so kit 202 and its bit both end at index 1.
    EXPECT_EQ(ride.mSecondLayerMask[0], 0b100u);
    EXPECT_TRUE(ride.MoveSecondaryVinylLayer(false, 2));
    EXPECT_TRUE(ride.IsSecondaryVinylLayerDoubled(1));
    EXPECT_EQ(ride.mSecondLayers[1].mVinyl.mKitNumber, 202);
    // Layer 2 is the last of three, so it cannot go further up.
    EXPECT_FALSE(ride.MoveSecondaryVinylLayer(true, 2));
    ride.SetSecondaryVinylLayerDoubled(40, true);
    // Bit 40 is bit 8 of the second word, as 40 - 32 = 8. The main list's mask would wrap the same
    // index.
    EXPECT_EQ(ride.mSecondLayerMask[1], 1u << 8) << "the mask is 64 bits";

    const CarPart colour = Part(9);
    // A secondary layer has one colour and takes no colour number, unlike the four of a main
    // layer.
    ride.SetSecondaryVinylLayerColour(1, &colour);
    EXPECT_EQ(ride.GetSecondaryVinylLayerColour(1)->mKitNumber, 9);
    ride.SetSecondaryVinylLayerByteA(1, 5);
    ride.SetSecondaryVinylLayerByteB(1, 6);
    EXPECT_EQ(ride.GetSecondaryVinylLayerByteA(1), 5);
    EXPECT_EQ(ride.GetSecondaryVinylLayerByteB(1), 6);
    EXPECT_EQ(ride.GetSecondaryVinylLayerByteA(9), 0);
}

TEST(RideVinylLayers, SelectionKinds) {
    RideInfo ride = RideWithLayers(2, 0);
    ride.InsertSecondaryVinylLayer(0);
    ride.InsertSecondaryVinylLayer(1);
    ride.SetSecondaryVinylLayerDoubled(1, true);
    // The kinds seen here are 0 for no selection, 1 for a plain secondary layer, and 2 for a main
    // layer or a doubled secondary one.
    EXPECT_EQ(ride.GetSelectionKind(), 0);
    ride.SelectVinylLayer(5);
    EXPECT_FALSE(ride.HasVinylSelection()) << "past the count";
    ride.SelectVinylLayer(1);
    EXPECT_EQ(ride.GetSelectionKind(), 2);
    EXPECT_TRUE(ride.IsMainLayerSelected());
    ride.SelectSecondaryVinylLayer(0);
    EXPECT_TRUE(ride.IsMainLayerSelected()) << "a main selection blocks the other list";
    // The selection has to be cleared by hand first, because a list refuses to select while the
    // other one holds the selection.
    ride.mLayerSelected = 0;
    ride.SelectSecondaryVinylLayer(0);
    EXPECT_EQ(ride.GetSelectionKind(), 1);
    ride.SelectVinylLayer(0);
    // The block works both ways: secondary layer 0 is still selected, so the main layer was not
    // taken.
    EXPECT_FALSE(ride.IsMainLayerSelected());
    ride.mSecondLayerSelected = 0;
    ride.SelectSecondaryVinylLayer(1);
    EXPECT_EQ(ride.GetSelectionKind(), 2) << "a doubled secondary layer";
}

TEST(RidePaints, TablesAnswerByRowSlotAndPaint) {
    struct Row {
        const char* slot;
        int paint;
    };
    // Several rows can share a paint: both skirts use 6, both mirrors 8 and the six windows 10.
    // Row and paint numbers therefore part at row 7, the right skirt, and the hood's paint 7 is in
    // row 8.
    const Row rows[kNumPaintTableRows] = {
        {"BODY", 0},          {"WHEEL_FRONT", 1},        {"WHEEL_REAR", 2},
        {"ROLL_CAGE", 3},     {"BUMPER_FRONT", 4},       {"BUMPER_REAR", 5},
        {"SKIRT_LEFT", 6},    {"SKIRT_RIGHT", 6},        {"HOOD", 7},
        {"SPOILER", 9},       {"SIDE_MIRROR_LEFT", 8},   {"SIDE_MIRROR_RIGHT", 8},
        {"WINDOW_FRONT", 10}, {"WINDOW_FRONT_LEFT", 10}, {"WINDOW_FRONT_RIGHT", 10},
        {"WINDOW_REAR", 10},  {"WINDOW_REAR_LEFT", 10},  {"WINDOW_REAR_RIGHT", 10},
        {"ROOFSCOOP", 11},
    };
    for (int r = 0; r < kNumPaintTableRows; ++r) {
        // Looked up by name, so the expected rows do not depend on slot numbers.
        const int slot = GetCarSlotIDFromName(rows[r].slot);
        EXPECT_EQ(GetPaintTableSlot(r), slot) << r;
        // The second argument picks among rows with the same slot, skipping that many earlier
        // matches.
        EXPECT_EQ(FindPaintIndex(slot, CountEarlierPaintRows(r)), rows[r].paint) << r;
    }
    // Rows run from 0 to 18, so 19 is the first one past the table.
    EXPECT_EQ(GetPaintTableSlot(19), -1);
    EXPECT_EQ(CountEarlierPaintRows(7), 0) << "every row has its own slot";
    int found = 0;
    // The right skirt has a single row, so skipping one match finds no paint, and found reports
    // the one row that was met.
    EXPECT_EQ(FindPaintIndex(kCarSlotSkirtRight, 1, &found), kNoPaintIndex);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(FindPaintIndex(kCarSlotDriver, 0, &found), kNoPaintIndex);
    // The driver slot is in no row, so found is written back to 0 and does not keep the 1 from the
    // call before.
    EXPECT_EQ(found, 0);

    const char* groups[] = {"BODY_PAINT_GROUP",
                            "WHEEL_SPOKE_FRONT_PAINT_GROUP",
                            "WHEEL_SPOKE_REAR_PAINT_GROUP",
                            "ROLLCAGE_PAINT_GROUP",
                            "BUMPER_FRONT_PAINT_GROUP",
                            "BUMPER_REAR_PAINT_GROUP",
                            "SKIRT_PAINT_GROUP",
                            "HOOD_PAINT_GROUP",
                            "SIDE_MIRROR_PAINT_GROUP",
                            "SPOILER_PAINT_GROUP",
                            "WINDOW_TINT_GROUP"};
    const char* swatches[] = {"BODY_PAINT_SWATCH",
                              "WHEEL_SPOKE_FRONT_PAINT_SWATCH",
                              "WHEEL_SPOKE_REAR_PAINT_SWATCH",
                              "ROLLCAGE_PAINT_SWATCH",
                              "BUMPER_FRONT_PAINT_SWATCH",
                              "BUMPER_REAR_PAINT_SWATCH",
                              "SKIRT_PAINT_SWATCH",
                              "HOOD_PAINT_SWATCH",
                              "SIDE_MIRROR_PAINT_SWATCH",
                              "SPOILER_PAINT_SWATCH",
                              "WINDOW_TINT_SWATCH"};
    // Stops before paint 11, the roof scoop, which has no group or swatch slot of its own.
    for (int p = 0; p < 11; ++p) {
        EXPECT_EQ(GetPaintGroupSlot(p), GetCarSlotIDFromName(groups[p])) << p;
        EXPECT_EQ(GetPaintSwatchSlot(p), GetCarSlotIDFromName(swatches[p])) << p;
    }
    // This 0 means the paint has no swatch slot. It is also a real slot number, so a caller that
    // installs parts must not take it as a target.
    EXPECT_EQ(GetPaintSwatchSlot(11), 0);
    // Past the last paint the answer is the body's swatch slot, the same as for paint 0, so the
    // range has to be checked before the call.
    EXPECT_EQ(GetPaintSwatchSlot(12), kCarSlotBodyPaintSwatch);

    // GetPaintMaterialKeys is not told the size of this array, so the caller has to provide enough
    // room; a wheel paint writes three keys.
    uint32_t keys[4];
    int count = 0;
    GetPaintMaterialKeys(1, keys, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(keys[2], 0x12049251u);
    GetPaintMaterialKeys(10, keys, &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(keys[0], 0x471A1DCAu);
    GetPaintMaterialKeys(12, keys, &count);
    EXPECT_EQ(count, 0);
}

TEST(RidePaints, RidePaintRecordsAndSlotPaints) {
    RideInfo ride;
    for (CarPaint& p : ride.mPaints)
        InitRidePaintRecord(&p);
    // Placeholders for two materials. The test compares only their addresses.
    int bodyMaterial = 0, hoodMaterial = 0;
    ride.mPaintMaterials[0] = &bodyMaterial;
    ride.mPaintMaterials[7] = &hoodMaterial;
    // Paint 7 is filled in by hand here, without Build, so its amounts, valid mark and material
    // all have to be set.
    ride.mPaintInUse[7] = 1;
    ride.mPaints[7].mBase = 0.25f;
    ride.mPaints[7].mFinish = 0.5f;
    ride.mPaints[7].mValid = 1;
    ride.mPaints[7].mMaterial = &hoodMaterial;
    EXPECT_TRUE(ride.IsPaintPresent(7));
    EXPECT_FALSE(ride.IsPaintPresent(12));
    EXPECT_EQ(ride.GetPaintRecord(7), &ride.mPaints[7]);
    // Paint 6 was not marked in use, so both its record and its material read as null, though the
    // record itself exists in the array.
    EXPECT_EQ(ride.GetPaintRecord(6), nullptr);
    EXPECT_EQ(ride.GetPaintLightMaterial(7), &hoodMaterial);
    EXPECT_EQ(ride.GetPaintLightMaterial(6), nullptr);
    float first = 0, second = 0;
    EXPECT_FALSE(ride.GetPaintValues(7, &first, &second)) << "no part in the hood slot";

    const void* material = nullptr;
    uint32_t keys[4];
    int count = 0;
    uint32_t flags = 0;
    EXPECT_FALSE(ride.GetSlotPaint(79, &material, keys, &count, &flags, 0)) << "empty slot";
    struct Case {
        // Goes into the part's mPaintFlags. Mode 0 takes the body's material, modes 1 and 2 take
        // the hood's own, and only mode 1 also reports kFlaggedPaintFlag.
        uint16_t mode;
        const void* material;
        uint32_t flags;
    };
    const Case cases[] = {
        {0, &bodyMaterial, 0}, {1, &hoodMaterial, kFlaggedPaintFlag}, {2, &hoodMaterial, 0}};
    for (const Case& c : cases) {
        CarPart hood = Part(1);
        hood.mPaintFlags = c.mode;
        ride.SetPart(79, &hood, false);
        // Cleared on each pass, so the flag reported for mode 1 cannot be mistaken for a result of
        // mode 2.
        flags = 0;
        ASSERT_TRUE(ride.GetSlotPaint(79, &material, keys, &count, &flags, 0));
        EXPECT_EQ(material, c.material) << c.mode;
        EXPECT_EQ(flags, c.flags) << c.mode;
        EXPECT_EQ(keys[0], 0xD6D6080Au);
    }
    // The values need a part in the slot of the paint table's row of the
    // same number.
    EXPECT_FALSE(ride.GetPaintValues(7, &first, &second));
    const CarPart row7 = Part(1);
    // Row 7 of the table is the right skirt, while paint 7 is the hood's. A part in hood slot 79
    // was therefore not enough, and the amounts can be read once the skirt slot is filled.
    ride.SetPart(GetPaintTableSlot(7), &row7, false);
    ASSERT_TRUE(ride.GetPaintValues(7, &first, &second));
    EXPECT_EQ(first, 0.25f);
    EXPECT_EQ(second, 0.5f);
    // A wheel in its own paint takes the wheel keys.
    CarPart wheel = Part(1);
    wheel.mPaintFlags = 2;
    ride.SetPart(95, &wheel, false);
    ASSERT_TRUE(ride.GetSlotPaint(95, &material, keys, &count, &flags, 0));
    // Three keys, as for paint 1 in the table test. That paint is not in use on this ride, so the
    // keys are checked and the material is not.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(keys[0], 0x22719FA9u);
}

// A case applies one editing step to a copy of its input and compares the whole result. Bit 0 of
// the flags marks a relative height scale, and the seven bits above it hold the skew.
TEST(VinylTransforms, EditingSteps) {
    struct Case {
        const char* what;
        VinylTransform in;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*op)(VinylTransform&);
        VinylTransform out;
    };
    // Rotation and skew wrap: 250 + 10 = 260 becomes 4, and 2 - 3 = -1 becomes 127. Positions stop
    // at -512 and 511, single scales at 1 and 255. A relative height counts in sixteenths of the
    // width: 64 / 128 * 16 = 8, and back 8 * 128 / 16 = 64. Near a quarter or three-quarter turn,
    // width and height change places, so widening at rotation 64 raises scaleY from 100 to 110. A
    // uniform step that would pass 255 is refused whole, not clamped.
    const Case cases[] = {
        {"rotate 10 from 250",
         {0, 0, 250, 255, 255, 0},
         [](VinylTransform& t) { VinylTransformRotate(t, 10); },
         {0, 0, 4, 255, 255, 0}},
        {"move x past the edge",
         {500, 0, 0, 255, 255, 0},
         [](VinylTransform& t) { VinylTransformMoveX(t, 20); },
         {511, 0, 0, 255, 255, 0}},
        {"move y past the edge",
         {0, -500, 0, 255, 255, 0},
         [](VinylTransform& t) { VinylTransformMoveY(t, -20); },
         {0, -512, 0, 255, 255, 0}},
        {"skew below zero wraps to 127",
         {0, 0, 0, 255, 255, 1 | 2 << 1},
         [](VinylTransform& t) { VinylTransformSkew(t, -3); },
         {0, 0, 0, 255, 255, 1 | 127 << 1}},
        {"skew back to zero",
         {0, 0, 0, 255, 255, 3 << 1},
         [](VinylTransform& t) { VinylTransformSkew(t, -3); },
         {0, 0, 0, 255, 255, 0}},
        {"relative",
         {0, 0, 0, 128, 64, 0},
         [](VinylTransform& t) { VinylTransformMakeRelative(t); },
         {0, 0, 0, 128, 8, 1}},
        {"absolute keeps the size",
         {0, 0, 0, 128, 8, 1},
         [](VinylTransform& t) { VinylTransformMakeAbsolute(t); },
         {0, 0, 0, 128, 64, 0}},
        {"width",
         {0, 0, 10, 250, 100, 0},
         [](VinylTransform& t) { VinylTransformScaleWidth(t, 10); },
         {0, 0, 10, 255, 100, 0}},
        {"width of a quarter-turned layer",
         {0, 0, 64, 250, 100, 0},
         [](VinylTransform& t) { VinylTransformScaleWidth(t, 10); },
         {0, 0, 64, 250, 110, 0}},
        {"height of a quarter-turned layer",
         {0, 0, 200, 10, 100, 0},
         [](VinylTransform& t) { VinylTransformScaleHeight(t, -20); },
         {0, 0, 200, 1, 100, 0}},
        {"uniform from absolute",
         {0, 0, 0, 128, 128, 0},
         [](VinylTransform& t) { VinylTransformScaleUniform(t, 10); },
         {0, 0, 0, 138, 16, 1}},
        {"uniform past 255 refused",
         {0, 0, 0, 250, 16, 1},
         [](VinylTransform& t) { VinylTransformScaleUniform(t, 10); },
         {0, 0, 0, 250, 16, 1}},
    };
    for (const Case& c : cases) {
        VinylTransform t = c.in;
        c.op(t);
        // Compares all 8 bytes, so a step that also changes a field it should leave alone fails.
        EXPECT_EQ(std::memcmp(&t, &c.out, 8), 0)
            << c.what << ": " << t.x << " " << t.y << " " << int(t.rotation) << " " << int(t.scaleX) << " "
            << int(t.scaleY) << " " << int(t.flags);
    }
}

TEST(VinylTransforms, AffinePlacement) {
    // No rotation, no skew: a centred scale moved by (x, y) / 512.
    VinylTransform t{256, -128, 0, 255, 0, 0};
    VinylPlacement p = VinylTransformToAffine(t);
    // The conversion takes the transform by reference and writes the corrected scale back, so the
    // caller's copy changes too.
    EXPECT_EQ(t.scaleY, 255) << "a zero scale becomes 255";
    EXPECT_NEAR(p.a, 1.0f, 1e-4f);
    EXPECT_NEAR(p.b, 0.0f, 1e-4f);
    EXPECT_NEAR(p.c, 0.0f, 1e-4f);
    EXPECT_NEAR(p.d, 1.0f, 1e-4f);
    // 256 / 512 = 0.5 and -128 / 512 = -0.25. At full scale the centring adds nothing to either.
    EXPECT_NEAR(p.tx, 0.5f, 1e-4f);
    EXPECT_NEAR(p.ty, -0.25f, 1e-4f);

    // Relative: scale x 128 with scale y 16 gives fy = fx.
    VinylTransform r{0, 0, 0, 128, 16, 1};
    p = VinylTransformToAffine(r);
    // 16 sixteenths make the height scale equal to the width scale, 128 / 255 or about 0.502.
    EXPECT_NEAR(p.d, p.a, 1e-6f);
    EXPECT_NEAR(p.a, 128.0f / 255.0f, 1e-4f);

    // A quarter turn with a skew of an eighth of a turn.
    VinylTransform q{0, 0, 64, 255, 255, 16 << 1};
    p = VinylTransformToAffine(q);
    // Rotation counts 256 steps to a turn, so 64 is a quarter. Skew counts 128 steps, so 16 is an
    // eighth, or pi / 4.
    const float k = 3.1415927f / 4.0f, r90 = 3.1415927f / 2.0f;
    EXPECT_NEAR(p.a, std::cos(r90), 1e-3f);
    EXPECT_NEAR(p.b, std::sin(r90), 1e-3f);
    // The skew is added to the second axis alone: c and d use the angle r90 + k, while a and b use
    // r90.
    EXPECT_NEAR(p.c, -std::sin(r90 + k), 1e-3f);
    EXPECT_NEAR(p.d, std::cos(r90 + k), 1e-3f);
    // With no offset, tx only keeps the centre in place. Here a is about 0 and c about -0.707, so
    // tx is about 0.854.
    EXPECT_NEAR(p.tx, 0.5f - p.a / 2 - p.c / 2, 1e-6f);

    float out[6];
    const float in[6] = {1, 2, 3, 4, 5, 6};
    CopyAffine(out, in);
    EXPECT_EQ(std::memcmp(out, in, sizeof(in)), 0);
}

TEST(VinylIds, KeysAndIndexes) {
    struct Case {
        int index;
        uint32_t key;
    };
    const Case cases[] = {{0, 0x23F4595B}, {18, 0x05AF11A6}, {34, 0x6F3C21DA}, {36, 0x6F3C21DB}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetVinylGroupKey(c.index), c.key);
        // The lookup is checked in both directions, so a key has to lead back to the index it came
        // from.
        EXPECT_EQ(GetVinylGroupIndex(c.key), c.index);
    }
    // Indexes end at 36. One outside the range gives key 0, and an unknown key gives index -1.
    EXPECT_EQ(GetVinylGroupKey(37), 0u);
    EXPECT_EQ(GetVinylGroupKey(-1), 0u);
    EXPECT_EQ(GetVinylGroupIndex(0x12345678), -1);
}

} // namespace
