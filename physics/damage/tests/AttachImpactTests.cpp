// Impacts and damage zones: classification, dents and crushes, joint hits,
// zone impacts and levels, lights and glass, and bad reports.
#include "attrib/Key.h"
#include "physics/PhysicsServices.h"
#include "physics/damage/RigMath.h"
#include "physics/damage/tests/RigTestCar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace DamageTest;
using namespace Rig;
using Info = Sim::Collision::Info;
using PhysicsTest::AxisRotation;

using Impacts = RigTest;

float Mph(float ms) {
    return ms * 2.23699f;
}

// A wall across the car's front (a barrier: a thin box facing the car).
Info WallHit(HSIMABLE car, float speed) {
    Info info = Report(Info::kWorldObject, {0, 0, -1}, {0, 0, speed}, {0, 0, speed}, {0, 0, 0},
                       {0, 0, kCarHalf.z + 0.05f}, car);
    SetSecondShape(info, 1, {0, 0, kCarHalf.z + 0.05f}, {3.0f, 1.0f, 0.0f});
    return info;
}

TEST(ImpactClasses, StrengthChoosesWhatAnImpactDoes) {
    const struct {
        float v, w;
        uint32_t bits; // 0x01 zones, 0x02 dents and crushes, 0x04 joints
    } rows[] = {{3, 0, 0x03},   {1.5f, 6, 0x02}, {1.5f, 11, 0x06},
                {0, 101, 0x07}, {5.5f, 0, 0x07}, {2, 5, 0x00}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.v);
        SCOPED_TRACE(r.w);
        const Info info =
            Report(Info::kBodyAgainstBody, {0, 0, 1}, {0, 0, r.v}, {r.w, 0, 0}, {0, 0, 0}, {}, nullptr);
        EXPECT_EQ(AttachSystemInPhysics::ClassifyImpact(info), r.bits);
    }
}

TEST_F(Impacts, EachKindOfContactQueuesItsShape) {
    const float v = 20.0f, w = 4.0f;
    const float m = 0.44f * (v / 89.406f) + 0.2f;
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    const DamageRequests& q = *rig.Core().requests;
    auto queue = [&](Info info) {
        rig.Core().requests->dents.count = rig.Core().requests->crushes.count = 0;
        rig.QueueImpactShapes(info);
    };
    Info ball = Report(Info::kBodyAgainstBody, {0, 0, -1}, {0, 0, v}, {0, 0, w}, {0, 0, 0}, {}, car.Handle());
    SetSecondShape(ball, 2, {0, 0, 3}, {0.5f, 0.5f, 0.5f});
    queue(ball);
    ASSERT_EQ(q.dents.Size(), 1);
    EXPECT_NEAR(q.dents.data[0].radius, 0.5f + m, 1e-5f);
    EXPECT_NEAR(q.dents.data[0].strength, v + 0.02f * w, 1e-4f);
    EXPECT_EQ(q.dents.data[0].kind, 1);
    // This car as the second party: the first party's shape counts.
    Info firstBox = ball;
    std::swap(firstBox.firstOwner, firstBox.secondOwner);
    std::memcpy(firstBox.firstShapeCentre, ball.secondShapeCentre, 12);
    std::memcpy(firstBox.firstShapeHalfExtents, ball.secondShapeHalfExtents, 12);
    firstBox.firstShapeType = 1;
    firstBox.secondShapeType = 0;
    queue(firstBox);
    ASSERT_EQ(q.crushes.Size(), 1);
    EXPECT_NEAR(q.crushes.data[0].size.x, 2.0f * (0.5f + m), 1e-5f);
    EXPECT_EQ(q.crushes.data[0].hardness, 1.0f);
    // A barrier: a long, low crush box across the wall.
    queue(WallHit(car.Handle(), v));
    ASSERT_EQ(q.crushes.Size(), 1);
    const CrushRequest& wall = q.crushes.data[0];
    EXPECT_NEAR(wall.centre.z, kCarHalf.z + 0.05f + (m - 0.5f * (m + 1.0f)), 1e-5f);
    EXPECT_NEAR(wall.size.x, 45.0f, 1e-4f);
    EXPECT_NEAR(wall.size.y, 3.0f, 1e-5f);
    EXPECT_NEAR(wall.size.z, m + 1.0f, 1e-5f);
    EXPECT_EQ(wall.hardness, 5000.0f);
    // The ground: only a car tipped past 45 degrees, and not a dragster on its
    // rear wheels.
    Info ground =
        Report(Info::kWorldTriangle, {0, 1, 0}, {0, v, 0}, {0, w, 0}, {0, 0, 0}, {1, 2, 3}, car.Handle());
    queue(ground);
    EXPECT_EQ(q.crushes.Size(), 0);
    car.GetRigidBody()->SetOrientation(AxisRotation({0, 0, 1}, 0.25f)); // on its side
    queue(ground);
    ASSERT_EQ(q.crushes.Size(), 1);
    EXPECT_NEAR(q.crushes.data[0].centre.y, 2.0f - 1.8f, 1e-5f);
    EXPECT_EQ(q.crushes.data[0].size.x, 30.0f);
    EXPECT_EQ(q.crushes.data[0].hardness, 2.0f);
    EXPECT_NEAR(q.crushes.data[0].strength, v + 0.5f * w, 1e-4f);
    car.raceMode = IVehicle::RACE_MODE_DRAG;
    car.wheelsOnGround = 4;
    queue(ground);
    EXPECT_EQ(q.crushes.Size(), 0);
}

