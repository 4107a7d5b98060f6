// Parts and joints: hits, breaks, linked joints, weakening, detaching and the
// changed-part list.
#include "physics/damage/RigMath.h"
#include "physics/damage/tests/RigTestCar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace DamageTest;
using namespace Rig;

using RigJoints = RigTest;

// A root with `parts` parts, part i (from 1) hanging on joints[i] joints
// (hinges at its ends) from the part `parents[i]` names; a model entry for
// every part named in `modelled`.
RigBuilder Chain(int parts, std::vector<int> jointsPer, std::vector<int> parents = {},
                 std::vector<int> modelled = {}) {
    RigBuilder b;
    PartSpec root;
    root.name = "ROOT";
    b.AddPart(root);
    for (int i = 1; i <= parts; ++i) {
        PartSpec p;
        p.name = "PART" + std::to_string(i);
        p.parent = parents.empty() ? 0 : parents[size_t(i - 1)];
        const Vector3 at{float(i) * 2.0f, 0, 0};
        p.bind = Translation(at.x, at.y, at.z);
        p.hasMesh = true;
        p.mesh = FaceMesh(at, {0.5f, 0, 0}, {0, 0, 0.5f}, 2, 2);
        b.AddPart(p);
        for (int j = 0; j < jointsPer[size_t(i - 1)]; ++j) {
            JointSpec joint;
            joint.parent = p.parent;
            joint.child = i;
            joint.frame = Translation(at.x + (j == 0 ? -0.5f : 0.5f), 0, 0);
            SetAllFixed(joint);
            for (int s = 1; s < 3; ++s)
                for (int a = 0; a < 6; ++a)
                    joint.limits[s][a] = FreeLimit(-0.5f, 0.5f, -1.0f, 1.0f);
            joint.translationPoint = uint8_t(j == 0 ? 0 : 3);
            joint.threshold1 = 20.0f;
            joint.threshold2 = 60.0f;
            joint.breakThreshold = 150.0f;
            b.AddJoint(joint);
        }
    }
    for (int m : modelled)
        b.AddModelEntry("PART" + std::to_string(m), "PART" + std::to_string(m), 0x100u + uint32_t(m));
    return b;
}

TEST_F(RigJoints, ImpactsBelowTheNextThresholdDoNotAccumulate) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(Chain(1, {1}));
    AttachJoint& j = *rig.GetJoint(0);
    EXPECT_EQ(rig.Hit(j, 1, 19.9f), 0u);
    EXPECT_EQ(rig.Hit(j, 2, 19.9f), 0u);
    EXPECT_EQ(j.damage, 0.0f);
    EXPECT_EQ(j.state, 0);
    EXPECT_TRUE(j.flags & AttachJoint::kHolding);
    // Reaching a threshold sets the damage to it; the same impact again is
    // not counted twice, and a small one above it changes nothing.
    EXPECT_EQ(rig.Hit(j, 3, 25.0f), 0x01u);
    EXPECT_EQ(j.state, 1);
    EXPECT_EQ(j.damage, 20.0f);
    EXPECT_EQ(rig.Hit(j, 3, 100.0f), 0u);
    EXPECT_EQ(rig.Hit(j, 4, 30.0f), 0x01u); // 50: still below state 2
    EXPECT_EQ(j.damage, 20.0f);
    // A part whose joint's new state is not fixed works loose.
    EXPECT_TRUE(rig.GetPart(1)->flags & AttachPart::kLoose);
    // Past the break threshold: broken, let go, damage at the threshold.
    EXPECT_EQ(rig.Hit(j, 5, 200.0f), 0x05u);
    EXPECT_TRUE(j.flags & AttachJoint::kBroken);
    EXPECT_EQ(j.state, 2);
    EXPECT_EQ(j.damage, 150.0f);
    EXPECT_EQ(rig.Hit(j, 6, 500.0f), 0u); // broken joints take nothing
}

TEST_F(RigJoints, ABreakTakesItsLinkedJointsAndChecksTheirParts) {
    RigCar car;
    RigBuilder b = Chain(3, {1, 1, 1}, {}, {2, 3});
    b.Joint(0).linked[0] = 1;
    b.Joint(0).linked[1] = 2;
    AttachSystemInPhysics& rig = car.Rig(b);
    car.Update(Translation(0, 0, 0)); // makes the part models
    rig.Hit(*rig.GetJoint(0), 1, 150.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rig.GetJoint(i)->flags & AttachJoint::kBroken) << i;
    // Parts 2 and 3 have models and fall off; part 1 has none and stays on.
    rig.CheckPartJoints(*rig.GetPart(1));
    EXPECT_TRUE(rig.GetPart(2)->flags & AttachPart::kDetached);
    EXPECT_TRUE(rig.GetPart(3)->flags & AttachPart::kDetached);
    EXPECT_FALSE(rig.GetPart(1)->flags & AttachPart::kDetached);
}

