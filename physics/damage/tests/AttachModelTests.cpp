// Part models, mounts, anchors and car slots.
#include "frontend/dal/blueprint/FEBlueprint.h"
#include "physics/damage/MeshAnchors.h"
#include "physics/damage/RigMath.h"
#include "physics/damage/tests/RigTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using namespace DamageTest;
using namespace Rig;

using Models = RigTest;

bool Orthonormal(const Matrix4& m) {
    for (int a = 0; a < 3; ++a) {
        if (std::fabs(Length(Row(m, a)) - 1.0f) > 1e-4f) return false;
        for (int b = a + 1; b < 3; ++b)
            if (std::fabs(Dot(Row(m, a), Row(m, b))) > 1e-4f) return false;
    }
    return IsFinite(m);
}

TEST(NameKeys, NamesMatchWithoutCaseUpTo127Characters) {
    EXPECT_EQ(AttachSystemInPhysics::NameKey("hood"), AttachSystemInPhysics::NameKey("HOOD"));
    EXPECT_EQ(AttachSystemInPhysics::NameKey("Bumper_Front"), HashString32("BUMPER_FRONT"));
    EXPECT_EQ(AttachSystemInPhysics::NameKey(""), 0u);
    EXPECT_EQ(AttachSystemInPhysics::NameKey(nullptr), 0u);
    const std::string longName(200, 'a');
    EXPECT_EQ(AttachSystemInPhysics::NameKey(longName.c_str()), HashString32(std::string(127, 'A').c_str()));
}

TEST_F(Models, CarSlotsMapThroughTheirAttachmentPointNames) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    // The slot's attachment point "bumper_front" names the model entry, whose
    // part is the front bumper; the renderer draws its panel.
    EXPECT_EQ(rig.GetCarSlotMeshPart(kFrontBumperSlot), rig.GetPart(kBumperFrontPanel));
    EXPECT_EQ(rig.GetCarSlotMeshPart(kHoodSlot), rig.GetPart(kHoodPanel));
    ASSERT_NE(rig.GetCarSlotModelEntry(kRearBumperSlot), nullptr);
    EXPECT_STREQ(rig.GetCarSlotModelEntry(kRearBumperSlot)->name, "BUMPER_REAR");
    Matrix4 m;
    EXPECT_EQ(rig.GetCarSlotMatrix(kFrontBumperSlot, &m), kBumperFront);
    // Fixed on the car at rest: the rest-to-now delta is the root's.
    EXPECT_NEAR(m.m[3][1], AttachSystemInPhysics::kRootOffsetY, 1e-5f);
    EXPECT_NEAR(m.m[3][2], 0.0f, 1e-5f);
    Matrix4 t = Matrix4Identity();
    EXPECT_TRUE(rig.TransformByCarSlot(kFrontBumperSlot, &t));
    EXPECT_NEAR(t.m[3][2], kCarHalf.z + 0.05f, 1e-5f); // the bind matrix
    // A slot without a model entry, and slots outside the map, have no part.
    for (int slot : {5, -1, 150, 161, 100000}) {
        SCOPED_TRACE(slot);
        Matrix4 untouched = Translation(1, 2, 3);
        EXPECT_EQ(rig.GetCarSlotMeshPart(slot), nullptr);
        EXPECT_EQ(rig.GetCarSlotMatrix(slot, &untouched), -1);
        EXPECT_FALSE(rig.TransformByCarSlot(slot, &untouched));
        EXPECT_FALSE(rig.IsCarSlotDetached(slot));
        EXPECT_EQ(untouched.m[3][2], 3.0f);
    }
    EXPECT_EQ(rig.Definition().carSlotMap[5], -1); // resolved once
    EXPECT_EQ(rig.Definition().carSlotMap[6], -2); // not asked yet
}

TEST_F(Models, EveryTreePartWithAnEntryGetsAModelThatFollowsIt) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    // Three entries name tree parts; the plate's model waits for its mount.
    ASSERT_EQ(car.requested.size(), 3u);
    EXPECT_EQ(car.requested[0].words[0], HashString32("BUMPER_FRONT"));
    EXPECT_EQ(car.requested[0].words[1], 0xB0Fu);
    AttachPart& bumper = *rig.GetPart(kBumperFront);
    ASSERT_NE(bumper.model, nullptr);
    EXPECT_EQ(bumper.model->GetOwner(), static_cast<ISimable*>(&car));
    EXPECT_FALSE(bumper.model->GetRigidBody()->IsActive());
    EXPECT_TRUE(rig.GetPart(kPlate)->flags & AttachPart::kModelFailed);
    EXPECT_EQ(rig.GetPart(kCarPanel)->model, nullptr); // mesh parts have none
    // Detaching places the model where the part is and hands it the part's motion.
    car.Update(Translation(0, 0, 0.5f));
    rig.DetachPart(&bumper);
    EXPECT_TRUE(rig.IsCarSlotDetached(kFrontBumperSlot));
    const Vector3 at = bumper.model->GetRigidBody()->GetPosition();
    EXPECT_NEAR(at.z, 0.5f, 1e-4f); // the model's origin is the car's rest origin
    EXPECT_TRUE(bumper.model->GetRigidBody()->IsDynamic());
    ASSERT_EQ(car.hidden.size(), 1u);
    EXPECT_EQ(car.hidden[0], AttachSystemInPhysics::NameKey("BUMPER_FRONT"));
    // A reset brings the slot back and puts the models to rest.
    rig.Reset();
    EXPECT_FALSE(rig.IsCarSlotDetached(kFrontBumperSlot));
    EXPECT_FALSE(bumper.model->GetRigidBody()->IsActive());
    EXPECT_FALSE(bumper.model->GetRigidBody()->IsDynamic());
    EXPECT_NE(std::find(car.shown.begin(), car.shown.end(), AttachSystemInPhysics::NameKey("BUMPER_FRONT")),
              car.shown.end());
}