TEST_F(Impacts, JointsNearACrushAreHitByTheClosingSpeed) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    Heard gameplay(Hermes::Ports::kGameplay, Hermes::Kinds::kMNotifyCarDamage);
    // 15 m/s is 33.6 mph: past the bumpers' first threshold (20), below
    // their second (60); the hood's latch breaks at 30.
    rig.OnCollision(WallHit(car.Handle(), 15.0f));
    Pump();
    AttachPart& bumper = *rig.GetPart(kBumperFront);
    for (int i = 0; i < bumper.jointCount; ++i) {
        EXPECT_EQ(bumper.joints[i]->state, 1);
        EXPECT_EQ(bumper.joints[i]->damage, 20.0f);
    }
    EXPECT_TRUE(bumper.flags & AttachPart::kLoose);
    EXPECT_EQ(rig.GetPart(kBumperRear)->joints[0]->state, 0); // far behind the wall
    ASSERT_EQ(gameplay.messages.size(), 1u);
    const auto notice = gameplay.At<MNotifyCarDamage>(0);
    bool named = false;
    for (int i = 0; i < notice.body.count; ++i)
        named = named || notice.body.parts[i] == kBumperFront;
    EXPECT_TRUE(named);
    EXPECT_EQ(notice.body.sideFlags, 0x01 | 0x04); // the normal points back, against the car's forward axis
    EXPECT_EQ(notice.body.vehicle, ISimable::HandleValue(car.Handle()));
    EXPECT_NEAR(notice.body.position.z, kCarHalf.z + 0.05f, 1e-5f);
    EXPECT_EQ(rig.ChangedPartCount(), 0); // emptied by the notice
}

// A prop with a weight (its attribute float at byte 28).
class WeightedProp : public PhysicsTest::Owner {
public:
    WeightedProp(float weight) : Owner("free", 2) {
        Attrib::Test::VaultWriter w("props");
        w.AddClass(kClass, 32);
        w.AddCollection(kClass, kKey);
        w.SetLayout(kClass, kKey, 28, weight);
        mVault = std::make_unique<Attrib::Test::LoadedVault>("props", w.Build());
        mWeighted = Attrib::Instance(kClass, kKey);
    }
    ~WeightedProp() override {
        mWeighted = Attrib::Instance();
        mVault.reset();
        Attrib::Database::Get().CollectGarbage();
    }
    const Attrib::Instance& GetAttributes() const override { return mWeighted; }

private:
    static constexpr uint32_t kClass = Attrib::StringToKey("weightedprop");
    static constexpr uint32_t kKey = Attrib::StringToKey("cone");
    std::unique_ptr<Attrib::Test::LoadedVault> mVault;
    Attrib::Instance mWeighted;
};

