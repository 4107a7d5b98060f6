#include "vehicle/performance/DraftZone.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A car at the origin heading +Z; the pair settles behind it.
DraftZonePair Settled(float speed) {
    DraftZonePair pair;
    DraftBody body;
    body.velocity = {0.0f, 0.0f, speed};
    body.speed = speed;
    for (int i = 0; i < 60; ++i)
        pair.Update(body);
    return pair;
}

} // namespace

TEST(DraftZone, LongZoneReachGrowsWithSpeed) {
    const struct {
        float speed, behind;
        bool inside;
    } cases[] = {
        {0.5f, 20.0f, true},   {0.5f, 30.0f, false},  {1.0f, 24.9f, true}, {70.0f, 59.9f, true},
        {90.0f, 60.1f, false}, {70.0f, -1.0f, false}, // ahead of the car: short of minDistance
    };
    for (const auto& c : cases) {
        const DraftZonePair p = Settled(c.speed);
        EXPECT_EQ(p.longZone.ContainsPoint({0.0f, 0.0f, -c.behind}), c.inside) << c.speed << " " << c.behind;
    }
    EXPECT_NEAR(Settled(0.0f).shortZone.origin.z, 2.0f, 1e-3f); // 2 m ahead, facing back
}

TEST(DraftZone, ContainsAndFractions) {
    DraftZone z;
    z.length = 10.0f;
    z.angle = 0.5f;
    z.minDistance = 2.0f;
    z.forward = {1.0f, 0.0f, 0.0f};
    z.side = {0.0f, 0.0f, 1.0f};
    EXPECT_TRUE(z.ContainsPoint({10.0f, 0.0f, 0.0f}));  // exactly at the end
    EXPECT_FALSE(z.ContainsPoint({1.99f, 0.0f, 0.0f})); // short of minDistance
    EXPECT_FLOAT_EQ(z.DistanceFraction({5.0f, 0.0f, 0.0f}), 0.5f);
    EXPECT_FLOAT_EQ(z.DistanceFraction({50.0f, 0.0f, 0.0f}), 1.0f);
    EXPECT_NEAR(z.AngleFraction({5.0f, 0.0f, 5.0f * std::tan(0.125f)}), 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(z.DistanceToEdge({4.0f, 0.0f, 0.0f}), 1.0f);  // 4 × (0.25 − 0)
    EXPECT_FLOAT_EQ(z.DistanceToEdge({-3.0f, 0.0f, 0.0f}), 3.0f); // behind the origin
    EXPECT_FLOAT_EQ(z.DistanceToEdge({14.0f, 0.0f, 0.0f}), 4.0f); // past the end on the axis
}

TEST(DraftZone, ResponseByPlace) {
    DraftZone z;
    z.length = 30.0f;
    z.angle = 1.0f;
    z.forward = {1.0f, 0.0f, 0.0f};
    z.side = {0.0f, 0.0f, 1.0f};
    const struct {
        Vector3 point, direction;
        float value;
    } cases[] = {
        {{29.8f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, z.endValue},
        {{5.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f}, z.sideValue}, // negative angle: side negated
        {{5.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, z.sideValue},
        {{20.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, z.backValue},
        {{-5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0f}, // outside
    };
    for (const auto& c : cases) {
        Vector3 d;
        float v;
        z.Response(c.point, d, v);
        EXPECT_FLOAT_EQ(v, c.value) << c.point.x << " " << c.point.z;
        EXPECT_FLOAT_EQ(d.x, c.direction.x);
        EXPECT_FLOAT_EQ(d.z, c.direction.z);
    }
    z.minDistance = 11.0f; // past the side range: the push band
    Vector3 d;
    float v;
    z.Response({15.0f, 0.0f, 0.0f}, d, v);
    EXPECT_FLOAT_EQ(v, z.pushValue);
}
