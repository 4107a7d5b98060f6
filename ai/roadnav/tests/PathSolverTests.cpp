// The path ring over a navigator's trail and its line and speed solver.
#include "ai/roadnav/PathRing.h"
#include "ai/roadnav/PathSolver.h"
#include "core/PrivateHeap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace {

// A straight road along +z: node k at z = first + k × spacing, its lateral
// direction +x, bounds ±half.
PathRing StraightRing(int n, float spacing = 10.0f, float first = 10.0f, float half = 2.0f) {
    PathRing ring;
    for (int k = 0; k < n; ++k) {
        PathNode node;
        node.baseZ = first + spacing * float(k);
        node.minOffset = node.lineLow = node.roadMin = -half;
        node.maxOffset = node.lineHigh = node.roadMax = half;
        EXPECT_TRUE(ring.Append(node));
    }
    return ring;
}

AISpeedModel Model(float power, float traction, float grip = 1.0f) {
    AISpeedModel m;
    m.power = m.nitrousPower = power;
    m.traction = traction;
    m.grip = grip;
    return m;
}

const Vector3 kStart{0.0f, 0.0f, 0.0f};
const Vector3 kNorth{0.0f, 0.0f, 1.0f};

// A trail of n samples 3 m apart along +z, 8 m wide, in a ring of 78.
struct Trail {
    WRoadNavCookieRing header{0, -1, PathRing::kSlots, 0};
    WRoadNavCookie samples[PathRing::kSlots];

    explicit Trail(int n) {
        for (int i = 0; i < n; ++i)
            Push(3.0f * float(i));
    }
    void Push(float z) {
        WRoadNavCookie s{};
        s.leftX = -4.0f;
        s.rightX = 4.0f;
        s.leftZ = s.rightZ = s.centreZ = z;
        s.forwardZ = 1.0f;
        s.leftOffset = -4.0f;
        s.rightOffset = 4.0f;
        s.distance = 3.0f;
        header.Push(s);
    }
};
static_assert(offsetof(Trail, samples) == sizeof(WRoadNavCookieRing), "the samples follow the header");

TEST(PathSolver, EmptyAndOneNodeRingsAreLeftAsTheyAre) {
    PathRing empty;
    OptimisePathLine(empty, 5, kStart, kNorth, 1.0f);
    ProfilePathSpeeds(empty, kStart, kNorth, 10.0f, 0.0f, false, Model(20.0f, 0.76f));
    EXPECT_EQ(empty.GetCount(), 0);

    PathRing one = StraightRing(1);
    one.Node(0).speed = 7.0f;
    ProfilePathSpeeds(one, kStart, kNorth, 10.0f, 0.0f, false, Model(20.0f, 0.76f));
    EXPECT_EQ(one.Node(0).speed, 7.0f);
}

TEST(PathSolver, ALineAlreadyStraightAlongTheHeadingStaysWithoutAPull) {
    PathRing ring = StraightRing(12, 3.0f, 3.0f);
    OptimisePathLine(ring, 12, kStart, kNorth, 1.0f);
    for (int k = 0; k < ring.GetCount(); ++k)
        EXPECT_EQ(ring.Node(k).offset, 0.0f) << k;
}

TEST(PathSolver, TheLineStraightensInsideItsBounds) {
    // A zig-zag the optimiser smooths out; every offset stays in its bounds.
    PathRing ring = StraightRing(20, 3.0f, 3.0f, 1.5f);
    for (int k = 0; k < ring.GetCount(); ++k)
        ring.Node(k).offset = k % 2 == 0 ? 1.0f : -1.0f;
    auto roughness = [&] {
        float sum = 0.0f;
        for (int k = 1; k + 1 < ring.GetCount(); ++k)
            sum += std::fabs(ring.Node(k - 1).offset - 2.0f * ring.Node(k).offset + ring.Node(k + 1).offset);
        return sum;
    };
    const float before = roughness();
    for (int pass = 0; pass < 20; ++pass)
        OptimisePathLine(ring, 20, kStart, kNorth, 1.0f);
    EXPECT_LT(roughness(), 0.2f * before);
    for (int k = 0; k < ring.GetCount(); ++k) {
        EXPECT_GE(ring.Node(k).offset, ring.Node(k).minOffset) << k;
        EXPECT_LE(ring.Node(k).offset, ring.Node(k).maxOffset) << k;
    }
    // The heap is made for the solve and given back after it.
    EXPECT_EQ(PathSolver::GetHeapUses(), 0);
    EXPECT_EQ(PathSolver::GetHeap(), nullptr);
}