TEST_F(Models, APartTheConfigurationHasFittedGetsNoModelAndCannotFallOff) {
    class FittedCar : public RigCar {
    public:
        const FEBlueprint* GetBlueprint() const override { return &blueprint; }
        FEBlueprint blueprint;
    } car;
    slots.fittedSlot = kFrontBumperSlot;
    RigBuilder b = SmallCar();
    b.Part(kBumperFront).fitted = true;
    b.Part(kBumperRear).fitted = true; // its slot holds nothing: it gets its own model
    AttachSystemInPhysics& rig = car.Rig(b);
    car.Update(Translation(0, 0, 0));
    AttachPart& front = *rig.GetPart(kBumperFront);
    EXPECT_EQ(front.model, nullptr);
    EXPECT_TRUE(front.flags & AttachPart::kModelFailed);
    EXPECT_NE(rig.GetPart(kBumperRear)->model, nullptr);
    rig.DetachPart(&front);
    EXPECT_FALSE(front.flags & AttachPart::kDetached);
}

TEST_F(Models, AMountIsAttachedOnceAndFollowsTheDentedPanel) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    const Matrix4 frame = Translation(0, -0.3f, -kCarHalf.z - 0.12f);
    EXPECT_EQ(rig.AttachMount(0xBAD, &frame), 0); // no such mount
    EXPECT_EQ(rig.AttachMount(kPlateMountKey, &frame), 1);
    AttachPart& plate = *rig.GetPart(kPlate);
    EXPECT_TRUE(plate.flags & AttachPart::kMountAttached);
    EXPECT_FLOAT_EQ(plate.bind.m[3][2], frame.m[3][2]);
    EXPECT_EQ(rig.Definition().anchors.Size(), 2);
    // Attached twice: the first placement stays.
    const Matrix4 other = Translation(5, 5, 5);
    EXPECT_EQ(rig.AttachMount(kPlateMountKey, &other), 0);
    EXPECT_FLOAT_EQ(plate.bind.m[3][2], frame.m[3][2]);
    EXPECT_EQ(rig.Definition().anchors.Size(), 2);
    // Now its model can be made (the mount names its entry and slot).
    car.Update(Translation(0, 0, 0));
    ASSERT_NE(plate.model, nullptr);
    EXPECT_EQ(car.requested.back().words[0], HashString32("LICENSE_PLATE"));
    Matrix4 m;
    ASSERT_TRUE(rig.GetMountMatrix(kPlateMountKey, &m));
    EXPECT_NEAR(m.m[3][2], frame.m[3][2], 0.02f);
    EXPECT_TRUE(Orthonormal(m));
    // The panel under the mount is dented: the mount follows, orthonormal.
    AttachPart& panel = *rig.GetPart(kBumperRearPanel);
    for (int i = 0; i < panel.mesh->pointCount; ++i)
        panel.mesh->points[i].position.z += 0.05f + 0.02f * float(i % 3);
    ASSERT_TRUE(rig.GetMountMatrix(kPlateMountKey, &m));
    EXPECT_GT(m.m[3][2], frame.m[3][2] + 0.04f);
    EXPECT_TRUE(Orthonormal(m));
    Matrix4 anchor = Matrix4Identity();
    rig.GetAnchorMatrix(0, &anchor); // the anchors lie on the body's mesh list
    EXPECT_TRUE(Orthonormal(anchor));
    // Cleared, it can be attached again.
    rig.ClearMounts();
    EXPECT_FALSE(plate.flags & AttachPart::kMountAttached);
    EXPECT_EQ(rig.Definition().anchors.Size(), 0);
    EXPECT_FALSE(rig.GetMountMatrix(kPlateMountKey, &m));
    EXPECT_EQ(rig.AttachMount(kPlateMountKey, &other), 1);
    EXPECT_FLOAT_EQ(plate.bind.m[3][2], 5.0f);
}

} // namespace
