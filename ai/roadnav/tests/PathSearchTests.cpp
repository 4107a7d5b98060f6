// The path search: its queue, its A* over road ends, what each navigation
// mode may drive through, and the path it writes into the navigator.
#include "ai/roadnav/AStarSearch.h"
#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "game/recorder/Joylog.h"
#include "game/sim/Activity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace RoadNetTest;
using namespace RoadNetworkWriter;

constexpr Vector3 kNorth{0.0f, 0.0f, 1.0f};

// The search activity made by name, released with the fixture.
struct SearchFixture {
    SearchFixture() {
        activity = Sim::Activity::Create(UCrc32("AStarSearch"), Sim::Param());
        search = AStarSearch::Get();
    }
    ~SearchFixture() {
        if (activity != nullptr) activity->Release();
        Sim::FlushDeferredReleases();
    }
    Sim::IActivity* activity = nullptr;
    AStarSearch* search = nullptr;
};

// A network of roads, each a polyline of nodes whose segments run along it
// (roads are the chains between junctions).
NetworkSpec Roads(const std::vector<Vector3>& nodes, const std::vector<std::vector<int>>& roads,
                  uint16_t flags = 0) {
    NetworkSpec n;
    n.profiles.push_back(TwoLanes());
    for (const Vector3& p : nodes)
        n.nodes.push_back(NodeSpec{p, 0});
    for (size_t r = 0; r < roads.size(); ++r) {
        n.roads.push_back(RoadSpec{});
        for (size_t i = 0; i + 1 < roads[r].size(); ++i)
            n.segments.push_back(SegmentSpec{roads[r][i], roads[r][i + 1], int(r), flags});
    }
    return n;
}

// A diamond: from the south (node 0) to a junction S (1), two arms of equal
// length through W (2) and E (3) to a junction N (4), and on north to 5.
// Segments: 0 west arm S-W, 1 W-N, 2 east arm S-E, 3 E-N, 4 N-north, 5 south-S.
NetworkSpec Diamond() {
    return Roads({{0, 0, -50}, {0, 0, 0}, {-50, 0, 50}, {50, 0, 50}, {0, 0, 100}, {0, 0, 150}},
                 {{1, 2, 4}, {1, 3, 4}, {4, 5}, {0, 1}});
}

void Place(WRoadNav& nav, const Vector3& at, const Vector3& heading = kNorth,
           int mode = WRoadNav::kNavRacer) {
    nav.SetNavMode(mode);
    nav.SetPathMode(WRoadNav::kPathRoad);
    ASSERT_TRUE(nav.InitAtPoint(at, heading, true, 1.0f));
}

std::vector<int> PathOf(const WRoadNav& nav) {
    std::vector<int> out;
    for (int i = 0; i < nav.pathCount; ++i)
        out.push_back(nav.path[i]);
    return out;
}

// Consecutive path segments share a node, and the path ends on the goal.
void ExpectConnected(const WRoadNav& nav) {
    for (int i = 0; i + 1 < nav.pathCount; ++i) {
        const WRoadSegment& a = WRoadNetwork::GetSegment(nav.path[i]);
        const WRoadSegment& b = WRoadNetwork::GetSegment(nav.path[i + 1]);
        EXPECT_TRUE(a.nodes[0] == b.nodes[0] || a.nodes[0] == b.nodes[1] || a.nodes[1] == b.nodes[0] ||
                    a.nodes[1] == b.nodes[1])
            << "segments " << nav.path[i] << " and " << nav.path[i + 1];
    }
    ASSERT_GT(nav.pathCount, 0);
    EXPECT_EQ(nav.path[nav.pathCount - 1], nav.goalSegment);
}

TEST(PathSearch, CreatedOnceByNameAndGoneWithItsActivity) {
    EXPECT_EQ(AStarSearch::Get(), nullptr);
    {
        SearchFixture f;
        ASSERT_NE(f.search, nullptr);
        EXPECT_EQ(Sim::Activity::Create(UCrc32("AStarSearch"), Sim::Param()), f.activity);
    }
    EXPECT_EQ(AStarSearch::Get(), nullptr);
    // Without an instance path requests answer false.
    LoadedNetwork net(Straight(Vector3{}, 2, 50.0f), 20.0f);
    WRoadNav nav;
    Place(nav, Vector3{0, 0, 10});
    EXPECT_FALSE(nav.FindPathNow(Vector3{0, 0, 90}, nullptr));
    EXPECT_FALSE(nav.IsPathPending());
}