TEST(PathSolver, ANewtonStepStopsOnABoundAndMovesNoNodeMoreThanAFifth) {
    // Free nodes pulled hard toward an offset far outside their bounds.
    struct Case {
        const char* what;
        float nearBound; // the offset of node 2
        float max;
    } cases[] = {{"a node near its bound lands on it", 0.95f, 1.0f},
                 {"far from the bounds the largest move is 0.2", 0.3f, 100.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PathRing ring = StraightRing(6, 3.0f, 3.0f);
        float before[6];
        for (int k = 0; k < 6; ++k) {
            PathNode& node = ring.Node(k);
            node.maxOffset = c.max;
            node.offset = k == 2 ? c.nearBound : 0.3f;
            node.targetOffset = 5.0f;
            node.targetWeight = 10.0f;
            before[k] = node.offset;
        }
        PathSolver::AcquireHeap();
        SolvePathRuns(ring, 6, kStart, kNorth, 1.0f);
        PathSolver::ReleaseHeap();
        float largest = 0.0f;
        for (int k = 0; k < 6; ++k) {
            const float moved = ring.Node(k).offset - before[k];
            EXPECT_GT(moved, 0.0f) << k;
            largest = std::fmax(largest, moved);
            EXPECT_LE(ring.Node(k).offset, c.max) << k;
        }
        if (c.max == 1.0f) {
            EXPECT_EQ(ring.Node(2).offset, 1.0f) << "exactly on the bound";
            EXPECT_TRUE(ring.Node(2).IsOnBound());
        } else {
            EXPECT_NEAR(largest, 0.2f, 1e-5f);
        }
    }
}

TEST(PathSolver, TheBandSolveAnswersAPentadiagonalSystem) {
    constexpr int n = 9;
    float band[n][5] = {}, multipliers[n][2] = {}, x[n];
    std::vector<std::vector<double>> dense(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int d = -2; d <= 2; ++d) {
            const int j = i + d;
            if (j < 0 || j >= n) continue;
            const float a = d == 0 ? 6.0f + float(i) : 1.0f / float(1 + std::abs(d) + i % 3);
            band[i][d + 2] = a;
            dense[size_t(i)][size_t(j)] = a;
        }
    const float want[n] = {1, -2, 3, 0.5f, -1, 2, 0, 4, -3};
    for (int i = 0; i < n; ++i) {
        double b = 0.0;
        for (int j = 0; j < n; ++j)
            b += dense[size_t(i)][size_t(j)] * want[j];
        x[i] = float(b);
    }
    PathSolver::SolveBand(band, multipliers, x, n);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(x[i], want[i], 1e-4f) << i;
    // A zero pivot is taken as 1e-15: a finite answer, no division by zero.
    float zero[2][5] = {}, m[2][2] = {}, r[2] = {1.0f, 1.0f};
    PathSolver::SolveBand(zero, m, r, 2);
    EXPECT_TRUE(std::isfinite(r[1]));
}

TEST(PathSolver, OnAStraightTheSpeedRisesAsTheEnginePowerAllows) {
    // 20 W/kg, traction 0.76, from 10 m/s, nodes every 10 m.
    PathRing ring = StraightRing(7, 10.0f, 10.0f);
    ProfilePathSpeeds(ring, kStart, kNorth, 10.0f, 0.0f, false, Model(20.0f, 0.76f));
    const float want[] = {11.349f, 12.554f, 13.653f, 14.670f, 15.571f};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(ring.Node(k).speed, want[k], 1e-3f) << k;
}

TEST(PathSolver, TheLastNodeKeepsTheSpeedCarriedToIt) {
    // A tight bend at the last node and a low limit there: neither counts.
    auto last = [](float bend, float limit) {
        PathRing ring = StraightRing(6, 10.0f, 10.0f);
        ring.Node(5).baseX = bend;
        ring.Node(5).speedLimit = limit;
        ProfilePathSpeeds(ring, kStart, kNorth, 30.0f, 0.0f, false, Model(20.0f, 0.76f));
        return ring.Node(5).speed;
    };
    EXPECT_GT(last(8.0f, 1.0f), 25.0f);
    EXPECT_EQ(last(8.0f, 1.0f), last(8.0f, 3.4028235e38f));
    EXPECT_EQ(last(0.0f, 1.0f), last(0.0f, 3.4028235e38f));
}

TEST(PathSolver, OverACrestTheGripFallsAndFarAboveTheGroundTheSpeedIsCapped) {
    auto plan = [](float drop, bool airborne) {
        // Flat, then a curved node past the crest, then the ground falls away.
        PathRing ring = StraightRing(8, 10.0f, 10.0f);
        for (int k = 3; k < 8; ++k)
            ring.Node(k).height = -drop * float(k - 2);
        ring.Node(3).baseX = 1.0f;
        ProfilePathSpeeds(ring, kStart, kNorth, 40.0f, 0.0f, airborne, Model(200.0f, 2.0f));
        return ring;
    };
    // A drop that leaves the car a little above the road at the crest: the
    // curve there is planned slower, with less grip.
    EXPECT_LT(plan(0.5f, true).Node(2).speed, plan(0.5f, false).Node(2).speed);
    // A steep slope: more than 5 m above the ground the speed is capped
    // below 80 mph.
    auto slowest = [](const PathRing& ring) {
        float v = 1e9f;
        for (int k = 0; k < ring.GetCount(); ++k)
            v = std::fmin(v, ring.Node(k).speed);
        return v;
    };
    EXPECT_LE(slowest(plan(5.0f, true)), 35.76218f);
    EXPECT_GT(slowest(plan(5.0f, false)), 35.76218f);
}

TEST(PathSolver, AdvancingAlongThePlanReachesItsEnd) {
    PathRing ring = StraightRing(3, 10.0f, 10.0f);
    for (int k = 0; k < 3; ++k)
        ring.Node(k).speed = 10.0f;
    // Within the plan: one second at 10 m/s.
    Vector3 p = kStart;
    int node = 0;
    float v = 10.0f;
    EXPECT_TRUE(AdvanceAlongPath(p, node, ring, 1.0f, v));
    EXPECT_NEAR(p.z, 10.0f, 1e-3f);
    EXPECT_EQ(v, 10.0f);
    // Past the end: false, on the last node.
    p = kStart;
    node = 0;
    v = 10.0f;
    EXPECT_FALSE(AdvanceAlongPath(p, node, ring, 100.0f, v));
    EXPECT_EQ(node, 2);
    EXPECT_EQ(p.z, 30.0f);
    // An empty plan: nothing moves.
    PathRing empty;
    p = kStart;
    node = 0;
    EXPECT_FALSE(AdvanceAlongPath(p, node, empty, 1.0f, v));
    EXPECT_EQ(node, 0);
    EXPECT_EQ(p.z, 0.0f);
}

TEST(PathRingTests, NodesKeepTheSlotsOfTheirSamplesAndTheWindowMovesForward) {
    Trail trail(20);
    PathRing ring;
    PathRing::Rebuild(ring, trail.header, 5);
    ASSERT_EQ(ring.GetCount(), 15);
    EXPECT_EQ(ring.start, 5u);
    EXPECT_EQ(ring.Node(0).baseZ, 15.0f);
    EXPECT_EQ(ring.Node(0).minOffset, -4.0f);
    EXPECT_EQ(ring.Node(0).offset, 0.0f);
    ring.Node(3).offset = 1.25f; // a solution the window keeps

    struct Step {
        const char* what;
        int first;
        int start, count, appended;
    } steps[] = {
        {"76 slots ahead: a step back, kept", 3, 5, 15, 0},
        {"77 slots ahead: a step back, kept", 4, 5, 15, 0},
        {"one forward: the first node goes", 6, 6, 14, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(PathRing::Update(ring, trail.header, s.first), s.appended);
        EXPECT_EQ(ring.start, uint32_t(s.start));
        EXPECT_EQ(ring.GetCount(), s.count);
        EXPECT_EQ(ring.nodes[8].offset, 1.25f);
    }
    // New samples are appended; a full trail overwrites its oldest, and
    // the nodes stay in their samples' slots.
    for (int i = 20; i < 90; ++i)
        trail.Push(3.0f * float(i));
    const int appended = PathRing::Update(ring, trail.header, 60);
    EXPECT_EQ(ring.GetCount(), 18);
    EXPECT_GT(appended, 0);
    for (int k = 0; k < ring.GetCount(); ++k) {
        const int slot = int((ring.start + uint32_t(k)) % PathRing::kSlots);
        EXPECT_EQ(ring.Node(k).baseZ, trail.samples[slot].centreZ) << k;
    }
    // A trail the ring cannot window leaves it empty.
    WRoadNavCookieRing odd{4, 3, 40, 0};
    PathRing::Rebuild(ring, odd, 0);
    EXPECT_EQ(ring.GetCount(), 0);
}

TEST(PathRingTests, CarryOverTakesTheOldSolutionOntoTheNewNodes) {
    PathRing old = StraightRing(10, 3.0f, 3.0f, 4.0f);
    for (int k = 0; k < 10; ++k) {
        old.Node(k).offset = 1.0f + 0.1f * float(k);
        old.Node(k).speed = float(k);
    }
    // New nodes between the old ones, and one before and after them all.
    PathRing ring;
    for (float z : {1.0f, 4.5f, 10.5f, 40.0f}) {
        PathNode node;
        node.baseZ = z;
        node.minOffset = -4.0f;
        node.maxOffset = 1.5f;
        ring.Append(node);
    }
    PathRing::CarryOver(old, ring);
    EXPECT_FLOAT_EQ(ring.Node(0).offset, 1.0f) << "before: the first old node";
    EXPECT_FLOAT_EQ(ring.Node(1).offset, 1.05f) << "half way between nodes 0 and 1";
    EXPECT_FLOAT_EQ(ring.Node(1).speed, 0.5f);
    EXPECT_FLOAT_EQ(ring.Node(2).offset, 1.25f);
    EXPECT_FLOAT_EQ(ring.Node(3).offset, 1.5f) << "after: the last old node, within the new bounds";
    // Nothing to carry from an empty ring.
    PathRing fresh = ring;
    PathRing::CarryOver(PathRing{}, fresh);
    EXPECT_EQ(fresh.Node(2).offset, ring.Node(2).offset);
}

TEST(PathRingTests, TheCorridorComesFromWhereTheRaceLinesCrossEachNode) {
    // Lines along z at x = -1 and x = 2.5; the road is ±2.
    std::vector<Vector2> low, high;
    for (int i = 0; i < 20; ++i) {
        low.push_back(Vector2{-1.0f, 5.0f * float(i)});
        high.push_back(Vector2{2.5f, 5.0f * float(i)});
    }
    PathRing ring = StraightRing(6, 10.0f, 10.0f);
    int lowCursor = 0, highCursor = 0;
    SetRaceLineCorridor(ring, 0, 6, PathPolyline{low.data(), 20}, PathPolyline{high.data(), 20}, lowCursor,
                        highCursor, false, false);
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(ring.Node(k).lineLow, -1.0f) << k;
        EXPECT_FLOAT_EQ(ring.Node(k).lineHigh, 2.0f) << k << " clamped to the road";
        EXPECT_FLOAT_EQ(ring.Node(k).lineMid, 0.5f) << k;
    }
    EXPECT_GT(lowCursor, 0) << "the search position moved on";
    // Without a line the corridor is the road.
    SetRaceLineCorridor(ring, 0, 6, PathPolyline{}, PathPolyline{}, lowCursor, highCursor, false, true);
    EXPECT_EQ(ring.Node(0).lineLow, -2.0f);
    EXPECT_EQ(ring.Node(0).lineHigh, 2.0f);
}

TEST(PathRingTests, AnOpenPolylineIsNeverClosedFromItsLastPointToItsFirst) {
    // Only the closing segment (last point back to the first) crosses the
    // node, at x = 0.
    const std::vector<Vector2> line{{-3.0f, 20.0f}, {-3.0f, 40.0f}, {3.0f, 0.0f}};
    PathNode node;
    node.baseZ = 10.0f;
    node.minOffset = -5.0f;
    node.maxOffset = 5.0f;
    float offset = 99.0f;
    int cursor = 0;
    EXPECT_FALSE(CrossPolyline(offset, node, PathPolyline{line.data(), 3}, cursor, false));
    EXPECT_EQ(cursor, 0);
    cursor = 0;
    EXPECT_TRUE(CrossPolyline(offset, node, PathPolyline{line.data(), 3}, cursor, true));
    EXPECT_NEAR(offset, 0.0f, 1e-4f);
    // Fewer than two points: no crossing.
    EXPECT_FALSE(CrossPolyline(offset, node, PathPolyline{line.data(), 1}, cursor, true));
    EXPECT_EQ(offset, 0.0f);
}

TEST(PathRingTests, ANodeFromADamagedSampleStillHasItsSolutionInsideItsBounds) {
    WRoadNavCookie s{};
    s.leftOffset = std::nanf("");
    s.rightOffset = -3.0f; // the edges reversed
    s.rightX = std::numeric_limits<float>::infinity();
    s.centreY = std::nanf("");
    const PathNode node = PathNode::FromCookie(s);
    EXPECT_TRUE(std::isfinite(node.dirX) && std::isfinite(node.dirZ) && std::isfinite(node.height));
    EXPECT_LE(node.minOffset, node.offset);
    EXPECT_LE(node.offset, node.maxOffset);
    // Edges near the float range, and a zero-width road at the smallest
    // offset: the middle stays between them.
    const float big = std::numeric_limits<float>::max(), tiny = std::numeric_limits<float>::denorm_min();
    for (const auto& [left, right] : {std::pair{big * 0.9f, big}, std::pair{tiny, tiny}}) {
        s.leftOffset = left;
        s.rightOffset = right;
        const PathNode edge = PathNode::FromCookie(s);
        EXPECT_TRUE(edge.minOffset <= edge.offset && edge.offset <= edge.maxOffset) << left;
        EXPECT_TRUE(edge.minOffset <= edge.lineMid && edge.lineMid <= edge.maxOffset) << left;
    }
}

} // namespace