TEST_F(Impacts, LightPropsHitJointsByTheirShareOfTheMassBounds) {
    // Bounds 10 and 100: a prop of 10 leaves the joints alone, one of 55
    // counts half, one of 200 in full.
    const struct {
        float weight;
        float damage;
    } rows[] = {{10.0f, 0.0f}, {55.0f, 0.0f}, {200.0f, 20.0f}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.weight);
        RigCar car;
        AttachSystemInPhysics& rig = car.Rig(SmallCar());
        car.Update(Translation(0, 0, 0));
        WeightedProp prop(r.weight);
        // 15 m/s: 33.6 mph in full, 16.8 at half (below the first threshold).
        Info hit = Report(Info::kBodyAgainstBody, {0, 0, -1}, {0, 0, 15}, {0, 0, 15}, {0, 0, 0},
                          {0, 0, kCarHalf.z}, car.Handle(), prop.GetInstanceHandle());
        SetSecondShape(hit, 2, {0, -0.3f, kCarHalf.z + 0.3f}, {0.6f, 0.6f, 0.6f});
        rig.OnCollision(hit);
        EXPECT_EQ(rig.GetPart(kBumperFront)->joints[0]->damage, r.damage);
    }
}

TEST_F(Impacts, ZoneImpactEdgeCases) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    float* amounts = rig.Definition().zoneImpacts;
    bool front = false;
    float offset = 0.0f;

    // A post narrower than the front's centre zone, centred on it: a front
    // hit, split evenly over zones 2 and 16, zone 3 left at 0.
    Info post = Report(Info::kBodyAgainstBody, {0, 0, -1}, {0, 0, 15}, {0, 0, 15}, {0, 0, 0},
                       {0, 0, kCarHalf.z}, car.Handle());
    SetSecondShape(post, 1, {0, 0, kCarHalf.z + 0.1f}, {0.1f, 0.4f, 0.1f});
    rig.ComputeZoneImpacts(post, front, offset);
    EXPECT_TRUE(front);
    EXPECT_NEAR(offset, 0.0f, 1e-5f);
    const float a3 = amounts[3];
    EXPECT_NEAR(a3, Mph(15.0f) / 200.0f, 1e-4f); // the curve at the closing speed, fully covered
    EXPECT_EQ(amounts[2], 0.0f);
    rig.AdjustFrontHit(front, offset);
    EXPECT_EQ(amounts[3], 0.0f);
    EXPECT_GT(amounts[2], 0.0f);
    EXPECT_EQ(amounts[2], amounts[16]);

    // A wall wider than the car: every front zone, none behind.
    rig.ComputeZoneImpacts(WallHit(car.Handle(), 15.0f), front, offset);
    EXPECT_FALSE(front);
    for (int z : {1, 2, 3, 15, 16})
        EXPECT_GT(amounts[z], 0.0f) << z;
    for (int z : {4, 5, 6, 7, 12, 13, 24})
        EXPECT_EQ(amounts[z], 0.0f) << z;
    // Without a front hit, the mirror pairs' common share is taken away.
    const float a2 = amounts[2], a16 = amounts[16];
    rig.AdjustFrontHit(false, 0.0f);
    EXPECT_NEAR(amounts[2], a2 - std::fmin(a2, a16), 1e-6f);
    EXPECT_NEAR(amounts[16], a16 - std::fmin(a2, a16), 1e-6f);
}