TEST(PathSearch, FindsTheShorterRoundOfAGridAndWritesEverySegment) {
    // A 4 x 4 grid of 50 m cells, each edge a road of its own; the corners
    // carry stubs so that every grid node is a junction.
    std::vector<Vector3> nodes;
    for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 4; ++x)
            nodes.push_back(Vector3{float(x) * 50.0f, 0.0f, float(z) * 50.0f});
    std::vector<std::vector<int>> roads;
    for (int z = 0; z < 4; ++z)
        for (int x = 0; x < 4; ++x) {
            const int i = z * 4 + x;
            if (x < 3) roads.push_back({i, i + 1});
            if (z < 3) roads.push_back({i, i + 4});
        }
    const int corners[4] = {0, 3, 12, 15};
    for (int c : corners) {
        nodes.push_back(Vector3{nodes[size_t(c)].x, 0.0f, nodes[size_t(c)].z - 20.0f});
        roads.push_back({c, int(nodes.size()) - 1});
    }
    LoadedNetwork net(Roads(nodes, roads), 20.0f);
    SearchFixture f;
    WRoadNav nav;
    Place(nav, Vector3{10, 0, 0}, Vector3{1, 0, 0}); // on the first edge, heading east
    ASSERT_TRUE(nav.FindPathNow(Vector3{150, 0, 140}, nullptr));
    EXPECT_EQ(nav.pathMode, WRoadNav::kPathFollow);
    ExpectConnected(nav);
    // Manhattan: 3 edges east and 3 north, the goal edge included.
    EXPECT_EQ(nav.pathCount, 6);
    EXPECT_NEAR(nav.GetPathDistance(false), 40.0f + 4 * 50.0f + 40.0f, 1.0f);
    EXPECT_EQ(f.search->GetStatus(), AStarSearch::kIdle);
}

TEST(PathSearch, EqualCostsTakeTheNodeInsertedLast) {
    LoadedNetwork net(Diamond(), 20.0f);
    SearchFixture f;
    WRoadNav nav;
    Place(nav, Vector3{0, 0, -20});
    ASSERT_TRUE(nav.FindPathNow(Vector3{0, 0, 130}, nullptr));
    // The east arm is listed after the west arm at S: relaxed last, taken first.
    EXPECT_EQ(PathOf(nav), (std::vector<int>{5, 2, 3, 4}));
}

TEST(PathSearch, StatusTable) {
    struct Case {
        const char* what;
        int pieces;
        float length;
        float startZ, goalZ;
        int mode;
        bool trail;
        int status; // of the last Step
        int count;
    };
    const Case cases[] = {
        {"goal on its own trail", 3, 50.0f, 10.0f, 30.0f, WRoadNav::kNavRacer, true, AStarSearch::kOnTrail,
         0},
        {"ahead on the next segment", 3, 50.0f, 10.0f, 80.0f, WRoadNav::kNavRacer, false, AStarSearch::kFound,
         2},
        {"more than 510 segments", 600, 2.0f, 1.0f, 1195.0f, WRoadNav::kNavRacer, false, AStarSearch::kFailed,
         0},
        {"behind on its own segment", 3, 50.0f, 30.0f, 10.0f, WRoadNav::kNavRacer, false, AStarSearch::kFound,
         1},
        {"behind on its own segment, route mode", 3, 50.0f, 30.0f, 10.0f, WRoadNav::kNavRoute, false,
         AStarSearch::kFailed, 0},
        {"off every road", 3, 50.0f, 10.0f, 900.0f, WRoadNav::kNavRacer, false, AStarSearch::kFailed, 0},
    };
    for (const Case& c : cases) {
        LoadedNetwork net(Straight(Vector3{}, c.pieces, c.length), 20.0f);
        SearchFixture f;
        std::unique_ptr<WRoadNav> nav(c.trail ? new WRoadNavWithCookies() : new WRoadNav());
        if (!c.trail) nav->SetTrailEnabled(false);
        Place(*nav, Vector3{0, 0, c.startZ}, kNorth, c.mode);
        const Vector3 goal{c.goalZ > 800.0f ? 500.0f : 0.0f, 0.0f, c.goalZ};
        ASSERT_TRUE(nav->RequestPath(goal, nullptr, nullptr)) << c.what;
        f.search->Service(1000.0f);
        EXPECT_TRUE(f.search->IsEmpty()) << c.what;
        EXPECT_EQ(nav->pathCount, c.count) << c.what;
        if (c.status == AStarSearch::kFailed) {
            EXPECT_NE(nav->pathMode, WRoadNav::kPathFollow) << c.what;
        }
        if (c.status == AStarSearch::kFound) {
            EXPECT_EQ(nav->pathMode, WRoadNav::kPathFollow) << c.what;
        }
        if (c.count == 1) {
            EXPECT_EQ(nav->direction, 0) << c.what << ": turned round toward the goal";
        }
    }
}

