// The car's wheels and brakes: their dimensions from the render attributes,
// camber by ride height, the matrices they are drawn with, and what stops
// them being drawn.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "attrib/writers/VaultWriter.h"
#include "car/CarSlotID.h"
#include "car/RideInfo.h"
#include "car/drawing/CarDrawServices.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/drawing/tests/PartSubmissions.h"
#include "core/FrameAllocator.h"
#include "render/device/RenderServices.h"
#include "render/resources/Models.h"
#include "render/resources/Views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kWheelRecords = 0x5E39D209;
constexpr uint32_t kRimOffsetFront = 0xFD3077E8;
constexpr uint32_t kRimOffsetRear = 0xCCC484DC;
constexpr uint32_t kTyreWidths = 0x7CE83504;
constexpr uint32_t kWidthFactor = 0x8F952090;
constexpr uint32_t kCamberFront = 0x8C032C9F;
constexpr uint32_t kCamberRear = 0x87D39B4F;

// The render attributes' default collection with the wheel attributes.
struct WheelAttributes {
    float camberFront = 0.5f, camberRear = 0.25f;
    uint8_t rimFront = 20, rimRear = 30;
    // Bytes of a wheel record: 16 holds {x, y, z, radius}; fewer is damaged.
    uint16_t recordSize = 16;
    std::unique_ptr<Attrib::Test::LoadedVault> vault;
    void Load() {
        const uint32_t cls = CarRenderInfo::kRenderClass, key = Attrib::HashString("default");
        const uint32_t f32 = Attrib::StringToKey("float"), u8 = Attrib::StringToKey("uint8_t");
        Attrib::VaultWriter w("wheel_attributes");
        w.AddClass(cls, 96);
        w.Define(cls, kWheelRecords, Attrib::StringToKey("UMath::Vector4"), recordSize, true);
        w.Define(cls, kRimOffsetFront, u8, 1, true);
        w.Define(cls, kRimOffsetRear, u8, 1, true);
        w.Define(cls, kTyreWidths, Attrib::StringToKey("UMath::Vector2"), 8, true);
        w.Define(cls, kWidthFactor, f32, 4, true);
        w.Define(cls, kCamberFront, f32, 4);
        w.Define(cls, kCamberRear, f32, 4);
        w.AddCollection(cls, key);
        // x forward, y left: front-left, front-right, rear-right, rear-left.
        const float records[4][4] = {{1.3f, 0.8f, 0.3f, 0.35f},
                                     {1.3f, -0.8f, 0.3f, 0.35f},
                                     {-1.3f, -0.8f, 0.3f, 0.4f},
                                     {-1.3f, 0.8f, 0.3f, 0.4f}};
        if (recordSize == 16) {
            w.SetArray(cls, key, kWheelRecords, 16, 4, records);
        } else {
            std::vector<uint8_t> packed;
            for (const auto& r : records)
                packed.insert(packed.end(), reinterpret_cast<const uint8_t*>(r),
                              reinterpret_cast<const uint8_t*>(r) + recordSize);
            w.SetArray(cls, key, kWheelRecords, recordSize, 4, packed.data());
        }
        const uint8_t front[2] = {rimFront, 99}, rear[2] = {rimRear, 99};
        w.SetArray(cls, key, kRimOffsetFront, 1, 2, front);
        w.SetArray(cls, key, kRimOffsetRear, 1, 2, rear);
        const float widths[2][2] = {{0.25f, 0.3f}, {1.0f, 1.0f}};
        w.SetArray(cls, key, kTyreWidths, 8, 2, widths);
        const float factors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        w.SetArray(cls, key, kWidthFactor, 4, 4, factors);
        w.Set(cls, key, kCamberFront, camberFront);
        w.Set(cls, key, kCamberRear, camberRear);
        vault = std::make_unique<Attrib::Test::LoadedVault>("wheel_attributes", w.Build());
    }
};

