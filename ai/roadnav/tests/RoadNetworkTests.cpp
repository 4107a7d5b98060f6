// The road network: loading and refusing the blocks, the stored units, the
// closest-segment lookup and the race marks.
#include "ai/roadnav/RoadRaceServices.h"
#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "core/Chunk.h"
#include "game/sim/SimSystem.h"
#include "world/streaming/TrackPathManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

using namespace RoadNetTest;
using namespace RoadNetworkWriter;

// A race with shortcut markers and barrier exemptions; counts what the
// network asks of it.
struct TestRace final : NoRoadRaceStatus {
    bool Exists() override { return true; }
    bool HasRaceParameters() override { return true; }
    int GetNumShortcuts() override {
        ++asked;
        return int(shortcuts.size());
    }
    bool GetShortcutMarker(int i, Vector3& p, Vector3& d) override {
        p = shortcuts[size_t(i)];
        d = Vector3{0.0f, 0.0f, 1.0f};
        return true;
    }
    int GetNumBarrierExemptions() override {
        ++asked;
        return int(exemptions.size());
    }
    bool GetBarrierExemption(int i, Vector3& p, Vector3& d) override {
        p = exemptions[size_t(i)];
        d = Vector3{0.0f, 0.0f, 1.0f};
        return true;
    }
    std::vector<Vector3> shortcuts, exemptions;
    int asked = 0;
};

TEST(RoadNetwork, RegistersAsASimulationService) {
    const Sim::Service* service = Sim::Service::Find(UCrc32("WRoadNetwork"));
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->GetStart(), &WRoadNetwork::Load);
    EXPECT_EQ(service->GetStop(), &WRoadNetwork::Unload);
}

TEST(RoadNetwork, LoadsTheTablesInPlaceAndReadsTheStoredUnits) {
    NetworkSpec spec = Straight(Vector3{}, 2, 100.0f);
    spec.extraCount = 3;
    spec.profiles[0].lanes.push_back(LaneSpec{4, 3.0f, 100.0f}); // a lane 100 m out
    LoadedNetwork net(spec);
    ASSERT_TRUE(WRoadNetwork::IsLoaded());
    EXPECT_EQ(WRoadNetwork::NumNodes(), 3);
    EXPECT_EQ(WRoadNetwork::NumSegments(), 2);
    EXPECT_EQ(WRoadNetwork::GetTotalSize(), 64u + 3 * 32 + 2 * 22 + 3 * 64 + 8);
    EXPECT_NEAR(WRoadNetwork::GetSegment(0).Length(), 100.0f, 0.02f);
    EXPECT_EQ(WRoadNetwork::GetRoad(0).shortcut, 255); // the marks start cleared

    // The stored units at their ends: 65535 is 1000 m of length and 500 m
    // of handle, a lane field of 8191 is 100 m.
    WRoadSegment s{};
    s.length = 65535;
    s.handleLengthA = 65535;
    s.handleDirA[0] = 127;
    EXPECT_FLOAT_EQ(s.Length(), 1000.0f);
    EXPECT_FLOAT_EQ(WRoadNetwork::GetHandleAtA(s).x, 500.0f);
    EXPECT_FLOAT_EQ(WRoadNetwork::GetProfile(0).LaneOffset(2), 100.0f);
    EXPECT_EQ(WRoadNetwork::GetProfile(0).LaneType(2), 4);
    EXPECT_EQ(WRoadNetwork::GetProfile(0).LaneType(3), -1); // past the lanes: nothing
}

TEST(RoadNetwork, ANodeCountOfZeroLeavesItUnloadedAndMarksNothing) {
    TestRace race;
    RoadRaceService::Scoped installed(race);
    NetworkSpec empty;
    {
        LoadedNetwork net(empty);
        EXPECT_TRUE(WRoadNetwork::Exists());
        EXPECT_FALSE(WRoadNetwork::IsLoaded());
        EXPECT_EQ(race.asked, 0);
        WRoadNav nav;
        EXPECT_FALSE(nav.InitAtPoint(Vector3{}, Vector3{0, 0, 1}));
    }
    // A network that loads asks the race for its shortcuts and exemptions.
    LoadedNetwork net(Straight(Vector3{}, 1, 50.0f));
    EXPECT_TRUE(WRoadNetwork::IsLoaded());
    EXPECT_EQ(race.asked, 2);
}