TEST(PathSearch, ModesDecideOneWaysAndBarrierCuts) {
    // The diamond with a shorter east arm, driven from the north to the south.
    NetworkSpec spec = Diamond();
    spec.nodes[3].position.x = 30.0f;
    struct Case {
        const char* what;
        int mode;
        uint16_t mark; // on the east arm
        bool east;     // the route takes it
    };
    const Case cases[] = {
        {"free arm", WRoadNav::kNavRacer, 0, true},
        {"racer: one-way entered at B", WRoadNav::kNavRacer, WRoadSegment::kOneWay, false},
        {"traffic: one-way entered at B", WRoadNav::kNavTraffic, WRoadSegment::kOneWay, true},
        {"chopper: one-way entered at B", WRoadNav::kNavChopper, WRoadSegment::kOneWay, true},
        {"cop: one-way entered at B", WRoadNav::kNavCop, WRoadSegment::kOneWay, false},
        {"cop: barrier cut", WRoadNav::kNavCop, WRoadSegment::kBarrier1, true},
        {"guidance: barrier cut", WRoadNav::kNavGuidance, WRoadSegment::kBarrier2, false},
    };
    for (const Case& c : cases) {
        LoadedNetwork net(spec, 20.0f);
        SearchFixture f;
        WRoadNetwork::GetSegment(2).flags |= c.mark;
        WRoadNetwork::GetSegment(3).flags |= c.mark;
        WRoadNav nav;
        Place(nav, Vector3{0, 0, 130}, Vector3{0, 0, -1}, c.mode);
        ASSERT_TRUE(nav.FindPathNow(Vector3{0, 0, -30}, nullptr)) << c.what;
        ExpectConnected(nav);
        EXPECT_EQ(nav.PathContains(3), c.east) << c.what;
        EXPECT_EQ(nav.PathContains(1), !c.east) << c.what;
    }
}

TEST(PathSearch, QueueHoldsSixteenRequestsAndFindPathNowServesThemAll) {
    LoadedNetwork net(Diamond(), 20.0f);
    SearchFixture f;
    std::vector<std::unique_ptr<WRoadNav>> navs;
    for (int i = 0; i < 17; ++i) {
        navs.push_back(std::make_unique<WRoadNav>());
        Place(*navs.back(), Vector3{0, 0, -40.0f + float(i)});
    }
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(navs[size_t(i)]->RequestPath(Vector3{0, 0, 130}, nullptr, nullptr)) << i;
    // A queued navigator asking again keeps its place.
    EXPECT_TRUE(navs[3]->RequestPath(Vector3{0, 0, 130}, nullptr, nullptr));
    EXPECT_FALSE(navs[16]->RequestPath(Vector3{0, 0, 130}, nullptr, nullptr));
    // Cancelling frees the slot.
    navs[5]->ClearPath();
    EXPECT_FALSE(navs[5]->IsPathPending());
    EXPECT_TRUE(navs[16]->RequestPath(Vector3{0, 0, 130}, nullptr, nullptr));
    EXPECT_TRUE(navs[0]->FindPathNow(Vector3{0, 0, 130}, nullptr));
    EXPECT_TRUE(f.search->IsEmpty());
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(navs[size_t(i)]->pathCount > 0, i != 5) << i;
    // A navigator that goes away leaves nothing queued behind.
    navs[1]->RequestPath(Vector3{0, 0, 130}, nullptr, nullptr);
    navs[1].reset();
    EXPECT_TRUE(f.search->IsEmpty());
}

TEST(PathSearch, GoalDirectionPicksTheGoalEnd) {
    LoadedNetwork net(Diamond(), 20.0f);
    SearchFixture f;
    WRoadNav nav;
    Place(nav, Vector3{0, 0, -20});
    // Arriving at the goal point heading south: the route must reach the
    // northern segment's far end first, which it cannot (a dead end), so it
    // enters it from the north only by turning at the end: no route.
    const Vector3 south{0, 0, -1};
    EXPECT_FALSE(nav.FindPathNow(Vector3{0, 0, 130}, &south));
    const Vector3 north = kNorth;
    EXPECT_TRUE(nav.FindPathNow(Vector3{0, 0, 130}, &north));
    ExpectConnected(nav);
}

} // namespace

namespace {

TEST(PathSearch, ReplaysItsIterationCountsAndTimes) {
    LoadedNetwork net(Diamond(), 20.0f);
    SearchFixture f;
    const std::string file = ::testing::TempDir() + "path_search.jlg";
    ASSERT_TRUE(Joylog::StartCapture(file));
    WRoadNav nav;
    Place(nav, Vector3{0, 0, -20});
    ASSERT_TRUE(nav.FindPathNow(Vector3{0, 0, 130}, nullptr));
    const std::vector<int> recorded = PathOf(nav);
    const uint32_t expansions = f.search->GetExpansions();
    const float time = f.search->GetSearchTime();
    ASSERT_TRUE(Joylog::Stop());

    ASSERT_TRUE(Joylog::StartReplay(file));
    WRoadNav again;
    Place(again, Vector3{0, 0, -20});
    EXPECT_TRUE(again.FindPathNow(Vector3{0, 0, 130}, nullptr));
    EXPECT_EQ(PathOf(again), recorded);
    EXPECT_EQ(f.search->GetExpansions(), expansions);
    EXPECT_EQ(f.search->GetSearchTime(), time);
    Joylog::Stop();
    std::remove(file.c_str());
}

} // namespace