// A post off the front's centre gives more of the front hit to the zone on
// its side: zone 2 takes (1 + offset), zone 16 (1 - offset). At 3.6 m/s
// the heavier share passes the zones' first threshold and the lighter one
// does not, so only the post's side is dented.
TEST_F(Impacts, AnOffCentreFrontHitLeansToItsSide) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    float* amounts = rig.Definition().zoneImpacts;
    for (float x : {0.12f, -0.12f}) {
        SCOPED_TRACE(x);
        bool front = false;
        float offset = 0.0f;
        Info post = Report(Info::kBodyAgainstBody, {0, 0, -1}, {0, 0, 3.6f}, {0, 0, 3.6f}, {0, 0, 0},
                           {x, 0, kCarHalf.z}, car.Handle());
        SetSecondShape(post, 1, {x, 0, kCarHalf.z + 0.1f}, {0.05f, 0.4f, 0.1f});
        rig.ComputeZoneImpacts(post, front, offset);
        ASSERT_TRUE(front);
        // The offset has the post's side and grows with its distance.
        EXPECT_GT(offset * x, 0.0f);
        EXPECT_GT(std::fabs(offset), 0.3f);
        ASSERT_GT(amounts[3], 0.0f);
        rig.AdjustFrontHit(front, offset);
        const int near = x > 0.0f ? 2 : 16, far = x > 0.0f ? 16 : 2;
        EXPECT_GT(amounts[near], 0.0f);
        EXPECT_EQ(amounts[far], 0.0f);
        EXPECT_EQ(amounts[3], 0.0f);
    }
}

TEST_F(Impacts, MirrorZonesReadTheirMirrorsTuningAndTheRoofNeedsTheCarUpsideDown) {
    ZoneTuning tuning;
    tuning.silent = {0}; // the tuning of zone 0 (and so of zone 14) takes nothing
    UseZoneTuning(tuning);
    RigCar car;
    AttachSystemInPhysics* rig = &car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    float* amounts = rig->Definition().zoneImpacts;
    bool front = false;
    float offset = 0.0f;
    // A box against the left (-x) side at the front: zone 14 is zone 0's mirror.
    Info side = Report(Info::kBodyAgainstBody, {1, 0, 0}, {-15, 0, 0}, {-15, 0, 0}, {0, 0, 0},
                       {-kCarHalf.x, 0, 1.5f}, car.Handle());
    SetSecondShape(side, 1, {-kCarHalf.x - 0.5f, 0, 1.5f}, {0.5f, 0.6f, 0.6f});
    rig->ComputeZoneImpacts(side, front, offset);
    EXPECT_EQ(amounts[14], 0.0f);
    EXPECT_EQ(amounts[0], 0.0f);
    UseZoneTuning(ZoneTuning{});
    rig->ComputeZoneImpacts(side, front, offset);
    EXPECT_GT(amounts[14], 0.0f);
    EXPECT_EQ(amounts[0], 0.0f); // the other side

    // Something pressing on the roof: no zone takes it upright; the roof does
    // upside down.
    Info roof = Report(Info::kBodyAgainstBody, {0, -1, 0}, {0, 10, 0}, {0, 10, 0}, {0, 0, 0},
                       {0, kCarHalf.y, 0}, car.Handle());
    SetSecondShape(roof, 1, {0, kCarHalf.y + 0.3f, 0}, {0.3f, 0.3f, 0.3f});
    rig->ComputeZoneImpacts(roof, front, offset);
    EXPECT_EQ(amounts[12], 0.0f);
    const Matrix4 flipped = AxisRotation({0, 0, 1}, 0.5f);
    car.GetRigidBody()->SetOrientation(flipped);
    rig->Definition().rootFrame = flipped;
    Info under = roof;
    for (float* v : {under.normal, under.normalRelativeVelocity, under.firstVelocity})
        v[1] = -v[1];
    under.secondShapeCentre[1] = -under.secondShapeCentre[1];
    rig->ComputeZoneImpacts(under, front, offset);
    EXPECT_GT(amounts[12], 0.0f);
}