using CarDrawTest::Recorder;
using CarDrawTest::Submission;

// The camera looks along +y or -y (the left or the right side of the car).
struct Camera : render::ViewCameras {
    float forward[3] = {1, 0, 0};
    void EyeAndForward(const void*, float e[3], float f[3]) override {
        for (int i = 0; i < 3; ++i)
            e[i] = 0.0f, f[i] = forward[i];
    }
    const void* MoverCamera(const render::CameraMoverNode*) override { return nullptr; }
    void DeleteMover(render::CameraMoverNode*) override {}
    const void* NewViewCamera() override { return nullptr; }
};

class Wheels : public ::testing::Test {
protected:
    void SetUp() override {
        frameMemory = gFrameAllocator.GetSize() == 0 && gFrameAllocator.Init(0x40000, 0);
        InitCarPartModels();
        InitCarEmitterPositions();
        attributes.Load();
        ride.Init(0, 3, false, nullptr);
        ride.mWheelVariant = 0;
        ride.mLodLimits[0] = 0;
        ride.mLodLimits[1] = 4;
        view.id = 1;
    }
    void TearDown() override {
        info.reset();
        ShutdownCarEmitterPositions();
        if (frameMemory) gFrameAllocator.Shutdown();
        CarRenderInfo::SetRimOffsetOverride(0, 0);
        CarRenderInfo::SetRimOffsetOverride(1, 0);
    }
    static uint32_t Hash(int slot, int lod = 0) { return 1000u + slot + 100000u * lod; }
    // A car with models in the slots; base wheel sizes 0.2 wide, 0.33 radius.
    void Build(std::initializer_list<int> slots) {
        info = std::make_unique<CarRenderInfo>(&ride);
        for (int slot : slots)
            for (int lod = 0; lod < 5; ++lod) {
                auto m = std::make_unique<render::eModel>();
                m->nameHash = Hash(slot, lod);
                info->SetPartModel(slot, lod, m.get());
                models.push_back(std::move(m));
            }
        info->mMinLod = 0;
        info->mMaxLod = 4;
        info->mTyreWidth[0] = info->mTyreWidth[1] = 0.2f;
        info->mWheelRadius[0] = info->mWheelRadius[1] = 0.33f;
        info->InitWheelDimensions();
        info->UpdateCullableParts(Vector3{0, 0, 0}, 0.0f, true);
        info->mCarMatrix = Matrix4Identity();
        for (int i = 0; i < 12; ++i) {
            info->mWheelMatrices[i] = Matrix4Identity();
            info->mWheelMatrices[i].m[3][0] = (i % 4) < 2 ? 1.3f : -1.3f;
            info->mWheelMatrices[i].m[3][1] = 5.0f; // cleared: the side comes from the offsets
            info->mWheelMatrices[i].m[3][2] = 0.3f;
        }
    }
    void Draw(int lod, uint32_t renderFlags = 0, bool reflection = false) {
        recorder.log.clear();
        info->RenderWheels(view, Vector3{0, 0, 0}, 0x8, renderFlags, reflection, lod, lod,
                           &info->mWheelMatrices[0], &info->mWheelMatrices[4], &info->mWheelMatrices[8], 0x20,
                           0x100);
    }

    bool frameMemory = false;
    WheelAttributes attributes;
    RideInfo ride;
    std::unique_ptr<CarRenderInfo> info;
    std::vector<std::unique_ptr<render::eModel>> models;
    render::eView view;
    Recorder recorder;
    CarModelSubmitterService::Scoped installed{recorder};
    Camera camera;
    render::ViewCamerasService::Scoped cameraInstalled{camera};
};

