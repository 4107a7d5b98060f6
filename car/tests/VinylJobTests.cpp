// The vinyl compositor's jobs over small test skins: the steps a job goes
// through, skins shared by signature, the secondary texture kept between
// cars, palette mode's reserved colours and the skin classes running full.
#include "car/CarPartDatabase.h"
#include "car/RideInfo.h"
#include "car/tests/CarTestTextures.h"
#include "car/tests/support/CarPackWorld.h"
#include "car/vinyl/VinylTextureTable.h"
#include "car/writers/TestCarWriter.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace TestCarWriter;
using Builder = VinylTextureBuilder;

constexpr int kSide = 16;

struct VinylJobs : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(world.Loaded());
        flame = *CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotVectorVinyl, kFlameVinyl, -1);
        red = *CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotBodyPaintSwatch,
                                           StringHash("SWATCH_RED"), -1);
        // The work textures; the look-up texture's second half is the
        // quantiser's scratch space, and it also serves as the effect map.
        textures.Add(Builder::kBaseTexture, kTextureFormatArgb32, kSide, kSide);
        textures.Add(Builder::kSecondaryTexture, kTextureFormatArgb32, kSide, kSide);
        textures.Add(Builder::kPaletteTexture, kTextureFormatPaletted8, kSide, kSide);
        textures.Add(Builder::kLookupTexture, kTextureFormatArgb32, kSide, kSide,
                     2 * VinylSystem::kQuantizeScratchSize);
        for (uint32_t mask : {kVinylFillMaskTexture, kVinylOutlineMaskTexture, kVinylStrokeMaskTexture})
            textures.Add(mask, kTextureFormatArgb32, kSide, kSide);
    }
    // A ride of n flame layers, its skin acquired from the builder.
    std::unique_ptr<RideInfo> Ride(int layers, uint8_t skinFormat = kTextureFormatArgb32) {
        auto ride = std::make_unique<RideInfo>();
        ride->Init(kTestCar, 0, false, nullptr);
        for (int i = 0; i < layers; ++i) {
            ride->InsertVinylLayer(i);
            ride->SetVinylLayerPart(i, &flame);
        }
        ride->mCompositeSkin = builder.AcquireSkin(*ride);
        if (ride->mCompositeSkin != 0 && textures.Find(ride->mCompositeSkin) == nullptr)
            textures.Add(ride->mCompositeSkin, skinFormat, kSide, kSide);
        return ride;
    }
    // The steps of a whole job, repeats of a step collapsed.
    std::vector<int> Run(RideInfo& ride, int* result = nullptr) {
        std::vector<int> steps;
        EXPECT_TRUE(builder.Begin(&ride));
        steps.push_back(builder.GetStep());
        int r = Builder::kWorking;
        for (int i = 0; i < 2000 && r == Builder::kWorking; ++i) {
            r = builder.Step(0.0f);
            if (steps.back() != builder.GetStep()) steps.push_back(builder.GetStep());
        }
        if (result != nullptr) *result = r;
        return steps;
    }

    CarTest::PackWorld world;
    CarTest::TestTextures textures;
    Builder builder;
    CarPart flame, red;
};

TEST_F(VinylJobs, TwoLayersWithoutSelectionAndARecordedSignature) {
    auto ride = Ride(1); // the flame and the window vinyl
    int result = 0;
    EXPECT_EQ(Run(*ride, &result), (std::vector<int>{1, 2, 5, 8, 9, 5, 8, 9, 12, 0}));
    EXPECT_EQ(result, Builder::kDone);
    // The skin took the base texture's pixels: the vinyl covers the middle.
    const uint32_t* skin = textures.Find(ride->mCompositeSkin) != nullptr
                               ? static_cast<const uint32_t*>(textures.Find(ride->mCompositeSkin)->imageData)
                               : nullptr;
    ASSERT_NE(skin, nullptr);
    EXPECT_NE(skin[8 * kSide + 8], 0u);
    EXPECT_EQ(skin[0], 0u) << "the corner keeps the base colour";
    EXPECT_EQ(textures.locks, textures.unlocks) << "every lock released";
    EXPECT_TRUE(builder.IsSignatureRecorded(ride->mCompositeSkin, ride->GetVinylSignature()));
    // The same configuration again completes at once, and shares the skin.
    EXPECT_EQ(Run(*ride), (std::vector<int>{0}));
    EXPECT_EQ(builder.AcquireSkin(*ride), ride->mCompositeSkin);
    builder.ReleaseSkin(ride->mCompositeSkin);
    // A livery has no vinyls to draw.
    ride->SetPart(kCarSlotLivery, CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotLivery, 0, -1), true);
    EXPECT_EQ(Run(*ride), (std::vector<int>{0}));
}

