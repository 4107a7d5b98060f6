/*
 * Checks the vector arithmetic that moves a vehicle body, with inputs small enough to work out by
 * hand. It covers the heading blended from facing and travel, the velocity built from a heading
 * and two angles, upright frames, the fit of a body to four wheel positions, and the push of an
 * explosion. Vector results go through ExpectNear with a tolerance of 1e-5 per component, while
 * refusals are read from the returned bool.
 */
#include "vehicle/VehicleMotion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace VehicleMotion;

void ExpectNear(const Vector3& a, const Vector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

// At 0.5 m/s facing and travel weigh the same: half of (0,0,1) plus (0.5,0,0) is (0.5,0,0.5),
// which normalises to (h,0,h). At 20 m/s nothing of the facing is left.
TEST(VehicleMotion, HeadingBlendsFacingIntoTravelUpToOneMetrePerSecond) {
    const Vector3 forward{0.0f, 0.0f, 1.0f};
    ExpectNear(BlendHeading(forward, Vector3{0.0f, 0.0f, 0.0f}), forward, "at rest");
    ExpectNear(BlendHeading(forward, Vector3{20.0f, 0.0f, 0.0f}), Vector3{1.0f, 0.0f, 0.0f}, "fast sideways");
    const float h = std::sqrt(0.5f);
    ExpectNear(BlendHeading(forward, Vector3{0.5f, 0.0f, 0.0f}), Vector3{h, 0.0f, h},
               "half a metre per second");
    // Rolling backwards at 0.5 m/s: facing and travel cancel.
    const Vector3 back = BlendHeading(forward, Vector3{0.0f, 0.0f, -0.5f});
    // The blend here is (0,0,0.5) plus (0,0,-0.5), a zero vector. Normalising that would divide by
    // zero, so the plain facing has to come back instead.
    ASSERT_TRUE(std::isfinite(back.x) && std::isfinite(back.y) && std::isfinite(back.z));
    ExpectNear(back, forward, "cancelled blend");
}

TEST(VehicleMotion, VelocityFollowsTheHeadingTurnedAndRaised) {
    ExpectNear(VelocityFromHeading(Vector3{1.0f, 0.0f, 0.0f}, 10.0f, 0.0f, 0.0f), Vector3{10.0f, 0.0f, 0.0f},
               "along +x");
    ExpectNear(VelocityFromHeading(Vector3{0.0f, 0.0f, 1.0f}, 10.0f, 0.0f, 0.0f), Vector3{0.0f, 0.0f, 10.0f},
               "along +z");
    ExpectNear(VelocityFromHeading(Vector3{0.0f, 0.0f, -1.0f}, 10.0f, 0.0f, 0.0f),
               Vector3{0.0f, 0.0f, -10.0f}, "along -z");
    ExpectNear(VelocityFromHeading(Vector3{0.0f, 0.0f, 1.0f}, 10.0f, 0.0f, 90.0f), Vector3{10.0f, 0.0f, 0.0f},
               "yawed a quarter turn");
    ExpectNear(VelocityFromHeading(Vector3{1.0f, 0.0f, 0.0f}, 10.0f, 90.0f, 0.0f), Vector3{0.0f, 10.0f, 0.0f},
               "pitched straight up");
    // A component of 1.5 lies outside the domain of an inverse sine or cosine, which would answer
    // NaN. The test asks for a finite result and no particular direction.
    const Vector3 v = VelocityFromHeading(Vector3{1.5f, 0.0f, 0.0f}, 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE(std::isfinite(v.x)) << "a forward vector a little over unit length";
}

// The input may have any length, as the 2 here shows, but it needs a horizontal part: straight up
// and zero leave no direction for the right axis, so both are refused.
TEST(VehicleMotion, FrameFromForwardIsUprightAndRefusesAVerticalFacing) {
    Frame f;
    ASSERT_TRUE(FrameFromForward(Vector3{0.0f, 0.0f, 2.0f}, f));
    ExpectNear(f.forward, Vector3{0.0f, 0.0f, 1.0f}, "forward");
    ExpectNear(f.up, Vector3{0.0f, 1.0f, 0.0f}, "up");
    ExpectNear(f.right, Vector3{1.0f, 0.0f, 0.0f}, "right");
    EXPECT_FALSE(FrameFromForward(Vector3{0.0f, 1.0f, 0.0f}, f));
    EXPECT_FALSE(FrameFromForward(Vector3{0.0f, 0.0f, 0.0f}, f));
}

TEST(VehicleMotion, FittingToFourWheelsLevelsOnFlatGroundAndTiltsWithASlope) {
    // Wheels of a car 1.6 m wide, 2.6 m long, centred 0.2 m ahead of the body.
    const Vector3 body[4] = {
        {-0.8f, -0.3f, 1.5f}, {0.8f, -0.3f, 1.5f}, {-0.8f, -0.3f, -1.1f}, {0.8f, -0.3f, -1.1f}};
    Vector3 ground[4];
    for (int i = 0; i < 4; ++i)
        ground[i] = Vector3{10.0f + body[i].x, 2.0f, 20.0f + body[i].z};
    Frame f;
    Vector3 p;
    // The body point comes from undoing the wheels' offset along the ground: their centre is 0.2 m
    // ahead, at z 20.2, and the result is z 20. The height stays that of the ground, 2.0, and is
    // not raised by the 0.3 m the wheels hang below the body.
    FitToWheels(ground, body, f, p);
    ExpectNear(f.up, Vector3{0.0f, 1.0f, 0.0f}, "level");
    ExpectNear(f.forward, Vector3{0.0f, 0.0f, 1.0f}, "forward");
    ExpectNear(p, Vector3{10.0f, 2.0f, 20.0f}, "the body over its wheels");

    // A slope rising 0.1 per metre forward: the nose lifts.
    for (int i = 0; i < 4; ++i)
        ground[i].y = 2.0f + 0.1f * body[i].z;
    FitToWheels(ground, body, f, p);
    // One metre forward climbs 0.1, so the forward axis is (0, 0.1, 1) divided by its length, the
    // root of 1.01. The slope has no sideways part, which leaves the right axis unchanged.
    const float n = std::sqrt(1.01f);
    ExpectNear(f.forward, Vector3{0.0f, 0.1f / n, 1.0f / n}, "pitched forward axis");
    ExpectNear(f.right, Vector3{1.0f, 0.0f, 0.0f}, "right");
    EXPECT_NEAR(Vector3Dot(f.up, f.forward), 0.0f, 1e-6f);

    // Wheels all at one point (a chassis without geometry): the frame given
    // is kept, finite, and the body sits on the point.
    const Vector3 zero[4] = {};
    Vector3 same[4];
    for (Vector3& g : same)
        g = Vector3{3.0f, 1.0f, 4.0f};
    Frame kept{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    FitToWheels(same, zero, kept, p);
    ExpectNear(kept.up, Vector3{0.0f, 1.0f, 0.0f}, "kept up");
    ExpectNear(kept.forward, Vector3{0.0f, 0.0f, 1.0f}, "kept forward");
    ExpectNear(p, Vector3{3.0f, 1.0f, 4.0f}, "on the point");
}

// Bit 0x2 is needed for an effect on anyone, and 0x4 extends it to players but does nothing alone,
// so a player is moved by 0x6 and by neither 0x2 nor 0x4.
TEST(VehicleMotion, ExplosionsPushUpToTheirSpeedAndSparePlayersUnlessTheySayOtherwise) {
    struct Case {
        uint32_t flags;
        bool player, affected;
    } const kCases[] = {
        {0x2, false, true}, {0x2, true, false}, {0x6, true, true}, {0x4, true, false}, {0x1, false, false}};
    for (const Case& c : kCases)
        EXPECT_EQ(ExplosionAffects(c.flags, c.player), c.affected) << c.flags << " " << c.player;

    const Vector3 up{0.0f, 1.0f, 0.0f};
    Vector3 f{};
    // 10 m/s of expansion on a 1600 kg car: a target of 5 m/s.
    ASSERT_TRUE(ExplosionForce(up, Vector3{0.0f, 1.0f, 0.0f}, 10.0f, 1600.0f, 0.5f, f));
    // The car already moves at 1 m/s along the push, so 4 m/s are missing from the target of 5.
    // Gained within one step of 0.5 s, that takes 4 * 1600 / 0.5 = 12800. At 6 m/s nothing is
    // missing and no force is given.
    ExpectNear(f, Vector3{0.0f, 4.0f * 1600.0f / 0.5f, 0.0f}, "the push");
    EXPECT_FALSE(ExplosionForce(up, Vector3{0.0f, 6.0f, 0.0f}, 10.0f, 1600.0f, 0.5f, f)) << "already faster";
    EXPECT_FALSE(ExplosionForce(up, Vector3{}, 10.0f, 0.0f, 0.5f, f)) << "no mass";
    EXPECT_FALSE(ExplosionForce(up, Vector3{}, 10.0f, 1600.0f, 0.0f, f)) << "no step";
}

} // namespace
