// Paint materials over the test car: the blend, how paints reach the parts
// they cover, the material each part is drawn with, custom paints, and the
// skins built from the ride's textures.
#include "car/CarPartDatabase.h"
#include "car/RideInfo.h"
#include "car/RidePaints.h"
#include "car/loader/SkinCompositing.h"
#include "car/tests/CarTestTextures.h"
#include "car/tests/support/CarPackWorld.h"
#include "car/writers/TestCarWriter.h"
#include "core/Hash.h"
#include "render/lighting/Lighting.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace TestCarWriter;

// The blended part of a light material: everything behind the header.
bool SameBlend(const void* a, const void* b) {
    return std::memcmp(static_cast<const uint8_t*>(a) + 20, static_cast<const uint8_t*>(b) + 20, 284 - 20) ==
           0;
}

// A material registered for the test's life.
struct Material {
    explicit Material(uint32_t hash, float fill)
        : chunk(render::kLightMaterialChunk, LightMaterial(hash, fill)) {
        render::eLoadLightMaterialChunk(chunk.Header());
    }
    ~Material() { render::eUnloadLightMaterialChunk(chunk.Header()); }
    CarTest::OwnedChunk chunk;
};

struct Paints : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(world.Loaded());
        group = *CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotBodyPaintGroup,
                                             StringHash("PAINTGROUP_GLOSS"), -1);
        swatch = *CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotBodyPaintSwatch,
                                              StringHash("SWATCH_RED"), -1);
        ride->Init(kTestCar, 0, false, nullptr);
        ride->SetStockParts();
    }
    CarTest::PackWorld world;
    CarPart group, swatch;
    std::unique_ptr<RideInfo> ride = std::make_unique<RideInfo>();
};

TEST_F(Paints, TheBlendEndsOnItsGroupsMaterials) {
    const void* m0 = render::FindLightMaterial(kMaterialBase);
    const void* m1 = render::FindLightMaterial(kMaterialFinish);
    ASSERT_NE(m0, nullptr);
    ASSERT_NE(m1, nullptr);
    const struct {
        float base, finish;
        const void* expected;
    } cases[] = {
        {0.3f, 0.0f, m1}, {1.0f, 0.0f, m1}, {0.0f, 1.0f, m0}, {-2.0f, 5.0f, m0}, {2.0f, -1.0f, m1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " " << c.finish);
        CarPaint paint;
        InitRidePaintRecord(&paint);
        ASSERT_TRUE(paint.Build(&group, &swatch, c.base, c.finish));
        EXPECT_TRUE(SameBlend(paint.mMaterial, c.expected));
        paint.Release();
    }
    // Both amounts at 1: the swatch's blend of A and B, half way.
    CarPaint paint;
    InitRidePaintRecord(&paint);
    ASSERT_TRUE(paint.Build(&group, &swatch, 1.0f, 1.0f));
    float v;
    std::memcpy(&v, static_cast<const uint8_t*>(paint.mMaterial) + 84, 4);
    EXPECT_FLOAT_EQ(v, 0.5f);
    paint.Release();
    // A missing part or material makes the paint invalid, with no material kept.
    EXPECT_FALSE(paint.Build(nullptr, &swatch, 1.0f, 1.0f));
    CarPart plain = group;
    plain.mAttributeList = CarPart::kNoAttributes;
    EXPECT_FALSE(paint.Build(&plain, &swatch, 1.0f, 1.0f));
    EXPECT_EQ(paint.mMaterial, nullptr);
    EXPECT_EQ(paint.mValid, 0);
}

TEST_F(Paints, CustomPaintsStopAtTheFirstFailure) {
    // Paint 0 came first; the record past paint 11 changed nothing; the
    // missing group ended the list before the hood paint.
    EXPECT_EQ(ride->mPaintInUse[0], 1);
    EXPECT_EQ(ride->mPaintInUse[5], 0);
    EXPECT_EQ(ride->mPaintInUse[7], 0);
    EXPECT_EQ(ride->GetPart(127), nullptr);
}

