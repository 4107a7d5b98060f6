// The reduced damage rig: its overall level from the car's collisions.
#include "physics/damage/AttachSystemSD.h"
#include "physics/damage/DamageModels.h"
#include "physics/damage/tests/RigTestCar.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace DamageTest;

class ReducedRig : public RigTest {
protected:
    void SetUp() override {
        RigTest::SetUp();
        detail.detail = 0;
        rig.reset(Physics::CreateAttachmentSystem(&car));
        sd = dynamic_cast<AttachSystemInPhysicsSD*>(rig.get());
        ASSERT_NE(sd, nullptr);
    }
    void TearDown() override { rig.reset(); }
    Sim::Collision::Info Hit(const Vector3& normal, float speed, HSIMABLE other = nullptr) {
        Sim::Collision::Info info =
            Report(Sim::Collision::Info::kWorldObject, normal, Vector3{0, 0, speed}, Vector3{0, 0, speed},
                   Vector3{0, 0, 0}, Vector3{0, 0, 2}, car.Handle(), other);
        return info;
    }
    RigCar car;
    std::unique_ptr<IAttachmentSystem> rig;
    AttachSystemInPhysicsSD* sd = nullptr;
};

TEST_F(ReducedRig, AFrontHitRaisesTheLevelByItsSpeedAndTerms) {
    Heard overall(Hermes::Ports::kOverallDamage, Hermes::Kinds::kMNotifyCarDamage);
    // Head-on at 20 m/s: the front term 3 x 20 x 0.053687673 / 3.
    sd->OnCollision(Hit({0, 0, -1}, 20.0f));
    EXPECT_FLOAT_EQ(sd->GetDamageLevel(), 20.0f * 0.053687673f);
    Pump();
    ASSERT_EQ(overall.messages.size(), 1u);
    const MNotifyCarDamage m = overall.At<MNotifyCarDamage>(0);
    EXPECT_EQ(m.body.vehicle, ISimable::HandleValue(car.Handle()));
    EXPECT_EQ(m.body.count, 1);
    EXPECT_EQ(m.body.parts[0], 7);
    EXPECT_EQ(m.body.sideFlags, 1 | 4);
    // A smaller impact leaves the level and posts nothing; a world triangle
    // never counts.
    sd->OnCollision(Hit({0, 0, -1}, 10.0f));
    Sim::Collision::Info triangle = Hit({0, 0, -1}, 60.0f);
    triangle.flags = uint32_t(Sim::Collision::Info::kWorldTriangle);
    sd->OnCollision(triangle);
    Pump();
    EXPECT_EQ(overall.messages.size(), 1u);
    EXPECT_FLOAT_EQ(sd->GetDamageLevel(), 20.0f * 0.053687673f);
    // A rear-right hit uses the rear and side terms.
    sd->ClearDamageLevel();
    sd->OnCollision(Hit({0.6f, 0, 0.8f}, 20.0f));
    EXPECT_FLOAT_EQ(sd->GetDamageLevel(), (0.8f * 2.0f + 0.6f * 1.0f) * 20.0f * 0.053687673f / 3.0f);
    sd->SetCollisionsIgnored(true);
    sd->OnCollision(Hit({0, 0, -1}, 60.0f));
    EXPECT_LT(sd->GetDamageLevel(), 1.0f);
}

TEST_F(ReducedRig, ALighterPartyCountsByTheMassRatioAndTheRoofWrecksAtOnce) {
    PhysicsTest::Owner prop("free", 2);
    PhysicsTest::BodySpec spec;
    spec.mass = 600.0f;
    spec.half = Vector3{0.5f, 0.5f, 0.5f};
    PhysicsTest::LoadBody(prop, spec);
    sd->OnCollision(Hit({0, 0, -1}, 20.0f, prop.GetInstanceHandle()));
    EXPECT_FLOAT_EQ(sd->GetDamageLevel(), 10.0f * 0.053687673f) << "half the car's mass: half the speed";
    auto* damage = dynamic_cast<DamageVehicle*>(car.LoadBehavior(
        BEHAVIOR_MECHANIC_DAMAGE, UCrc32("DamageVehicle"), Sim::Param(UCrc32("DamageParams"), &car)));
    ASSERT_NE(damage, nullptr);
    Matrix4 roof = Matrix4Identity();
    roof.m[1][1] = -1.0f;
    roof.m[2][2] = -1.0f;
    car.GetRigidBody()->SetOrientation(roof);
    sd->OnCollision(Hit({0, 1, 0}, 0.1f));
    EXPECT_EQ(sd->GetDamageLevel(), 3.0f);
    uint32_t zones = 0;
    damage->GetZoneLevels(zones);
    EXPECT_EQ(zones, 06666666666u);
    // The reset repairs both.
    static_cast<IDamageReset*>(sd)->ResetDamage();
    damage->GetZoneLevels(zones);
    EXPECT_EQ(sd->GetDamageLevel(), 0.0f);
    EXPECT_EQ(zones, 0u);
}

// Contacts at or below the settings' impact threshold leave the level and
// post nothing; a hit hard enough for more than a wreck stops at level 3.
TEST_F(ReducedRig, TheThresholdIgnoresScrapesAndTheLevelStopsAtWrecked) {
    rig.reset();
    DamageTuningSpec tuning;
    tuning.impactThreshold = 5.0f;
    UseDamageTuning(tuning);
    rig.reset(Physics::CreateAttachmentSystem(&car));
    sd = dynamic_cast<AttachSystemInPhysicsSD*>(rig.get());
    ASSERT_NE(sd, nullptr);
    Heard overall(Hermes::Ports::kOverallDamage, Hermes::Kinds::kMNotifyCarDamage);
    sd->OnCollision(Hit({0, 0, -1}, 5.0f));
    Pump();
    EXPECT_EQ(sd->GetDamageLevel(), 0.0f);
    EXPECT_TRUE(overall.messages.empty());
    // A report between two other objects is not the car's.
    Sim::Collision::Info others = Hit({0, 0, -1}, 40.0f);
    others.firstOwner = others.secondOwner = 0;
    sd->OnCollision(others);
    EXPECT_EQ(sd->GetDamageLevel(), 0.0f);
    sd->OnCollision(Hit({0, 0, -1}, 5.5f));
    EXPECT_FLOAT_EQ(sd->GetDamageLevel(), 5.5f * 0.053687673f);
    // Head-on at 80 m/s: 3 x 80 x 0.053687673 / 3 would be 4.3.
    sd->OnCollision(Hit({0, 0, -1}, 80.0f));
    EXPECT_EQ(sd->GetDamageLevel(), 3.0f);
    Pump();
    EXPECT_EQ(overall.messages.size(), 2u);
}

} // namespace