TEST(RoadNetwork, DamagedBlocksRefuseTheWholeNetwork) {
    struct Case {
        const char* what;
        std::function<void(NetworkSpec&, Blocks&)> damage;
    };
    auto word = [](std::vector<uint8_t>& bytes, size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
    const Case cases[] = {
        {"segment count past its block", [&](NetworkSpec&, Blocks& b) { word(b.header, 4, 3); }},
        {"node count past its block", [&](NetworkSpec&, Blocks& b) { word(b.header, 2, 40); }},
        // (a leaf's padding to 16 bytes is part of it: 3 roads need 24 bytes)
        {"road count past its block", [&](NetworkSpec&, Blocks& b) { word(b.header, 8, 3); }},
        {"no header", [](NetworkSpec&, Blocks& b) { b.header.clear(); }},
        {"no segment block", [](NetworkSpec&, Blocks& b) { b.segments.clear(); }},
        {"a segment's node", [&](NetworkSpec&, Blocks& b) { word(b.segments, 22 + 2, 9); }},
        {"a segment's road", [&](NetworkSpec&, Blocks& b) { word(b.segments, 6, 5); }},
        {"a segment's road below -1", [&](NetworkSpec&, Blocks& b) { word(b.segments, 6, uint16_t(-2)); }},
        {"a node's segment", [&](NetworkSpec&, Blocks& b) { word(b.nodes, 18, 7); }},
        {"a node's profile", [&](NetworkSpec&, Blocks& b) { word(b.nodes, 14, 1); }},
        {"eight segments at a node", [](NetworkSpec&, Blocks& b) { b.nodes[16] = 8; }},
        {"sixteen lanes", [](NetworkSpec&, Blocks& b) { b.profiles[0] = 16; }},
        {"a split past the lanes", [](NetworkSpec&, Blocks& b) { b.profiles[1] = 3; }},
        {"a node off the number line",
         [](NetworkSpec&, Blocks& b) {
             const float nan = std::nanf("");
             std::memcpy(&b.nodes[4], &nan, 4);
         }},
    };
    for (const Case& c : cases) {
        NetworkSpec spec = Straight(Vector3{}, 2, 50.0f);
        Blocks blocks = Write(spec);
        c.damage(spec, blocks);
        LoadedNetwork net(GridFor(spec, blocks));
        EXPECT_FALSE(WRoadNetwork::IsLoaded()) << c.what;
        EXPECT_EQ(WRoadNetwork::NumSegments(), 0) << c.what;
        WRoadNav nav;
        EXPECT_FALSE(nav.InitAtPoint(Vector3{0, 0, 20}, Vector3{0, 0, 1})) << c.what;
        Vector3 foot;
        float t = 0.0f;
        EXPECT_EQ(WRoadNetwork::FindSegment(nav, Vector3{0, 0, 20}, Vector3{}, 0.0f, foot, t), -1) << c.what;
    }
}

// A point near two segments: the lookups, their passes and the heading term.
TEST(RoadNetwork, FindSegmentKeepsTheFirstPassThatFindsAnything) {
    // Segment 0 near the corner of the first pass's square (about 53 m
    // away); segment 1 straight out at x = 45, outside the first square but
    // closer.
    NetworkSpec spec;
    spec.roads.assign(2, RoadSpec{});
    spec.nodes = {{{38.0f, 0, 38.0f}},
                  {{38.0f, 0, 39.0f}},
                  {{45.0f, 0, -5.0f}},
                  {{45.0f, 0, 5.0f}},
                  {{-200.0f, 0, -200.0f}}};
    spec.segments = {{0, 1, 0}, {2, 3, 1}};
    LoadedNetwork net(GridFor(spec, 20.0f, 20.0f));
    ASSERT_TRUE(WRoadNetwork::IsLoaded());
    WRoadNav nav;
    Vector3 foot;
    float t;
    EXPECT_EQ(WRoadNetwork::FindSegment(nav, Vector3{0, 0, 0}, Vector3{}, 0.0f, foot, t), 0);

    // Without the near one the second pass finds the other.
    spec.segments.erase(spec.segments.begin());
    LoadedNetwork second(GridFor(spec, 20.0f, 20.0f));
    EXPECT_EQ(WRoadNetwork::FindSegment(nav, Vector3{0, 0, 0}, Vector3{}, 0.0f, foot, t), 0);
    EXPECT_NEAR(foot.x, 45.0f, 1e-4f);
    EXPECT_NEAR(t, 0.5f, 1e-4f);
    // Nothing within 160 m.
    EXPECT_EQ(WRoadNetwork::FindSegment(nav, Vector3{-150, 0, -150}, Vector3{}, 0.0f, foot, t), -1);
}

// Many straight segments side by side: every look-up finds the one whose
// chord passes nearest (segments that cannot beat the best so far are
// skipped, never one that could).
TEST(RoadNetwork, FindSegmentFindsTheNearestOfMany) {
    NetworkSpec spec;
    spec.roads.assign(1, RoadSpec{});
    uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    const int kSegments = 24;
    for (int i = 0; i < kSegments; ++i) {
        const Vector3 a{60.0f * next() - 30.0f, 0.0f, 60.0f * next() - 30.0f};
        const float angle = 6.2831853f * next(), length = 2.0f + 10.0f * next();
        spec.nodes.push_back({a});
        spec.nodes.push_back({{a.x + length * std::cos(angle), 0.0f, a.z + length * std::sin(angle)}});
        spec.segments.push_back({2 * i, 2 * i + 1, 0});
    }
    LoadedNetwork net(GridFor(spec, 20.0f, 20.0f));
    ASSERT_TRUE(WRoadNetwork::IsLoaded());
    auto distance = [&spec](int s, const Vector3& p) {
        const Vector3 a = spec.nodes[spec.segments[size_t(s)].a].position;
        const Vector3 b = spec.nodes[spec.segments[size_t(s)].b].position;
        const float dx = b.x - a.x, dz = b.z - a.z;
        float t = ((p.x - a.x) * dx + (p.z - a.z) * dz) / (dx * dx + dz * dz);
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        return std::hypot(p.x - a.x - t * dx, p.z - a.z - t * dz);
    };
    WRoadNav nav;
    int checked = 0;
    for (float x = -28.0f; x <= 28.0f; x += 3.5f)
        for (float z = -28.0f; z <= 28.0f; z += 3.5f) {
            const Vector3 p{x, 0.0f, z};
            int nearest = 0;
            float d0 = distance(0, p), d1 = 1e30f;
            for (int s = 1; s < kSegments; ++s) {
                const float d = distance(s, p);
                if (d < d0) {
                    d1 = d0;
                    d0 = d;
                    nearest = s;
                } else if (d < d1) {
                    d1 = d;
                }
            }
            if (d1 - d0 < 0.01f) continue; // too close to call
            Vector3 foot;
            float t;
            EXPECT_EQ(WRoadNetwork::FindSegment(nav, p, Vector3{0, 0, 1}, 0.0f, foot, t), nearest)
                << "at " << x << ", " << z;
            ++checked;
        }
    EXPECT_GT(checked, 200);
}

TEST(RoadNetwork, AOneWaySegmentMetInReverseScoresTwentyTimesTheWeightMore) {
    // Two parallel segments along +z: the one-way 4 m to the right, the
    // two-way 4.5 m to the left.
    NetworkSpec spec;
    spec.roads.assign(2, RoadSpec{});
    spec.nodes = {{{4.0f, 0, -20}}, {{4.0f, 0, 20}}, {{-4.5f, 0, -20}}, {{-4.5f, 0, 20}}};
    spec.segments = {{0, 1, 0, WRoadSegment::kOneWay}, {2, 3, 1}};
    LoadedNetwork net(spec);
    WRoadNav nav;
    Vector3 foot;
    float t;
    struct Case {
        Vector3 heading;
        float weight;
        int expected;
    } cases[] = {
        {{0, 0, 1}, 1.0f, 0},   // along both: the nearer one
        {{0, 0, -1}, 1.0f, 1},  // reversed: +20 on the one-way only
        {{0, 0, -1}, 0.01f, 0}, // +0.2 leaves the one-way nearer
        {{0, 0, -1}, 0.0f, 0},  // no weight: distance alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(WRoadNetwork::FindSegment(nav, Vector3{}, c.heading, c.weight, foot, t), c.expected)
            << c.heading.z << " " << c.weight;
}

TEST(RoadNetwork, CurvatureOfADegenerateCurveIsAThousand) {
    CubicCurve curve;
    curve.SetControlPoints(Vector3{}, Vector3{}, Vector3{}, Vector3{});
    EXPECT_EQ(curve.Curvature(0.5f), 1000.0f);
    // Straight with zero handles: no derivative at the ends.
    curve.SetControlPoints(Vector3{}, Vector3{}, Vector3{0, 0, 10}, Vector3{0, 0, 10});
    EXPECT_EQ(curve.Curvature(0.0f), 1000.0f);
    EXPECT_EQ(curve.Curvature(0.5f), 0.0f);
    // A left turn of radius 10 (anticlockwise seen from above, +x to +z)
    // has a curvature near 1/10.
    const float k = 0.5523f * 10.0f;
    curve.SetControlPoints(Vector3{10, 0, 0}, Vector3{10, 0, k}, Vector3{k, 0, 10}, Vector3{0, 0, 10});
    EXPECT_NEAR(std::fabs(curve.Curvature(0.5f)), 0.1f, 0.002f);
}

// Loads a barrier table into the track paths: each barrier a 2-D line in the
// map plane (z, -x), enabled, with its kind byte.
struct Barriers {
    struct Line {
        Vector2 a, b;
        uint8_t kind;
    };
    explicit Barriers(const std::vector<Line>& lines) {
        std::vector<uint8_t> bytes;
        for (const Line& l : lines) {
            TrackPathBarrier b{};
            const float words[4] = {l.a.x, l.a.y, l.b.x, l.b.y};
            std::memcpy(b.navigation, words, sizeof words);
            b.enabled = 1;
            b.unused = l.kind;
            const auto* p = reinterpret_cast<const uint8_t*>(&b);
            bytes.insert(bytes.end(), p, p + sizeof b);
        }
        chunk = std::make_unique<WorldTest::ChunkImage>(TrackPathChunks::kBarriers, bytes);
        TrackPathManager::LoadChunk(chunk->Header());
    }
    ~Barriers() { TrackPathManager::UnloadChunk(chunk->Header()); }
    std::unique_ptr<WorldTest::ChunkImage> chunk;
};

TEST(RoadNetwork, BarriersCutTheRoadsTheyCrossExceptTheExemptOnes) {
    // Three parallel roads along +z at x = -20, 0 and 20; a barrier of the
    // second kind across all three at z = 50 and one of the first kind across
    // the right road at z = 80. The race exempts the middle road.
    NetworkSpec spec;
    spec.roads.assign(3, RoadSpec{});
    for (int r = 0; r < 3; ++r) {
        const float x = -20.0f + 20.0f * float(r);
        spec.nodes.push_back({{x, 0, 0}});
        spec.nodes.push_back({{x, 0, 100}});
        spec.segments.push_back({2 * r, 2 * r + 1, r});
    }
    // Map plane: (z, -x).
    Barriers barriers({{{50.0f, 30.0f}, {50.0f, -30.0f}, 1}, {{80.0f, -15.0f}, {80.0f, -25.0f}, 0}});
    TestRace race;
    race.exemptions = {Vector3{0.5f, 0, 20}};
    RoadRaceService::Scoped installed(race);
    LoadedNetwork net(spec, 20.0f);
    ASSERT_TRUE(WRoadNetwork::IsLoaded());
    auto flags = [](int s) { return WRoadNetwork::GetSegment(s).flags & 0x3000; };
    EXPECT_EQ(flags(0), WRoadSegment::kBarrier2);
    EXPECT_EQ(flags(1), 0) << "the exempt road";
    EXPECT_EQ(flags(2), WRoadSegment::kBarrier2 | WRoadSegment::kBarrier1);

    // Without exemptions every crossed road is cut.
    race.exemptions.clear();
    WRoadNetwork::ApplyBarriers();
    EXPECT_EQ(flags(1), WRoadSegment::kBarrier2);
}

TEST(RoadNetwork, ShortcutMarkersNumberTheirRoadsTheLaterWinning) {
    NetworkSpec spec = Straight(Vector3{}, 2, 100.0f);
    spec.roads.push_back(RoadSpec{});
    spec.segments[1].road = 1;
    TestRace race;
    race.shortcuts = {Vector3{0.5f, 0, 150}, Vector3{0.5f, 0, 170}, Vector3{0, 0, 500}};
    RoadRaceService::Scoped installed(race);
    LoadedNetwork net(spec, 20.0f);
    EXPECT_EQ(WRoadNetwork::GetRoad(1).shortcut, 1);
    EXPECT_EQ(WRoadNetwork::GetRoad(0).shortcut, 255);
    EXPECT_TRUE(WRoadNetwork::GetSegment(1).Has(WRoadSegment::kShortcut));
    EXPECT_FALSE(WRoadNetwork::GetSegment(0).Has(WRoadSegment::kShortcut));
    EXPECT_EQ(WRoadNetwork::GetShortcutOfSegment(WRoadNetwork::GetSegment(1)), 1);
    EXPECT_EQ(WRoadNetwork::FirstUnroutedShortcutSegment(), 1);
}

TEST(RoadNetwork, MarkingARouteSetsItsSegmentsAndDirections) {
    LoadedNetwork net(Straight(Vector3{}, 3, 50.0f), 20.0f);
    WRoadNav nav;
    uint16_t* path = nav.GetPathBuffer();
    ASSERT_NE(path, nullptr);
    path[0] = 2;
    path[1] = 1;
    nav.pathCount = 2;
    nav.pathMode = WRoadNav::kPathFollow;
    WRoadNetwork::MarkRaceRoute(nav);
    WRoadNetwork::SetRouteMarked(true);
    // The route runs from segment 2 back to segment 1: from B to A.
    EXPECT_EQ(WRoadNetwork::GetSegment(2).flags & 0x8004, WRoadSegment::kRaceRoute);
    EXPECT_EQ(WRoadNetwork::GetSegment(1).flags & 0x8004, WRoadSegment::kRaceRoute);
    EXPECT_EQ(WRoadNetwork::GetSegment(0).flags & 0x8004, 0);
    EXPECT_TRUE(WRoadNetwork::RouteArrivesAt(WRoadNetwork::GetSegment(1), 1));
    EXPECT_TRUE(WRoadNetwork::IsRouteMarked());
    WRoadNetwork::ClearRaceRoute();
    EXPECT_FALSE(WRoadNetwork::IsRouteMarked());
    EXPECT_EQ(WRoadNetwork::GetSegment(2).flags & 0x8004, 0);
}

TEST(RoadNetwork, LanesAreReadPerSideAndMirroredPerEnd) {
    ProfileSpec p;
    // Stored: two lanes toward A (a bus lane outermost), three toward B.
    p.lanes = {{5, 3, 5.25f}, {1, 3, 1.75f}, {1, 3, 1.75f}, {1, 3, 5.25f}, {2, 3, 8.75f}};
    p.split = 2;
    NetworkSpec spec = Straight(Vector3{}, 1, 50.0f);
    spec.profiles[0] = p;
    spec.segments[0].flags = WRoadSegment::kMirrorB;
    LoadedNetwork net(spec);
    const WRoadSegment& s = WRoadNetwork::GetSegment(0);
    const WRoadProfileView atA = WRoadNetwork::ReadEndProfile(s, 0), atB = WRoadNetwork::ReadEndProfile(s, 1);
    EXPECT_EQ(WRoadNetwork::CountLanes(atA, 0), 1);
    EXPECT_EQ(WRoadNetwork::CountLanes(atA, 1), 2);
    EXPECT_EQ(WRoadNetwork::LaneFromInside(atA, 0, 1), 2);
    EXPECT_EQ(WRoadNetwork::LaneFromInside(atA, 1, 1), 3);
    EXPECT_EQ(WRoadNetwork::LaneFromInside(atA, 5, 1), 3); // past the lanes: the last met
    EXPECT_EQ(WRoadNetwork::LaneFromOutside(atA, 0, 1), 3);
    EXPECT_NEAR(atA.Coordinate(0), -5.25f, 0.01f);
    // Mirrored at B: the split becomes 3 and the lanes run the other way.
    EXPECT_EQ(atB.Split(), 3);
    EXPECT_EQ(atB.Type(0), 2);
    EXPECT_NEAR(atB.Coordinate(0), -8.75f, 0.01f);
    EXPECT_EQ(WRoadNetwork::CountLanes(atB, 0), 2);
    EXPECT_EQ(WRoadNetwork::CountLanes(atB, 1), 1);
}

} // namespace
