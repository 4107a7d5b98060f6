// The damage rig on a whole car: the driving rig's car, made by the vehicle
// factory with a full rig (given the small car's records), drives into a wall
// across the straight.
#include "ai/tests/support/DriveRig.h"
#include "physics/damage/RigMath.h"
#include "physics/damage/tests/RigTestCar.h"
#include "world/collision/WCollisionData.h"
#include "world/collision/tests/support/CollisionFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace DamageTest;

constexpr float kWallZ = 40.0f;

// The straight's squares as the driving rig lays them, the first with a wall
// 2 m high across the road; unloaded again when it goes.
struct StraightWithWall {
    explicit StraightWithWall(int squares);
    ~StraightWithWall() {
        for (auto& chunk : chunks)
            chunk->Unload();
    }
    std::vector<std::unique_ptr<WorldTest::ChunkImage>> chunks;
};

StraightWithWall::StraightWithWall(int squares) {
    using namespace WorldTest;
    const float half = DriveTest::Rig::kSquareSize / 2.0f;
    for (int i = 0; i < squares; ++i) {
        PackSpec pack;
        pack.index = uint32_t(i);
        InstanceSpec square;
        square.position = Vector3{0.0f, 0.0f, float(i) * 2.0f * half};
        square.half = Vector3{half, half, half};
        square.radius = half * 1.5f;
        pack.instances.push_back(square);
        ArticleSpec article;
        article.strips.push_back(FlatQuad(half, 0.0f));
        article.surfaceKeys = {DriveTest::Rig::kRoadSurface};
        if (i == 0) article.barriers.push_back(Wall({-10.0f, 0.0f, kWallZ}, {10.0f, 2.0f, kWallZ}, 0, 0x10));
        pack.articles[0] = article;
        chunks.push_back(std::make_unique<ChunkImage>(WCollisionIds::kPackChunk, WritePack(pack)));
        EXPECT_EQ(chunks.back()->Load(), 1);
    }
}

TEST(DamageRigDrive, ACarDrivenIntoAWallDentsAndLoosensItsFrontBumper) {
    DriveTest::Ground ground;
    ground.squares = 2;
    ground.streamed = true;
    DriveTest::Rig drive(DriveTest::CarFigures{}, DriveTest::kPedals, false, ground);
    StraightWithWall straight(ground.squares);
    DamageVault vault;
    SmallCarSlots slots;
    FullDetail detail;
    Physics::DamageCarDataService::Scoped slotsInstalled(slots);
    Physics::DamageDetailService::Scoped detailInstalled(detail);

    PVehicle* car = drive.AddPlayerCar();
    ASSERT_NE(car, nullptr);
    auto* rig = dynamic_cast<AttachSystemInPhysics*>(car->GetAttachmentSystem());
    ASSERT_NE(rig, nullptr);
    EXPECT_FALSE(rig->IsLoaded()); // no damage image for this car
    std::string error;
    ASSERT_TRUE(SmallCar().Build(*rig, &error)) << error;
    // The damage behaviour's registration of the rig's listener.
    ASSERT_TRUE(Sim::Collision::AddListener(rig, car->GetInstanceHandle(), "AttachmentSystem"));

    Heard gameplay(Hermes::Ports::kGameplay, Hermes::Kinds::kMNotifyCarDamage);
    for (int i = 0; i < 30; ++i)
        drive.Frame(); // settles on its wheels
    // Held at 15 m/s until it strikes the wall.
    bool hit = false;
    float speedAtHit = 0.0f;
    float before = 0.0f;
    for (int i = 0; i < 6 * 60 && !hit; ++i) {
        car->SetSpeed(15.0f);
        before = car->GetSpeed();
        drive.Frame();
        hit = !gameplay.messages.empty();
        if (hit) speedAtHit = before;
    }
    ASSERT_TRUE(hit) << "the car never reached the wall";
    EXPECT_NEAR(speedAtHit, 15.0f, 1.0f);
    // The notice names the front bumper, struck head on.
    const auto notice = gameplay.At<MNotifyCarDamage>(0);
    EXPECT_EQ(notice.body.vehicle, ISimable::HandleValue(car->GetInstanceHandle()));
    bool named = false;
    for (int i = 0; i < notice.body.count; ++i)
        named = named || notice.body.parts[i] == kBumperFront;
    EXPECT_TRUE(named);
    EXPECT_TRUE(notice.body.sideFlags & 0x04); // at the front
    // The front zones took the impact; the level rose.
    const AttachDefinition& def = rig->Definition();
    EXPECT_GT(def.zoneLevels[3], 0.0f);
    EXPECT_EQ(def.zoneLevels[7], 0.0f); // not the rear
    EXPECT_GT(rig->GetDamageLevel(), 0.0f);
    // The bumper hangs loose, and the slot's placement follows it.
    AttachPart& bumper = *rig->GetPart(kBumperFront);
    EXPECT_TRUE(bumper.flags & AttachPart::kLoose);
    for (int i = 0; i < 90; ++i)
        drive.Frame();
    Matrix4 placed;
    ASSERT_EQ(rig->GetCarSlotMatrix(kFrontBumperSlot, &placed), kBumperFront);
    const Matrix4 world = AttachSystemInPhysics::GetWorldMatrix(bumper);
    const Matrix4 expected = Rig::Mul(Rig::Inverse(bumper.bind), world);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(placed.m[r][c], expected.m[r][c], 1e-4f);
    // It hangs by the car, away from where a fixed bumper would be (its
    // placement would then be the car's own frame).
    Matrix4 carMatrix;
    car->GetTransform(carMatrix);
    const Vector3 offset = Rig::Sub(Rig::Row(world, 3), Rig::Row(carMatrix, 3));
    EXPECT_LT(Rig::Length(offset), 3.0f);
    const Vector3 moved = Rig::Sub(Rig::Row(placed, 3), Rig::Row(def.rootFrame, 3));
    EXPECT_GT(Rig::Length(moved), 0.01f);
    Sim::Collision::RemoveListener(rig);
}

} // namespace