TEST_F(Paints, PaintsReachThePartsTheyCoverAndFallBackByKind) {
    Material window(kWindowTintMaterialKey, 0.1f), chrome(StringHash("MAGCHROME"), 0.2f);
    // A body painted with paint 0 uses its blend.
    ASSERT_TRUE(ride->ResolvePartMaterial(kCarSlotBody, 0));
    EXPECT_EQ(ride->mPaintMaterials[0], ride->mPaints[0].mMaterial);
    // Clearing paint 0 takes the body's painted bit; a chrome body then
    // falls back to chrome, a plain one to the car's default material.
    ride->SetPaint(0, nullptr);
    EXPECT_EQ(ride->GetPart(kCarSlotBodyPaintSwatch), nullptr);
    ride->ApplyPaintFromSlots(0, 0.5f, 0.5f);
    EXPECT_EQ(ride->GetPart(kCarSlotBody)->mPaintFlags & 0x1000, 0);
    ride->mParts[kCarSlotBody].mPaintFlags = 2;
    ASSERT_TRUE(ride->ResolvePartMaterial(kCarSlotBody, 0));
    EXPECT_EQ(ride->mPaintMaterials[0], render::FindLightMaterial(StringHash("MAGCHROME")));
    ride->mParts[kCarSlotBody].mPaintFlags = 0;
    ASSERT_TRUE(ride->ResolvePartMaterial(kCarSlotBody, 0));
    EXPECT_EQ(ride->mPaintMaterials[0], render::FindLightMaterial(kMaterialFinish)) << "\"testpaint_m1\"";
    // A painted channel whose paint is gone has no material.
    ride->mParts[kCarSlotBody].mPaintFlags = 0x1000;
    EXPECT_FALSE(ride->ResolvePartMaterial(kCarSlotBody, 0));
    // A window without a tint paint: the window material, never the body's.
    CarPaint paint;
    InitRidePaintRecord(&paint);
    ASSERT_TRUE(paint.Build(&group, &swatch, 0.5f, 0.5f));
    ride->SetPaint(0, &paint);
    paint.Release();
    CarPart glass = group;
    glass.mPaintFlags = 4;
    ride->SetPart(97, &glass, true);
    ASSERT_TRUE(ride->ResolvePartMaterial(97, 0));
    EXPECT_EQ(ride->mPaintMaterials[kWindowTintPaint], render::FindLightMaterial(kWindowTintMaterialKey));
    EXPECT_FALSE(ride->ResolvePartMaterial(kCarSlotBody, 1)) << "a channel no paint covers";
}

TEST_F(Paints, TheRoofScoopPaintInstallsNothing) {
    const CarPart before = ride->mParts[0];
    CarPaint paint;
    InitRidePaintRecord(&paint);
    ASSERT_TRUE(paint.Build(&group, &swatch, 0.5f, 0.5f));
    ride->SetPaint(11, &paint);
    paint.Release();
    EXPECT_EQ(ride->mPaintInUse[11], 1);
    EXPECT_EQ(ride->GetPart(0), nullptr);
    EXPECT_EQ(std::memcmp(&ride->mParts[0], &before, sizeof(before)), 0);
    ride->SetPaint(11, nullptr);
    EXPECT_EQ(ride->mPaintInUse[11], 0);
    ride->SetPaint(12, nullptr); // past the paints: ignored
}

TEST_F(Paints, WheelSkinsAndTheCompositingList) {
    CarTest::TestTextures textures;
    const uint32_t base = StringHash("RIM5");
    ride->SetWheelMarkers(1);
    CarTest::TestTexture& front = textures.Add(ride->mFrontWheelSkin, kTextureFormatArgb32, 4, 4);
    CarTest::TestTexture& wheel = textures.Add(StringHash33("_WHEEL", base), kTextureFormatArgb32, 4, 4);
    CarTest::TestTexture& mask =
        textures.Add(StringHash33("_WHEEL_INNER_MASK", base), kTextureFormatArgb32, 4, 4);
    for (int i = 0; i < 16; ++i) {
        wheel.Words()[i] = 0xFF808080u;
        mask.Words()[i] = 0; // a black mask leaves the wheel as it is
    }
    // The rear wheel is empty and its skin not loaded: nothing to do there.
    EXPECT_TRUE(BuildCompositeWheelSkins(*ride));
    EXPECT_EQ(front.Words()[15], 0xFF808080u);
    textures.Add(ride->mFrontWheelSkin, kTextureFormatArgb32, 8, 8); // now of another size
    EXPECT_FALSE(BuildCompositeWheelSkins(*ride));

    uint32_t list[16];
    int count = BuildCompositingTextureList(list, 0, 16, *ride);
    ASSERT_EQ(count, 2) << "no vinyl layers: only the front wheel's two textures";
    EXPECT_EQ(list[0], StringHash33("_WHEEL", base));
    ride->InsertVinylLayer(0);
    ride->SetVinylLayerPart(
        0, CarPartDatabase::GetCarPart("test", kTestCar, kCarSlotVectorVinyl, kFlameVinyl, -1));
    count = BuildCompositingTextureList(list, 0, 16, *ride);
    ASSERT_EQ(count, 7);
    const uint32_t expected[5] = {0xA433C85Au, 0xB2C3EDA8u, 0x818BF68Au, 0x818F410Bu, 0x33813FBBu};
    EXPECT_EQ(std::memcmp(list, expected, sizeof(expected)), 0);
    ride->SelectVinylLayer(0);
    EXPECT_EQ(BuildCompositingTextureList(list, 0, 16, *ride), 8) << "the secondary texture joins";
    EXPECT_EQ(BuildCompositingTextureList(list, 0, 3, *ride), 3) << "the limit";
}

} // namespace
