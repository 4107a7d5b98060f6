// Joints enforced at the end of the rigid-body pass: anchors brought
// together, the anchor's velocity removed, heading limits, and a pendulum.
#include "physics/dynamics/Joint.h"
#include "physics/tests/support/PhysicsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace PhysicsTest;
using Dynamics::Articulation::Joint;

constexpr float kPi = 3.14159265f;

Dynamics::IEntity* EntityOf(RigidBody* body) {
    return static_cast<Dynamics::IEntity*>(body);
}

Vector3 WorldAnchor(const RigidBody& body, const Vector3& anchor) {
    Vector3 p = anchor;
    body.ConvertLocalToWorld(p, true);
    return p;
}

class Joints : public ::testing::Test {
protected:
    // A hanging 100 kg box (0.2 m) and, far off, a still post whose anchor
    // lever reaches to `hinge`.
    void Load(float gravity) {
        Specs specs;
        specs.gravity = gravity;
        world.vault.AddSpecs("body", specs);
        ASSERT_TRUE(world.vault.Load());
    }
    RigidBody* Box(Owner& owner, const Vector3& position, const Matrix4& orientation = Matrix4Identity(),
                   const Vector3& velocity = Vector3{}) {
        BodySpec spec;
        spec.position = position;
        spec.orientation = orientation;
        spec.velocity = velocity;
        spec.half = Vector3{0.1f, 0.1f, 0.1f};
        return LoadBody(owner, spec);
    }
    RigidBody* Post(Owner& owner) {
        BodySpec spec;
        spec.position = kPost;
        spec.half = Vector3{0.1f, 0.1f, 0.1f};
        RigidBody* post = LoadBody(owner, spec);
        if (post != nullptr) post->SetKinematic();
        return post;
    }

    const Vector3 kHinge{0, 10, 0};
    const Vector3 kPost{20, 10, 0};
    const Vector3 kPostLever{-20, 0, 0};
    const Vector3 kBoxLever{0, 1, 0}; // 1 m above the box's centre
    World world;
};

TEST_F(Joints, AnAnchorLandsOnAFixedAnchorAndStopsThere) {
    Load(0.0f);
    Owner boxOwner("body", 2), postOwner("body", 2);
    RigidBody* box = Box(boxOwner, Vector3{3, 7, 1}, AxisRotation(Vector3{1, 0, 1}, 0.1f), Vector3{1, 2, 3});
    RigidBody* post = Post(postOwner);
    ASSERT_TRUE(box && post);
    Joint::Create(EntityOf(box), kBoxLever, EntityOf(post), kPostLever, Joint::kFixedB);
    box->Resolve(Vector3{}, Vector3{20, 5, -10}); // a spin as well
    for (int step = 0; step < 3; ++step) {
        world.Step();
        const Vector3 at = WorldAnchor(*box, kBoxLever);
        EXPECT_NEAR(at.x, kHinge.x, 1e-4f);
        EXPECT_NEAR(at.y, kHinge.y, 1e-4f);
        EXPECT_NEAR(at.z, kHinge.z, 1e-4f);
        Vector3 v;
        box->GetPointVelocity(at, v);
        EXPECT_LT(Vector3Length(v), 1e-3f) << step;
        // The fixed side never moves.
        EXPECT_EQ(post->GetPosition().x, kPost.x);
    }
}

// The anchor points exactly away from the hinge: the body is turned half
// way round about an axis across it, not left with a broken orientation.
TEST_F(Joints, AnAnchorPointingExactlyAwayIsTurnedHalfWayRound) {
    Load(0.0f);
    Owner boxOwner("body", 2), postOwner("body", 2);
    RigidBody* box = Box(boxOwner, Vector3{0, 11, 0});
    RigidBody* post = Post(postOwner);
    ASSERT_TRUE(box && post);
    Joint::Create(EntityOf(box), kBoxLever, EntityOf(post), kPostLever, Joint::kFixedB);
    world.Step();
    const Quaternion& q = box->GetOrientation();
    EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    EXPECT_NEAR(box->GetUpVector().y, -1.0f, 1e-5f);
    const Vector3 at = WorldAnchor(*box, kBoxLever);
    EXPECT_NEAR(at.x, kHinge.x, 1e-5f);
    EXPECT_NEAR(at.y, kHinge.y, 1e-5f);
    EXPECT_NEAR(box->GetPosition().y, 11.0f, 1e-5f);
}

TEST_F(Joints, AJointWithBothSidesFixedIsNeverSolved) {
    Load(0.0f);
    Owner boxOwner("body", 2), postOwner("body", 2);
    RigidBody* box = Box(boxOwner, Vector3{3, 7, 1}, Matrix4Identity(), Vector3{1, 0, 0});
    RigidBody* post = Post(postOwner);
    ASSERT_TRUE(box && post);
    Joint::Create(EntityOf(box), kBoxLever, EntityOf(post), kPostLever, Joint::kFixedA | Joint::kFixedB);
    world.Steps(2);
    EXPECT_NEAR(box->GetPosition().x, 3.0f + 2.0f / 60.0f, 1e-5f);
    EXPECT_EQ(box->GetPosition().y, 7.0f);
    EXPECT_EQ(box->GetLinearVelocity().x, 1.0f);
}