TEST_F(Wheels, DimensionsComeFromTheWheelRecordsRimOffsetsAndTyreWidths) {
    Build({kCarSlotBody, kCarSlotWheelFront});
    const float offsets[4] = {-0.82f, 0.82f, 0.83f, -0.83f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(info->mWheelOffset[i], offsets[i], 1e-6f) << i;
        EXPECT_NEAR(info->mWheelWidthScale[i], i < 2 ? 1.25f : 1.5f, 1e-6f) << i;
        EXPECT_NEAR(info->mWheelRadiusScale[i], (i < 2 ? 0.35f : 0.4f) / 0.33f, 1e-6f) << i;
    }
    // A global rim override wins over the car's; a base width of 0 scales by 1.
    CarRenderInfo::SetRimOffsetOverride(0, 50);
    info->mTyreWidth[1] = 0.0f;
    info->InitWheelDimensions();
    EXPECT_NEAR(info->mWheelOffset[0], -0.85f, 1e-6f);
    EXPECT_NEAR(info->mWheelOffset[1], 0.85f, 1e-6f);
    EXPECT_NEAR(info->mWheelOffset[2], 0.83f, 1e-6f);
    EXPECT_EQ(info->mWheelWidthScale[2], 1.0f);
    // Without a body model everything is 0.
    info->SetPartModel(kCarSlotBody, 0, nullptr);
    info->InitWheelDimensions();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(info->mWheelOffset[i] + info->mWheelWidthScale[i] + info->mWheelRadiusScale[i], 0.0f);
}

TEST_F(Wheels, ShortWheelRecordsReadOnlyTheWordsTheyHold) {
    // Records of {x, y} only: the offsets still come from y, the radius is
    // not read past the record (scale 1), and the drawn car keeps its
    // default records.
    attributes.vault.reset();
    attributes.recordSize = 8;
    attributes.Load();
    Build({kCarSlotBody, kCarSlotWheelFront});
    const float offsets[4] = {-0.82f, 0.82f, 0.83f, -0.83f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(info->mWheelOffset[i], offsets[i], 1e-6f) << i;
        EXPECT_EQ(info->mWheelRadiusScale[i], 1.0f) << i;
        EXPECT_EQ(info->mWheelRecords[i].w, 0.3f) << i;
        EXPECT_EQ(info->mWheelRecords[i].x, 0.0f) << i;
    }
}

TEST_F(Wheels, CamberFollowsTheRideHeightAndStopsAtLodTwo) {
    Build({kCarSlotBody});
    struct Row {
        float rideHeight;
        int axle, lod;
        int16_t angle;
        float drop;
    } rows[] = {
        {0.3f, 0, 0, 700, 0.0165f}, // m = 0.5 + 0.25 x 0.2 = 0.55
        {0.6f, 0, 1, 637, 0.015f},  // no lift from 0.5 up
        {0.5f, 1, 0, 318, 0.0075f}, // the rear coefficient
        {0.3f, 0, 2, 0, 0.0f},      {0.0f, 1, 4, 0, 0.0f},
    };
    for (const Row& r : rows) {
        info->mRideHeight = r.rideHeight;
        int16_t angle = -1;
        float drop = -1.0f;
        info->AxleCamber(r.axle, r.lod, &angle, &drop);
        EXPECT_EQ(angle, r.angle) << r.rideHeight << " " << r.axle << " " << r.lod;
        EXPECT_NEAR(drop, r.drop, 1e-6f) << r.rideHeight << " " << r.axle << " " << r.lod;
    }
}

