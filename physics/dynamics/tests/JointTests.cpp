/*
 * Exercises the bookkeeping of joints and their angular limits without running a solver. The tests
 * create joints through the static functions of Joint, look them up again by id and read their
 * levers and constraints. Those joints outlive a single test's calls, so the fixture clears them
 * after each test.
 */
#include "physics/dynamics/Joint.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/dynamics/tests/support/StillEntity.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Dynamics::Articulation::Constraint;
using Dynamics::Articulation::Joint;

// A body as the solvers see it; only its identity matters here.
class Entity : public UCOM::Object, public Dynamics::Test::StillEntity {
public:
    // The Object base is constructed first, so the pointer handed to StillEntity already refers to
    // a finished Object.
    Entity() : UCOM::Object(1), Dynamics::Test::StillEntity(this) {}
};

class JointTest : public ::testing::Test {
protected:
    // Runs before the fixture's entities are destroyed, so no joint is left pointing at a dead
    // one.
    void TearDown() override { Joint::DestroyAll(); }
    Entity a, b, c;
};

TEST_F(JointTest, AnEntityBelongsToOneJointAndQueriesAreSymmetric) {
    const uint32_t ab = Joint::Create(&a, Vector3{1, 0, 0}, &b, Vector3{0, 0, -1}, Joint::kFixedB);
    ASSERT_NE(ab, 0u);
    Joint* joint = Joint::Find(ab);
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->GetLeverA().entity, &a);
    EXPECT_EQ(joint->GetLeverA().anchor.x, 1.0f);
    EXPECT_EQ(joint->GetLeverA().fixed, 0);
    EXPECT_EQ(joint->GetLeverB().fixed, 1);
    EXPECT_TRUE(Joint::AreJointed(&a, &b));
    EXPECT_TRUE(Joint::AreJointed(&b, &a));
    EXPECT_FALSE(Joint::AreJointed(&a, &c));
    EXPECT_TRUE(Joint::IsBodyJointed(&b));
    EXPECT_FALSE(Joint::IsBodyJointed(&c));

    // Joining b to c destroys b's old joint (and its limits) first.
    Joint::AddConstraint(ab, &a, Matrix4Identity(), 30.0f, 30.0f, Vector3{0, 0, 2}, 0);
    // b is on the B side again, but this time the flag fixes c's side, which the lever check below
    // reads back.
    const uint32_t bc = Joint::Create(&c, Vector3{}, &b, Vector3{}, Joint::kFixedA);
    EXPECT_NE(bc, ab);
    EXPECT_EQ(Joint::Find(ab), nullptr);
    EXPECT_FALSE(Joint::IsBodyJointed(&a));
    EXPECT_TRUE(Joint::AreJointed(&b, &c));
    EXPECT_EQ(Joint::Find(bc)->GetLeverA().fixed, 1);
    EXPECT_EQ(Joint::Count(), 1u);

    // The joint goes as a whole, so c is free as well although only b was named.
    Joint::DetachAll(&b);
    EXPECT_EQ(Joint::Count(), 0u);
    EXPECT_FALSE(Joint::IsBodyJointed(&c));

    // A joint needs both bodies.
    EXPECT_EQ(Joint::Create(nullptr, Vector3{}, &b, Vector3{}, 0), 0u);
    EXPECT_EQ(Joint::Count(), 0u);
}

TEST_F(JointTest, LimitsTakeTheirBaseLeverAndPlanesFromTheirAngles) {
    const uint32_t id = Joint::Create(&a, Vector3{}, &b, Vector3{}, 0);
    const Vector3 axis{0.0f, 0.0f, 2.0f};
    Joint::AddConstraint(id, &b, Matrix4Identity(), 30.0f, 60.0f, axis, 2);
    Joint::AddConstraint(id, &a, Matrix4Identity(), 90.0f, 0.0f, axis, 0);
    // c belongs to neither side, and the limit is still added with b as its base, as the check on
    // constraint 2 shows.
    Joint::AddConstraint(id, &c, Matrix4Identity(), 10.0f, 10.0f, axis, 1);      // not a side: lever B
    Joint::AddConstraint(id + 4000, &a, Matrix4Identity(), 1.0f, 1.0f, axis, 0); // no such joint
    const Joint* joint = Joint::Find(id);
    // Four calls were made and the one with the unknown id added nothing.
    ASSERT_EQ(joint->GetConstraintCount(), 3u);

    const Constraint* first = joint->GetConstraint(0);
    EXPECT_EQ(first->base->entity, &b);
    EXPECT_EQ(first->other->entity, &a);
    // Angles go in as degrees and are kept as fractions of a turn: 30 becomes about 0.083 and 60
    // about 0.167.
    EXPECT_FLOAT_EQ(first->upper, 30.0f / 360.0f);
    EXPECT_FLOAT_EQ(first->lower, 60.0f / 360.0f);
    EXPECT_EQ(first->type, 2);
    EXPECT_EQ(first->enabled, 1);
    // The axis has length 2, so at 30 degrees the upper point has x = 2 * 0.5 = 1, while the
    // normal, about (-0.866, 0.5) in x and z, keeps unit length. The lower limit leans to the
    // other side: at 60 degrees its point has x of about -1.732 and z = 1.
    EXPECT_NEAR(first->upperNormal.x, -std::cos(kPi / 6), 1e-6);
    EXPECT_NEAR(first->upperNormal.z, std::sin(kPi / 6), 1e-6);
    EXPECT_NEAR(first->upperPoint.x, 2.0f * std::sin(kPi / 6), 1e-6);
    EXPECT_NEAR(first->lowerNormal.x, std::cos(kPi / 3), 1e-6);
    EXPECT_NEAR(first->lowerPoint.x, -2.0f * std::sin(kPi / 3), 1e-6);
    EXPECT_NEAR(first->lowerPoint.z, 2.0f * std::cos(kPi / 3), 1e-6);
    EXPECT_FLOAT_EQ(first->reference.w, 1.0f);

    EXPECT_EQ(joint->GetConstraint(1)->base->entity, &a);
    EXPECT_EQ(joint->GetConstraint(2)->base->entity, &b);
    // An index one past the last constraint gives null.
    EXPECT_EQ(joint->GetConstraint(3), nullptr);
}

} // namespace