TEST_F(Impacts, ZoneFractionsStepBy002AndTheLargerOffsetWins) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    AttachPart& panel = *rig.GetPart(kCarPanel);
    PartZoneDeform& zone3 = *panel.zoneDeforms.data[3];
    // Steps below 0.02 change nothing; 0.02 and more are taken, however
    // small (a dent of 0.021 still counts).
    const struct {
        float step, fraction;
    } steps[] = {{0.019f, 0.0f}, {0.021f, 0.021f}, {0.0199f, 0.021f}, {0.479f, 0.5f}};
    for (const auto& st : steps) {
        rig.ApplyZoneFraction(panel, 3, st.step);
        EXPECT_FLOAT_EQ(zone3.fraction, st.fraction) << st.step;
    }
    EXPECT_TRUE(panel.flags & AttachPart::kReshapePending);
    // A point both zones 1 and 3 push back: it takes the larger push, not the sum.
    int j = -1;
    for (int i = 0; i < panel.mesh->pointCount; ++i)
        if (zone3.offsets[i].z < 0.0f && panel.zoneDeforms.data[1]->offsets[i].z < 0.0f) j = i;
    ASSERT_GE(j, 0);
    rig.ApplyZoneFraction(panel, 1, 1.0f);
    const float o1 = panel.zoneDeforms.data[1]->offsets[j].z, o3 = 0.5f * zone3.offsets[j].z;
    EXPECT_FLOAT_EQ(panel.zoneMin.data[j].z, std::fmin(o1, o3));
    // The reshape takes rest + offsets and crumples the points that moved.
    rig.ReshapePart(panel);
    EXPECT_FALSE(panel.flags & AttachPart::kReshapePending);
    EXPECT_FLOAT_EQ(panel.mesh->points[j].position.z,
                    panel.mesh->restPoints[j].position.z + std::fmin(o1, o3));
    const float d = std::fmin(o1, o3);
    EXPECT_NEAR(panel.mesh->points[j].crumple, std::fmax((d * d - 0.0004f) * 71.428574f, 0.0f), 1e-5f);
    // The step is the one the fraction takes after the clamp at 1: 0.99 plus
    // 0.05 would move it by 0.01 only, so it stays.
    rig.ApplyZoneFraction(panel, 3, 0.49f);
    EXPECT_FLOAT_EQ(zone3.fraction, 0.99f);
    rig.ApplyZoneFraction(panel, 3, 0.05f);
    EXPECT_FLOAT_EQ(zone3.fraction, 0.99f);
}

TEST_F(Impacts, EachLightAndPaneIsAnnouncedOncePerState) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    AttachPart& panel = *rig.GetPart(kCarPanel);
    Heard glass(Hermes::Ports::kGameplay, Hermes::Kinds::kMNotifyGlassDamage);
    // Zone 3 (front centre): both headlights break, the windscreen cracks.
    rig.ApplyZoneFraction(panel, 3, 0.2f);
    rig.ApplyZoneFraction(panel, 3, 0.4f); // no new state: no new notice
    // Zone 5 (rear, one side): the rear light and its pair break, the rear window shatters.
    rig.ApplyZoneFraction(panel, 5, 0.5f);
    Pump();
    EXPECT_EQ(car.lights.lightsA, 0x01u | 0x02u | 0x10u | 0x80u);
    EXPECT_EQ(car.lights.glassB, 0x01u); // the windscreen only cracks
    EXPECT_EQ(car.lights.glassA, 0x20u);
    ASSERT_EQ(glass.messages.size(), 6u);
    const struct {
        uint8_t broken, glass;
        int32_t bit;
    } expected[6] = {{1, 0, 0x02}, {1, 0, 0x01}, {0, 1, 0x01}, {1, 0, 0x10}, {1, 0, 0x80}, {1, 1, 0x20}};
    for (int i = 0; i < 6; ++i) {
        const auto m = glass.At<MNotifyGlassDamage>(size_t(i));
        EXPECT_EQ(m.GetSize(), 40u);
        EXPECT_EQ(m.body.broken, expected[i].broken) << i;
        EXPECT_EQ(m.body.glass, expected[i].glass) << i;
        EXPECT_EQ(m.body.bit, expected[i].bit) << i;
        EXPECT_EQ(m.body.vehicle, ISimable::HandleValue(car.Handle())); // the car's own handle
    }
}

class CapItem final : public Physics::IDataAccess {
public:
    using IDataAccess::GetInt;
    bool GetInt(int32_t item, int32_t, int32_t& out) override {
        if (item != 3035) return false;
        out = 1;
        return true;
    }
};