TEST_F(RigJoints, HalfTheJointsGoneWeakenTheRest) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(Chain(1, {2}));
    AttachPart& part = *rig.GetPart(1);
    rig.Break(*part.joints[0], true);
    rig.CheckPartJoints(part);
    AttachJoint& other = *part.joints[1];
    EXPECT_TRUE(other.flags & AttachJoint::kWeakened);
    EXPECT_FALSE(part.joints[0]->flags & AttachJoint::kWeakened);
    // 15 alone stays below the first threshold; doubled it reaches it.
    EXPECT_EQ(rig.Hit(other, 1, 15.0f), 0x01u);
    EXPECT_EQ(other.state, 1);
    // With one of two joints gone the part's level is 3 x min(1/2, 0.35).
    rig.UpdatePartDamage(part);
    EXPECT_FLOAT_EQ(part.damage.level, 1.05f);
}

TEST_F(RigJoints, APartWithNoHoldLeftDetachesWithItsSubtreeUnlessItHasNoModel) {
    for (bool models : {true, false}) {
        SCOPED_TRACE(models);
        RigCar car;
        car.makeModels = models;
        // Part 2 hangs on part 1.
        AttachSystemInPhysics& rig = car.Rig(Chain(2, {1, 1}, {0, 1}, {1, 2}));
        car.Update(Translation(0, 0, 0));
        car.Update(Translation(0, 0, 0));
        AttachPart& part = *rig.GetPart(1);
        rig.Hit(*part.joints[0], 1, 400.0f);
        rig.CheckPartJoints(part);
        EXPECT_EQ((part.flags & AttachPart::kDetached) != 0, models);
        EXPECT_EQ((rig.GetPart(2)->flags & AttachPart::kDetached) != 0, models);
        EXPECT_TRUE(rig.HasPartsChanged() == models);
        if (models) {
            EXPECT_TRUE(part.damage.flags & AttachPart::kDamageDetached);
            ASSERT_NE(part.model, nullptr);
            EXPECT_TRUE(part.model->GetRigidBody()->IsDynamic());
            EXPECT_TRUE(part.model->GetRigidBody()->IsActive());
            const Vector3 spin = part.model->GetRigidBody()->GetAngularVelocity();
            for (float w : {spin.x, spin.y, spin.z}) {
                EXPECT_GE(w, -2.5f);
                EXPECT_LT(w, 7.5f);
            }
        } else {
            // It cannot fall off: it stays where it is, fixed.
            EXPECT_FALSE(part.flags & AttachPart::kLoose);
            EXPECT_TRUE(part.flags & AttachPart::kMadeFixed);
        }
    }
}

TEST_F(RigJoints, TheChangedPartListHoldsThirtyOneAndFlagsTheRest) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(Chain(33, std::vector<int>(33, 0)));
    for (int i = 1; i <= 33; ++i)
        rig.AddChangedPart(*rig.GetPart(i), 0x04);
    rig.AddChangedPart(*rig.GetPart(1), 0x01); // listed already: only the bits
    EXPECT_EQ(rig.ChangedPartCount(), kMaxChangedParts);
    EXPECT_EQ(rig.ChangedParts()[30], 31);
    EXPECT_EQ(rig.GetPart(1)->damage.flags, 0x05);
    EXPECT_EQ(rig.GetPart(1)->damage.flagsAtImpact, 0x00);
    EXPECT_EQ(rig.GetPart(32)->damage.flags, 0x04); // not listed, still flagged
    EXPECT_EQ(rig.GetPart(33)->damage.flags, 0x04);
}

TEST_F(RigJoints, StateSourcesAreFollowedAndALoosePartIsHeldByItsJoint) {
    RigCar car;
    RigBuilder b = Chain(2, {1, 1});
    b.Joint(1).stateSource = 0;
    AttachSystemInPhysics& rig = car.Rig(b);
    car.Update(Translation(0, 0, 0));
    rig.Hit(*rig.GetJoint(0), 1, 70.0f); // state 2
    car.Update(Translation(0, 0, 0));
    EXPECT_EQ(rig.GetJoint(1)->state, 2);
    EXPECT_TRUE(rig.GetPart(2)->flags & AttachPart::kLoose);
    // Pulled far off, a loose part's translation point is brought back to
    // within its hard limit of the joint.
    AttachPart& part = *rig.GetPart(1);
    part.mesh->points[0].position = part.mesh->points[0].previous = Vector3{1.5f - 3.0f, 0, 0};
    car.Update(Translation(0, 0, 0));
    const AttachJoint& j = *rig.GetJoint(0);
    const Vector3 local = TransformPoint(part.mesh->points[0].position, j.inverseFrame);
    EXPECT_LE(std::fabs(local.x - j.restTranslation.x), 1.0f + 1e-4f);
}

} // namespace