TEST_F(Wheels, EachWheelSitsAtItsOffsetAndTheLeftOnesAreTurnedOrMirrored) {
    Build({kCarSlotBody, kCarSlotWheelFront, kCarSlotWheelRear});
    info->mRideHeight = 0.5f;
    Draw(2); // no camber at LOD 2
    const auto front = recorder.Of(Hash(kCarSlotWheelFront, 2));
    const auto rear = recorder.Of(Hash(kCarSlotWheelRear, 2));
    ASSERT_EQ(front.size(), 2u);
    ASSERT_EQ(rear.size(), 2u);
    const Submission* wheel[4] = {&front[0], &front[1], &rear[0], &rear[1]};
    const float y[4] = {0.82f, -0.82f, -0.83f, 0.83f};
    for (int i = 0; i < 4; ++i) {
        const Matrix4& m = wheel[i]->matrix;
        EXPECT_NEAR(m.m[3][0], i < 2 ? 1.3f : -1.3f, 1e-5f) << i;
        EXPECT_NEAR(m.m[3][1], y[i], 1e-5f) << i;
        EXPECT_NEAR(m.m[3][2], 0.3f, 1e-5f) << i;
        const bool left = i == 0 || i == 3;
        // Radius and width scales; the left wheels turned half a turn about z.
        EXPECT_NEAR(m.m[0][0], (left ? -1.0f : 1.0f) * (i < 2 ? 0.35f : 0.4f) / 0.33f, 1e-5f) << i;
        EXPECT_NEAR(m.m[1][1], (left ? -1.0f : 1.0f) * (i < 2 ? 1.25f : 1.5f), 1e-5f) << i;
        EXPECT_EQ(wheel[i]->flags, 0x8u | 0x20u | 0x100u | 0x50000000u) << i;
    }
    // Mirror mode mirrors the left ones and reverses their winding.
    info->mFlagBytes[4] = 1;
    Draw(2);
    const auto mirrored = recorder.Of(Hash(kCarSlotWheelFront, 2));
    ASSERT_EQ(mirrored.size(), 2u);
    EXPECT_NEAR(mirrored[0].matrix.m[0][0], 0.35f / 0.33f, 1e-5f);
    EXPECT_NEAR(mirrored[0].matrix.m[1][1], -1.25f, 1e-5f);
    EXPECT_NEAR(mirrored[0].matrix.m[3][1], 0.82f, 1e-5f);
    EXPECT_EQ(mirrored[0].flags & 0x40000u, 0x40000u);
    EXPECT_EQ(mirrored[1].flags & 0x40000u, 0u);
}

TEST_F(Wheels, CamberTiltsTheWheelsAndTheDropLowersThem) {
    Build({kCarSlotBody, kCarSlotWheelFront, kCarSlotWheelRear});
    info->mRideHeight = 0.3f;
    info->mWheelTilt[1] = 1;
    Draw(0);
    const auto front = recorder.Of(Hash(kCarSlotWheelFront, 0));
    ASSERT_EQ(front.size(), 2u);
    // Wheel 1: camber -700 plus the 7-degree tilt (1274) about x; the tyre's
    // half-width shift (0.125) turns with them, and the drop lowers it all.
    const float expected = float(-700 + 1274) * 6.2831853f / 65536.0f;
    EXPECT_NEAR(std::atan2(front[1].matrix.m[1][2], front[1].matrix.m[1][1]), expected, 1e-3f);
    EXPECT_NEAR(front[1].matrix.m[3][2], 0.3f - 0.0165f - 0.125f * std::sin(expected), 1e-5f);
    // Wheel 0 is cambered the other way: its y axis (turned round) leans +700.
    const float left = std::atan2(-front[0].matrix.m[1][2], -front[0].matrix.m[1][1]);
    EXPECT_NEAR(left, 700.0f * 6.2831853f / 65536.0f, 1e-3f);
}