TEST_F(VinylJobs, TheSecondaryTextureIsReusedUntilItIsUnloaded) {
    // Three cars sharing the layers before the selected one.
    auto a = Ride(2), b = Ride(3), c = Ride(4);
    for (RideInfo* ride : {a.get(), b.get(), c.get()})
        ride->SelectVinylLayer(1);
    ASSERT_EQ(a->GetSelectionSignature(), b->GetSelectionSignature());
    const std::vector<int> redraw = Run(*a);
    ASSERT_GE(redraw.size(), 3u);
    EXPECT_EQ(redraw[1], 3) << "the layers before the selection drawn first";
    const std::vector<int> reuse = Run(*b);
    ASSERT_GE(reuse.size(), 2u);
    EXPECT_EQ(reuse[1], 10) << "copied from the secondary texture";
    const uint32_t unloaded[] = {Builder::kSecondaryTexture};
    builder.TexturesUnloaded(unloaded, 1);
    const std::vector<int> again = Run(*c);
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again[1], 3);
}

TEST_F(VinylJobs, PaletteModeReservesTheTopEntriesForTheSelectedLayer) {
    auto ride = Ride(2, kTextureFormatPaletted8);
    ride->mVinylLayers[1].mColours[0].mSwatch = red;
    ride->mVinylEdit = 1;
    ride->SelectVinylLayer(1);
    int result = 0;
    const std::vector<int> steps = Run(*ride, &result);
    EXPECT_EQ(result, Builder::kDone);
    EXPECT_EQ(steps.front(), 1);
    EXPECT_NE(std::find(steps.begin(), steps.end(), 7), steps.end()) << "the palette quantised";
    EXPECT_NE(std::find(steps.begin(), steps.end(), 6), steps.end()) << "the passes drawn as palette indices";
    EXPECT_EQ(steps[steps.size() - 2], 13);
    const TextureInfo* skin = textures.Find(ride->mCompositeSkin);
    ASSERT_NE(skin, nullptr);
    const auto* palette = static_cast<const uint32_t*>(skin->extraData);
    uint8_t body[4];
    ride->GetBodyColour(body);
    EXPECT_EQ(palette[254], 0xFFFF0000u) << "the selected layer's swatch";
    EXPECT_EQ(palette[255],
              uint32_t(body[3]) << 24 | uint32_t(body[2]) << 16 | uint32_t(body[1]) << 8 | body[0])
        << "the second pass has no colours of its own: the body colour";
    // The skin's own pixels took the indices: the second pass lies on top.
    EXPECT_EQ(static_cast<const uint8_t*>(skin->imageData)[8 * kSide + 8], 255);
    EXPECT_LT(static_cast<const uint8_t*>(skin->imageData)[0], 254);

    // While the car is edited one update runs the job through (within its
    // 100 ms); otherwise an update is one step.
    auto edited = Ride(3, kTextureFormatPaletted8);
    edited->mVinylEdit = 1;
    edited->SelectVinylLayer(2);
    ASSERT_TRUE(builder.Begin(edited.get()));
    EXPECT_EQ(builder.Update(), Builder::kDone);
    auto plain = Ride(4);
    ASSERT_TRUE(builder.Begin(plain.get()));
    EXPECT_EQ(builder.Update(), Builder::kWorking);
    EXPECT_EQ(builder.GetStep(), 2);
    EXPECT_FALSE(builder.Begin(plain.get())) << "one job at a time";
}

TEST_F(VinylJobs, AFullClassHandsOutNoSkin) {
    std::vector<std::unique_ptr<RideInfo>> rides;
    for (int i = 0; i < 8; ++i) {
        auto ride = Ride(0);
        ride->InsertVinylLayer(0);
        ride->SetVinylLayerPart(0, &flame);
        ride->mVinylLayers[0].mPlacement[0] = uint32_t(i); // each its own vinyls
        ASSERT_NE(builder.AcquireSkin(*ride), 0u) << i;
        rides.push_back(std::move(ride));
    }
    auto extra = Ride(0);
    extra->InsertVinylLayer(0);
    extra->SetVinylLayerPart(0, &flame);
    extra->mVinylLayers[0].mPlacement[0] = 99;
    EXPECT_EQ(builder.AcquireSkin(*extra), 0u);
    EXPECT_EQ(builder.AcquireSkin(*rides[3]), builder.AcquireSkin(*rides[3])) << "equal vinyls share";
    extra->mReducedLod = 1;
    EXPECT_NE(builder.AcquireSkin(*extra), 0u) << "the lite cars' class has room";
    EXPECT_EQ(builder.AcquireSkin(*Ride(0)), 0u) << "no vinyl layers: no skin";
}

} // namespace
