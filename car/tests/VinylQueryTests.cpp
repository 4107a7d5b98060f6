// What a ride shows of its vinyls: counts, parts, the selected position,
// the body colour, the signatures and the layer descriptions.
#include "car/CarPartDatabase.h"
#include "car/RideInfo.h"
#include "car/tests/support/CarPackWorld.h"
#include "car/writers/TestCarWriter.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace TestCarWriter;

struct VinylQueries : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(world.Loaded());
        ride->Init(kTestCar, 0, false, nullptr);
        flame = *CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotVectorVinyl, kFlameVinyl, -1);
        red = *CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotBodyPaintSwatch,
                                           StringHash("SWATCH_RED"), -1);
    }
    // n first-list layers of the flame vinyl.
    void Layers(int n) {
        for (int i = 0; i < n; ++i) {
            ride->InsertVinylLayer(i);
            ride->SetVinylLayerPart(i, &flame);
        }
    }
    CarTest::PackWorld world;
    std::unique_ptr<RideInfo> ride = std::make_unique<RideInfo>();
    CarPart flame, red;
};

TEST_F(VinylQueries, CountsAndPartsOfTheCombinedList) {
    Layers(2);
    EXPECT_EQ(ride->GetDecalLayerCount(), 2);
    EXPECT_EQ(ride->GetTotalVinylLayerCount(true), 3) << "the window vinyl counts";
    EXPECT_EQ(ride->GetVinylPart(0)->GetPartNameHash(), kFlameVinyl);
    EXPECT_EQ(ride->GetVinylPart(2)->GetPartNameHash(), kWindowVinyl);
    EXPECT_EQ(ride->GetVinylPart(3), nullptr);
    // Second-list layers follow, a doubled one counting twice with extras.
    ride->InsertSecondaryVinylLayer(0);
    ride->SetSecondaryVinylLayerPart(0, &flame);
    ride->SetSecondaryVinylLayerDoubled(0, true);
    EXPECT_EQ(ride->GetSecondListLayerCount(false), 1);
    EXPECT_EQ(ride->GetSecondListLayerCount(true), 2);
    EXPECT_EQ(ride->GetTotalVinylLayerCount(true), 5);
    EXPECT_EQ(ride->GetVinylPart(3)->GetPartNameHash(), kFlameVinyl);
    // Selections: a first-list layer cuts the lists there; a second-list one
    // sits behind the decals, the window vinyl and the extras before it.
    ride->SelectVinylLayer(0);
    EXPECT_EQ(ride->GetDecalLayerCount(), 1);
    EXPECT_EQ(ride->GetSecondListLayerCount(true), 0);
    EXPECT_EQ(ride->GetSelectedVinylLayer(), 0);
    ride->mLayerSelected = 0;
    ride->InsertSecondaryVinylLayer(1);
    ride->SetSecondaryVinylLayerPart(1, &flame);
    ride->SelectSecondaryVinylLayer(1);
    EXPECT_EQ(ride->GetSelectedVinylLayer(), 2 + 1 + 1 + 1);
    EXPECT_EQ(ride->GetSecondListLayerCount(true), 3);
    // A vector vinyl stands for all of it; a livery hides everything.
    const CarPart vector = flame;
    ride->SetPart(kCarSlotVectorVinyl, &vector, true);
    EXPECT_EQ(ride->GetTotalVinylLayerCount(true), 1);
    EXPECT_EQ(ride->GetVinylPart(4)->GetPartNameHash(), kFlameVinyl);
    EXPECT_EQ(ride->GetLayerSignature(3), kFlameVinyl);
    const CarPart* livery = CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotLivery, 0, -1);
    ride->SetPart(kCarSlotLivery, livery, true);
    EXPECT_EQ(ride->GetDecalLayerCount(), 0);
    EXPECT_EQ(ride->GetSecondListLayerCount(true), 0);
    EXPECT_EQ(ride->GetTotalVinylLayerCount(true), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ride->GetVinylPart(i), nullptr);
    VinylLayerDescription d;
    EXPECT_FALSE(ride->DescribeVinylLayer(0, &d));
    EXPECT_EQ(ride->GetSecondListSignature(4), StringHash("LIVERY_RACE"));
}