TEST_F(Impacts, TheOverallLevelIsTheWorstZoneCappedJustBelowWreckedWhenAsked) {
    for (bool capped : {false, true}) {
        SCOPED_TRACE(capped);
        CapItem cap;
        Physics::IDataAccess* previous = capped ? Physics::DataAccessService::Install(&cap) : nullptr;
        RigCar car;
        AttachSystemInPhysics& rig = car.Rig(SmallCar());
        car.Update(Translation(0, 0, 0));
        rig.OnCollision(WallHit(car.Handle(), 60.0f));
        float worst = 0.0f;
        for (float level : rig.Definition().zoneLevels)
            worst = std::fmax(worst, level);
        EXPECT_EQ(worst, 3.0f);
        EXPECT_EQ(rig.GetDamageLevel(), capped ? 2.99f : 3.0f);
        EXPECT_FALSE(rig.IsWrecked());
        if (capped) Physics::DataAccessService::Install(previous);
    }
    // Upside down at an impact: wrecked.
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(AxisRotation({0, 0, 1}, 0.5f));
    rig.OnCollision(WallHit(car.Handle(), 3.0f));
    EXPECT_EQ(rig.GetDamageLevel(), 3.0f);
    EXPECT_TRUE(rig.IsWrecked());
}

TEST_F(Impacts, ReportsThatAreNotNumbersOrHugeBreakNothingUnsoundly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    Info bad = WallHit(car.Handle(), 15.0f);
    bad.normalRelativeVelocity[1] = nan;
    rig.OnCollision(bad);
    EXPECT_EQ(rig.Core().requests->crushes.Size(), 0);
    EXPECT_EQ(rig.GetDamageLevel(), 0.0f);
    Info shape = WallHit(car.Handle(), 15.0f);
    shape.secondShapeOrientation[0] = std::numeric_limits<float>::infinity();
    rig.OnCollision(shape);
    EXPECT_EQ(rig.Core().requests->crushes.Size(), 0);
    // Huge but finite: everything stays finite and within range.
    Info huge = WallHit(car.Handle(), 1e30f);
    huge.firstVelocity[2] = huge.secondVelocity[2] = 3e38f;
    rig.OnCollision(huge);
    for (int s = 0; s < 30; ++s)
        car.Update(Translation(0, 0, 0));
    EXPECT_LE(rig.GetDamageLevel(), 3.0f);
    for (float level : rig.Definition().zoneLevels)
        EXPECT_TRUE(std::isfinite(level) && level >= 0.0f && level <= 3.0f);
    for (int i = 0; i < rig.GetPartCount(); ++i) {
        const AttachPart& part = *rig.GetPart(i);
        EXPECT_TRUE(IsFinite(part.world)) << i;
        for (int p = 0; part.mesh != nullptr && p < part.mesh->pointCount; ++p)
            EXPECT_TRUE(IsFinite(part.mesh->points[p].position) &&
                        std::isfinite(part.mesh->points[p].crumple))
                << i << " " << p;
    }
}

TEST_F(Impacts, IgnoredWhileDamageIsOffOrCollisionsAreIgnored) {
    RigCar car;
    AttachSystemInPhysics& rig = car.Rig(SmallCar());
    car.Update(Translation(0, 0, 0));
    rig.SetDamageDisabled(true);
    rig.OnCollision(WallHit(car.Handle(), 15.0f));
    rig.SetDamageDisabled(false);
    rig.SetCollisionsIgnored(true);
    rig.OnCollision(WallHit(car.Handle(), 15.0f));
    EXPECT_EQ(rig.Core().requests->crushes.Size(), 0);
    rig.SetCollisionsIgnored(false);
    rig.OnCollision(WallHit(car.Handle(), 15.0f));
    EXPECT_EQ(rig.Core().requests->crushes.Size(), 1);
    // The queued crush is pressed into the panels by the next step.
    car.Update(Translation(0, 0, 0));
    EXPECT_EQ(rig.Core().requests->crushes.Size(), 0);
    const AttachPart& panel = *rig.GetPart(kBumperFrontPanel);
    float most = 0.0f;
    for (int i = 0; i < panel.mesh->pointCount; ++i)
        most = std::fmax(most, panel.mesh->points[i].crumple);
    EXPECT_GT(most, 0.0f);
}

} // namespace
