// The corner finder over the path ring: the tightest run of circles through
// the race-line corridor's middle, and the nodes of its corner.
#include "ai/AIPathGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A road 3 m per node: straight along +z, then (nodes `arcFrom` on) a left
// bend of radius `r`, the lateral axis of each node pointing to the bend's
// centre side across the road.
PathRing Road(int count, int arcFrom, float r) {
    PathRing ring;
    float x = 0.0f, z = 0.0f, heading = 0.0f; // heading from +z toward -x
    for (int i = 0; i < count; ++i) {
        PathNode n;
        n.baseX = x;
        n.baseZ = z;
        // Lateral axis: the road's left (toward the centre of a left bend).
        n.dirX = -std::cos(heading);
        n.dirZ = -std::sin(heading);
        n.minOffset = n.roadMin = n.lineLow = -5.0f;
        n.maxOffset = n.roadMax = n.lineHigh = 5.0f;
        n.lineMid = 0.0f;
        ring.Append(n);
        if (i >= arcFrom) heading += 3.0f / r;
        x += -std::sin(heading) * 3.0f;
        z += std::cos(heading) * 3.0f;
    }
    return ring;
}

TEST(TightestCorner, FindsTheBendAndItsRadius) {
    AIPath::CornerEntry buffer[AIPath::kCornerEntries];
    const PathRing ring = Road(60, 20, 40.0f);
    Vector2 centre{};
    float radius = 0.0f;
    int first = -1, last = -1;
    ASSERT_TRUE(AIPath::FindTightestCorner(ring, ring.GetCount(), 0, buffer, centre, radius, first, last));
    EXPECT_NEAR(std::fabs(radius), 40.0f, 1.0f);
    EXPECT_GE(first, 14);
    EXPECT_LE(first, 26);
    EXPECT_GT(last, first + 10);
    // The centre lies 40 m to the left of where the bend starts.
    EXPECT_NEAR(centre.x, -40.0f, 2.0f);
}

TEST(TightestCorner, NoCornerOnAStraightOrWithTooFewNodes) {
    AIPath::CornerEntry buffer[AIPath::kCornerEntries];
    Vector2 centre{7.0f, 7.0f};
    float radius = 7.0f;
    int first = 7, last = 7;
    const PathRing straight = Road(60, 1000, 40.0f);
    EXPECT_FALSE(
        AIPath::FindTightestCorner(straight, straight.GetCount(), 0, buffer, centre, radius, first, last));
    const PathRing shortRing = Road(9, 0, 40.0f);
    EXPECT_FALSE(AIPath::FindTightestCorner(shortRing, 9, 0, buffer, centre, radius, first, last));
    const PathRing bend = Road(60, 20, 40.0f);
    EXPECT_FALSE(AIPath::FindTightestCorner(bend, 60, 52, buffer, centre, radius, first, last))
        << "cut to 8 nodes";
    EXPECT_EQ(radius, 7.0f);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(last, 7);
    EXPECT_EQ(centre.x, 7.0f);
}

} // namespace