TEST_F(Wheels, WhatStopsTheWheelsAndTheBrakes) {
    Build({kCarSlotBody, kCarSlotWheelFront, kCarSlotWheelRear, 10, 11, 12, 13});
    auto count = [&](int slot, int lod) { return int(recorder.Of(Hash(slot, lod)).size()); };
    Draw(1);
    EXPECT_EQ(count(kCarSlotWheelFront, 1) + count(kCarSlotWheelRear, 1), 4);
    EXPECT_EQ(count(10, 1), 2);
    EXPECT_EQ(count(11, 1), 2);
    EXPECT_EQ(count(12, 1), 2);
    EXPECT_EQ(count(13, 1), 2);
    for (const Submission& s : recorder.Of(Hash(10, 1)))
        EXPECT_EQ(s.flags & ~0x40000u, 0x8u | 0x100u | 0x40000000u);
    // A reflection draws nothing.
    Draw(1, 0, true);
    EXPECT_TRUE(recorder.log.empty());
    // Render flag bit 0 skips the wheels, not the brakes.
    Draw(1, 1);
    EXPECT_EQ(count(kCarSlotWheelFront, 1), 0);
    EXPECT_EQ(count(10, 1), 2);
    // A hidden tyre takes its brake with it.
    info->mCullable[CarRenderInfo::CULLABLE_TIRE_FL].visible = 0;
    Draw(1);
    EXPECT_EQ(count(kCarSlotWheelFront, 1), 1);
    EXPECT_EQ(count(10, 1), 1);
    info->mCullable[CarRenderInfo::CULLABLE_TIRE_FL].visible = 1;
    // Above the ride's wheel and brake LOD limits nothing is drawn.
    ride.mLodLimits[15] = 0;
    ride.mLodLimits[9] = 0;
    Draw(1);
    EXPECT_TRUE(recorder.log.empty());
    // Without a front caliper at the car's minimum LOD no brakes.
    ride.mLodLimits[15] = 4;
    ride.mLodLimits[9] = 4;
    info->SetPartModel(10, 0, nullptr);
    Draw(1);
    EXPECT_EQ(count(10, 1) + count(12, 1), 0);
    EXPECT_EQ(count(kCarSlotWheelFront, 1), 2);
}

TEST_F(Wheels, RearWheelsSeenFromInsideUseTheNextLodsModel) {
    Build({kCarSlotBody, kCarSlotWheelFront, kCarSlotWheelRear});
    // Looking along +y: the right rear wheel's y axis points the same way,
    // the left one's (turned half a turn) against it: only its inner face
    // is seen.
    camera.forward[0] = 0.0f;
    camera.forward[1] = 1.0f;
    Draw(0);
    EXPECT_EQ(recorder.Of(Hash(kCarSlotWheelRear, 0)).size(), 1u);
    EXPECT_EQ(recorder.Of(Hash(kCarSlotWheelRear, 1)).size(), 1u);
    // Not at a coarser LOD than the minimum.
    Draw(1);
    EXPECT_EQ(recorder.Of(Hash(kCarSlotWheelRear, 1)).size(), 2u);
}

TEST_F(Wheels, CullableRecordsCountVisibleFramesAndSitAtTheWheels) {
    Build({kCarSlotBody});
    for (int i = 0; i < 3; ++i)
        info->UpdateCullableParts(Vector3{0, 0, 0}, 0.0f, true);
    for (const CarRenderInfo::CullablePart& p : info->mCullable) {
        EXPECT_EQ(p.visible, 1);
        EXPECT_EQ(p.framesVisible, 4u);
        EXPECT_EQ(p.framesHidden, 0u);
    }
    EXPECT_FLOAT_EQ(info->mCullable[CarRenderInfo::CULLABLE_BRAKE_RR].centre[1], -0.8f);
    EXPECT_FLOAT_EQ(info->mCullable[CarRenderInfo::CULLABLE_SIDE_REAR].centre[0], -1.3f);
    EXPECT_FLOAT_EQ(info->mCullable[CarRenderInfo::CULLABLE_UNDERNEATH].centre[0], 0.0f);
    EXPECT_FLOAT_EQ(info->mCullable[CarRenderInfo::CULLABLE_UNDERNEATH].centre[2], 0.3f);
    EXPECT_STREQ(CarRenderInfo::kCullablePartNames[CarRenderInfo::CULLABLE_UNDERNEATH],
                 "CULLABLE_CAR_PART_UNDERNEATH");
}

} // namespace