TEST_F(VinylQueries, SignaturesFollowTheStoredLayersOnly) {
    Layers(2);
    const uint32_t signature = ride->GetVinylSignature();
    ride->mVinylLayers[5].mPlacement[1] ^= 0x100; // beyond the count
    EXPECT_EQ(ride->GetVinylSignature(), signature);
    ride->mVinylLayers[1].mColours[3].mSecond ^= 1; // a byte of a counted layer
    EXPECT_NE(ride->GetVinylSignature(), signature);
    EXPECT_EQ(ride->GetLayerSignature(0), CksumCrc32(nullptr, 0, 0xFFFFFFFFu));

    // The bookkeeping words weigh in with their constants.
    ride->mVinylLayers[1].mColours[3].mSecond ^= 1;
    const struct {
        const char* what;
        uint16_t RideInfo::*field;
        uint32_t weight;
    } words[] = {{"selected layer", &RideInfo::mSelectedLayer, 7879u},
                 {"selected second-list layer", &RideInfo::mSelectedSecondLayer, 7901u},
                 {"vinyl edit", &RideInfo::mVinylEdit, 7873u}};
    for (const auto& w : words) {
        SCOPED_TRACE(w.what);
        (*ride).*w.field = 3;
        EXPECT_EQ(ride->GetVinylSignature() - signature, 3 * w.weight);
        (*ride).*w.field = 0;
    }
    ride->mLayerSelected = 1;
    EXPECT_EQ(ride->GetVinylSignature() - signature, 7877u);
    ride->mLayerSelected = 0;
    ride->mSecondLayerSelected = 1;
    EXPECT_EQ(ride->GetVinylSignature() - signature, 7883u);
    ride->mSecondLayerSelected = 0;
    EXPECT_EQ(ride->GetSelectionSignature(), 0u);
    ride->SelectVinylLayer(1);
    ride->mLayerMask = 0b111;
    EXPECT_EQ(ride->GetSelectionSignature(), kTestCar - 1u + ride->GetLayerSignature(1) + 0b1u);
}

TEST_F(VinylQueries, BodyColourAndLayerDescriptions) {
    uint8_t colour[4];
    // Without paint 0: the body paint part's own colour (it has no light
    // material of its name).
    ride->mPaintInUse[0] = 0;
    ride->GetBodyColour(colour);
    EXPECT_EQ(colour[0], 50); // GLOSS_L1_COLOR01: blue 50, green 40, red 30
    EXPECT_EQ(colour[1], 40);
    EXPECT_EQ(colour[2], 30);
    EXPECT_EQ(colour[3], 255);
    ride->SetPart(kCarSlotBodyPaint, nullptr, true);
    ride->GetBodyColour(colour);
    EXPECT_EQ(colour[2], 0);
    EXPECT_EQ(colour[3], 255);

    Layers(1);
    ride->mVinylLayers[0].mColours[0].mSwatch = red;
    ride->mVinylLayers[0].mColours[0].mFirst = 4;
    ride->mVinylLayers[0].mColours[1].mSwatch = red; // its vinyl has no second colour id
    ride->SetVinylLayerMirrored(0, true);
    VinylLayerDescription d;
    ASSERT_TRUE(ride->DescribeVinylLayer(0, &d));
    EXPECT_EQ(d.mNameHash, kFlameVinyl);
    EXPECT_STREQ(d.mName, "VINYL_FLAME");
    EXPECT_TRUE(d.mExtraCopy);
    ASSERT_EQ(d.mColourCount, 1);
    EXPECT_EQ(d.mColours[0].mValue, kFlameColourId);
    EXPECT_EQ(d.mColours[0].mWord, 0xFFFF0000u);
    EXPECT_EQ(d.mColours[0].mFirst, 4);
    EXPECT_EQ(d.mBodyColour[3], 255);
    ASSERT_TRUE(ride->DescribeVinylLayer(1, &d));
    EXPECT_EQ(d.mNameHash, kWindowVinyl);
    EXPECT_EQ(d.mColourCount, 0);
    // A doubled second-list layer: its second position is the mirrored copy.
    ride->InsertSecondaryVinylLayer(0);
    ride->SetSecondaryVinylLayerPart(0, &flame);
    ride->SetSecondaryVinylLayerDoubled(0, true);
    VinylLayerDescription first, copy;
    ASSERT_TRUE(ride->DescribeVinylLayer(2, &first));
    ASSERT_TRUE(ride->DescribeVinylLayer(3, &copy));
    EXPECT_FLOAT_EQ(copy.mTransform.a, -first.mTransform.a);
    EXPECT_FLOAT_EQ(copy.mTransform.tx, 1.0f - first.mTransform.tx);
    EXPECT_FALSE(ride->DescribeVinylLayer(4, &d));
}

} // namespace