// The heading of the box's forward axis, seen from the still post, stays
// within 30 degrees either way of a type-0 limit; inside them it turns
// freely.
TEST_F(Joints, AHeadingLimitStopsTheTurnAtThirtyDegrees) {
    Load(0.0f);
    Owner boxOwner("body", 2), postOwner("body", 2);
    RigidBody* box = Box(boxOwner, Vector3{0, 9, 0});
    RigidBody* post = Post(postOwner);
    ASSERT_TRUE(box && post);
    const uint32_t id = Joint::Create(EntityOf(box), kBoxLever, EntityOf(post), kPostLever, Joint::kFixedB);
    Joint::AddConstraint(id, EntityOf(post), Matrix4Identity(), 30.0f, 30.0f, Vector3{0, 0, 1}, 0);
    auto heading = [&] {
        const Vector3 f = box->GetForwardVector();
        return std::atan2(f.x, f.z) * 180.0f / kPi;
    };
    for (const float spin : {1.0f, -1.0f}) {
        box->SetAngularVelocity(Vector3{0, spin, 0});
        box->SetLinearVelocity(Vector3{});
        float widest = 0.0f;
        const float from = heading();
        world.Steps(10); // 0.17 rad: still inside
        EXPECT_NEAR(heading() - from, spin * 10.0f / 60.0f * 180.0f / kPi, 0.05f);
        EXPECT_NEAR(box->GetAngularVelocity().y, spin, 1e-3f);
        for (int step = 0; step < 120; ++step) {
            world.Step();
            widest = std::max(widest, std::fabs(heading()));
        }
        EXPECT_NEAR(widest, 30.0f, 0.05f);
        EXPECT_NEAR(heading(), 30.0f * spin, 0.05f);
        EXPECT_NEAR(box->GetAngularVelocity().y, 0.0f, 1e-4f); // the spin past the limit is gone
    }
}

// A box hung 1 m below a fixed hinge and let go at 30 degrees: the anchor
// holds, the swing never grows, and the joint's impulses use the inertia
// about the anchor, so it swings about sqrt(2) slower than a rigid
// pendulum would.
TEST_F(Joints, APendulumSwingsSlowerThanARigidOneAndNeverWider) {
    Load(-9.81f);
    Owner boxOwner("body", 2), postOwner("body", 2);
    const float start = 30.0f * kPi / 180.0f;
    const Vector3 at{std::sin(start), 10.0f - std::cos(start), 0.0f};
    RigidBody* box = Box(boxOwner, at, AxisRotation(Vector3{0, 0, 1}, 30.0f / 360.0f));
    RigidBody* post = Post(postOwner);
    ASSERT_TRUE(box && post);
    Joint::Create(EntityOf(box), kBoxLever, EntityOf(post), kPostLever, Joint::kFixedB);

    std::vector<float> amplitudes; // the widest angle of each half swing
    std::vector<int> turns;        // the steps where the swing turns back
    float previous = start, widest = 0.0f;
    int direction = -1;
    for (int step = 1; step <= 60 * 12; ++step) {
        world.Step();
        const Vector3 p = box->GetPosition();
        ASSERT_TRUE(std::isfinite(p.x));
        const float angle = std::atan2(p.x, 10.0f - p.y);
        widest = std::max(widest, std::fabs(angle));
        // The first passes only enter gravity.
        if (step > 10 && (angle - previous) * direction < 0.0f) {
            amplitudes.push_back(widest);
            turns.push_back(step);
            widest = 0.0f;
            direction = -direction;
        }
        previous = angle;
        const Vector3 anchor = WorldAnchor(*box, kBoxLever);
        ASSERT_NEAR(anchor.y, kHinge.y, 1e-4f);
    }
    ASSERT_GE(turns.size(), 4u);
    for (size_t i = 1; i < amplitudes.size(); ++i)
        EXPECT_LE(amplitudes[i], amplitudes[i - 1] + 1e-4f) << i;
    EXPECT_LE(amplitudes.back(), start);

    // The period from the turning points against the rigid pendulum's
    // (box inertia about its centre plus m l^2; amplitude 30 degrees).
    const float measured = float(turns.back() - turns.front()) / float(turns.size() - 1) * 2.0f / 60.0f;
    const float inertia = (0.2f * 0.2f + 0.2f * 0.2f) / 12.0f + 1.0f;
    const float rigid = 2.0f * kPi * std::sqrt(inertia / 9.81f) * 1.017f;
    EXPECT_NEAR(measured / rigid, std::sqrt(2.0f), 0.03f) << measured << " s against " << rigid << " s";
}

} // namespace
