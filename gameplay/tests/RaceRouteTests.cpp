// The race's route over a written road network (legs, lengths, node
// distances, marks beyond the ends, branch scales), the lap-time table's
// queries and the sector share of the race.
#include "ai/roadnav/AStarSearch.h"
#include "ai/roadnav/RaceTimeEstimate.h"
#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "game/sim/Activity.h"
#include "gameplay/GameplayStartup.h"
#include "gameplay/tests/RaceRig.h"
#include "world/WorldRaceLine.h"

#include <gtest/gtest.h>

using namespace RaceRig;
using namespace RoadNetworkWriter;

namespace {

// The path search, made by name as the simulation makes it.
struct PathSearch {
    PathSearch() { activity = Sim::Activity::Create(UCrc32("AStarSearch"), Sim::Param()); }
    ~PathSearch() {
        if (activity != nullptr) activity->Release();
        Sim::FlushDeferredReleases();
    }
    Sim::IActivity* activity = nullptr;
};

// A chain of nodes, pieces of at most `piece` metres between the corners,
// one road per stretch between corners; `closed` joins the last corner to
// the first. Roads meet at junctions, so each corner of a closed chain gets
// a 20 m dead-end spur (a road of its own) pointing away from the origin.
NetworkSpec Polyline(const std::vector<Vector3>& corners, float piece, bool closed) {
    NetworkSpec n;
    n.profiles.push_back(RoadNetTest::TwoLanes());
    const size_t stretches = closed ? corners.size() : corners.size() - 1;
    std::vector<int> cornerNode;
    for (size_t c = 0; c < corners.size(); ++c) {
        cornerNode.push_back(int(n.nodes.size()));
        n.nodes.push_back(NodeSpec{corners[c], 0});
        if (c >= stretches) break;
        const Vector3& a = corners[c];
        const Vector3& b = corners[(c + 1) % corners.size()];
        const float len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
        const int pieces = std::max(1, int(std::ceil(len / piece)));
        for (int k = 1; k < pieces; ++k) {
            const float f = float(k) / float(pieces);
            n.nodes.push_back(NodeSpec{{a.x + (b.x - a.x) * f, 0.0f, a.z + (b.z - a.z) * f}, 0});
        }
    }
    const int total = int(n.nodes.size());
    for (size_t c = 0; c < stretches; ++c) {
        n.roads.push_back(RoadSpec{});
        const int from = cornerNode[c];
        const int to = c + 1 < cornerNode.size() ? cornerNode[c + 1] : (closed ? 0 : total - 1);
        const int last = to == 0 ? total : to;
        for (int k = from; k < last; ++k)
            n.segments.push_back(SegmentSpec{k, (k + 1) % total, int(c)});
    }
    if (closed) {
        for (size_t c = 0; c < corners.size(); ++c) {
            const Vector3& p = corners[c];
            const float l = std::max(1.0f, std::sqrt(p.x * p.x + p.z * p.z));
            const int spur = int(n.nodes.size());
            n.nodes.push_back(
                NodeSpec{{p.x + (p.x + 1.0f) / l * 14.0f, 0.0f, p.z + (p.z + 1.0f) / l * 14.0f}, 0});
            n.roads.push_back(RoadSpec{});
            n.segments.push_back(SegmentSpec{cornerNode[c], spur, int(n.roads.size()) - 1});
        }
    }
    return n;
}

class RaceRoute : public RaceFixture {
protected:
    static GRaceStatus::RouteSpec Spec(std::vector<std::pair<Vector3, Vector3>> points, bool loop, int laps) {
        GRaceStatus::RouteSpec spec;
        for (auto& [p, d] : points) {
            spec.positions.push_back(p);
            spec.directions.push_back(d);
        }
        spec.loop = loop;
        spec.laps = laps;
        return spec;
    }
    PathSearch mSearch;
};

constexpr Vector3 kPlusX{1, 0, 0};
constexpr Vector3 kPlusZ{0, 0, 1};

TEST_F(RaceRoute, ALoopRaceMeasuresItsLegsLapsAndNodeDistances) {
    // 400 x 200 m rectangle; start at the bottom's centre heading +x, one
    // checkpoint at the right edge's centre, the finish on the start.
    RoadNetTest::LoadedNetwork net(
        Polyline({{0, 0, 0}, {400, 0, 0}, {400, 0, 200}, {0, 0, 200}}, 50.0f, true));
    ASSERT_TRUE(WRoadNetwork::IsLoaded());
    const Vector3 start{200, 0, 0}, checkpoint{400, 0, 100};
    mRace->BuildRoute(Spec({{start, kPlusX}, {checkpoint, kPlusZ}, {start, kPlusX}}, true, 3));
    EXPECT_EQ(mRace->routeFlags & GRaceStatus::kRouteNoPath, 0);
    ASSERT_EQ(mRace->numLegs, 3);
    EXPECT_NEAR(mRace->legs[0], 300.0f, 1.0f);
    EXPECT_NEAR(mRace->legs[1], 900.0f, 1.0f);
    EXPECT_NEAR(mRace->legs[2], 300.0f, 1.0f);
    EXPECT_NEAR(mRace->lapLength, 1200.0f, 1.0f);
    EXPECT_NEAR(mRace->firstLapLength, 1200.0f, 1.0f);
    EXPECT_NEAR(mRace->raceLength, 3600.0f, 1.0f);
    EXPECT_TRUE(mRace->keepsNodeDistances);
    EXPECT_TRUE(WRoadNetwork::IsRouteMarked());
    // The corner at (400, 0) lies 200 m along, the top centre 600 m, the
    // top-left corner 800 m;
    // every node distance lies within one lap.
    const auto corner = mRace->nodeDistances.find(8);
    ASSERT_NE(corner, mRace->nodeDistances.end());
    EXPECT_NEAR(corner->second, 200.0f, 1.0f);
    EXPECT_NEAR(mRace->nodeDistances.at(16), 600.0f, 1.0f);
    EXPECT_NEAR(mRace->nodeDistances.at(20), 800.0f, 1.0f);
    for (auto& [node, d] : mRace->nodeDistances) {
        EXPECT_GE(d, 0.0f) << node;
        EXPECT_LT(d, 1200.0f) << node;
    }
}

TEST_F(RaceRoute, APointToPointRaceMarksTheRoadBeyondItsEnds) {
    // A straight road of 400 segments of 10 m along +z; the race runs from
    // 1,000 m to 1,500 m.
    RoadNetTest::LoadedNetwork net(RoadNetTest::Straight({0, 0, 0}, 400, 10.0f), 50.0f);
    ASSERT_TRUE(WRoadNetwork::IsLoaded());
    mRace->BuildRoute(Spec({{{0, 0, 1005}, kPlusZ}, {{0, 0, 1505}, kPlusZ}}, false, 1));
    ASSERT_EQ(mRace->numLegs, 1);
    EXPECT_NEAR(mRace->raceLength, 500.0f, 1.0f);
    EXPECT_EQ(mRace->lapLength, mRace->raceLength);
    int before = 0, route = 0, after = 0;
    for (int i = 0; i < WRoadNetwork::NumSegments(); ++i) {
        if (!WRoadNetwork::GetSegment(i).IsOnRoute()) continue;
        if (i < 100)
            ++before;
        else if (i <= 150)
            ++route;
        else
            ++after;
    }
    EXPECT_EQ(before, GRaceStatus::kMarkBeforeStart);
    EXPECT_EQ(route, 51);
    EXPECT_EQ(after, GRaceStatus::kMarkPastFinish);
    // The segments before the start run with the race.
    EXPECT_TRUE(WRoadNetwork::GetSegment(80).Has(WRoadSegment::kRouteDirection));
}

TEST_F(RaceRoute, ThePresentationResetMarksTheLastRouteAgain) {
    RoadNetTest::LoadedNetwork net(RoadNetTest::Straight({0, 0, 0}, 400, 10.0f), 50.0f);
    ASSERT_TRUE(WRoadNetwork::IsLoaded());
    auto marked = [] {
        std::vector<int> on;
        for (int i = 0; i < WRoadNetwork::NumSegments(); ++i)
            if (WRoadNetwork::GetSegment(i).IsOnRoute()) on.push_back(i);
        return on;
    };
    GameplayWorldImpl world;
    world.RebuildRaceRoutes(); // no route built yet: nothing
    EXPECT_TRUE(marked().empty());

    mRace->BuildRoute(Spec({{{0, 0, 2005}, kPlusZ}, {{0, 0, 2505}, kPlusZ}}, false, 1));
    const std::vector<int> second = marked();
    const float length = mRace->raceLength;
    WRoadNetwork::ClearRaceRoute();
    mRace->BuildRoute(Spec({{{0, 0, 1005}, kPlusZ}, {{0, 0, 1505}, kPlusZ}}, false, 1));
    const std::vector<int> first = marked();
    // A route built over an older one leaves the older marks; the rebuild
    // clears them and marks only the route last built.
    mRace->BuildRoute(Spec({{{0, 0, 2005}, kPlusZ}, {{0, 0, 2505}, kPlusZ}}, false, 1));
    EXPECT_GT(marked().size(), second.size());
    world.RebuildRaceRoutes();
    EXPECT_EQ(marked(), second);
    EXPECT_NE(marked(), first);
    EXPECT_EQ(mRace->raceLength, length);
    EXPECT_TRUE(WRoadNetwork::IsRouteMarked());

    // Free roaming drops the race's route: a later reset marks nothing.
    mRace->SetRoaming();
    WRoadNetwork::ClearRaceRoute();
    world.RebuildRaceRoutes();
    EXPECT_TRUE(marked().empty());
}

TEST_F(RaceRoute, AFailedLegFallsBackOnTheStraightDistance) {
    // No network at all: the leg is the straight distance and flagged.
    mRace->BuildRoute(Spec({{{0, 0, 0}, kPlusZ}, {{30, 0, 40}, kPlusZ}}, false, 1));
    EXPECT_EQ(mRace->routeFlags & GRaceStatus::kRouteNoPath, GRaceStatus::kRouteNoPath);
    EXPECT_FLOAT_EQ(mRace->raceLength, 50.0f);
    EXPECT_FALSE(mRace->keepsNodeDistances);
}

TEST_F(RaceRoute, AShorterBranchIsStretchedToTheLongerPath) {
    // From the south (0,0) to a junction J (0,100); the main road goes on
    // through a detour to K (0,300) and the branch runs straight J-K. The
    // branch is 200 m, the detour 300 m: routes of 500 and 600 m over the
    // whole leg.
    NetworkSpec n;
    n.profiles.push_back(RoadNetTest::TwoLanes());
    for (Vector3 p : {Vector3{0, 0, 0}, Vector3{0, 0, 100}, Vector3{0, 0, 200}, Vector3{0, 0, 300},
                      Vector3{50, 0, 150}, Vector3{50, 0, 250}, Vector3{0, 0, 400}})
        n.nodes.push_back(NodeSpec{p, 0});
    n.roads = {RoadSpec{}, RoadSpec{}, RoadSpec{}, RoadSpec{}};
    n.segments = {SegmentSpec{0, 1, 0}, SegmentSpec{1, 2, 1}, SegmentSpec{2, 3, 1}, SegmentSpec{1, 4, 2},
                  SegmentSpec{4, 5, 2}, SegmentSpec{5, 3, 2}, SegmentSpec{3, 6, 3}};
    RoadNetTest::LoadedNetwork net(n);
    ASSERT_TRUE(WRoadNetwork::IsLoaded());
    // The branch road carries branch point 0.
    WRoadNetwork::GetRoad(1).shortcut = 0;
    WRoadNetwork::MarkShortcutSegments();
    const float detour = WRoadNetwork::GetSegment(3).Length() + WRoadNetwork::GetSegment(4).Length() +
                         WRoadNetwork::GetSegment(5).Length();
    std::vector<GRaceStatus::LegPath> paths;
    const float leg = mRace->RouteLeg({0, 0, 0}, kPlusZ, {0, 0, 400}, kPlusZ, paths);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NEAR(paths[0].length, 400.0f, 1.0f);
    EXPECT_NEAR(paths[1].length, 200.0f + detour, 1.0f);
    EXPECT_EQ(paths[0].firstBranch, 0);
    EXPECT_NEAR(leg, paths[1].length, 0.01f);
    EXPECT_EQ(mRace->routeFlags & GRaceStatus::kRouteAlternatives, GRaceStatus::kRouteAlternatives);
    // (200 + (detour + 100 - 200)) / 200 in 8.8.
    const float scale = (200.0f + (paths[1].length - paths[0].length)) / 200.0f;
    EXPECT_NEAR(WRoadNetwork::GetRoad(1).cost, scale * 256.0f, 1.0f);
}

TEST_F(RaceRoute, BranchQueriesAnswerOutsideTheTable) {
    mRace->ResetRoute();
    mRace->branchGateOpen[3] = 0;
    mRace->branchEntry[3] = 42;
    mRace->branchSuccessor[3] = 5;
    EXPECT_FALSE(mRace->IsBranchGateOpen(3));
    EXPECT_TRUE(mRace->IsBranchGateOpen(32));
    EXPECT_EQ(mRace->GetBranchSuccessor(3), 5);
    EXPECT_EQ(mRace->GetBranchSuccessor(40), GRaceStatus::kNoBranch);
    EXPECT_EQ(mRace->FindBranchForSegment(42), 3);
    EXPECT_EQ(mRace->FindBranchForSegment(-1), GRaceStatus::kNoBranch);
    EXPECT_EQ(mRace->FindBranchForSegment(7), GRaceStatus::kNoBranch);
    mRace->OpenBranchGate(3);
    mRace->OpenBranchGate(99);
    EXPECT_TRUE(mRace->IsBranchGateOpen(3));
}

TEST_F(RaceRoute, LapTimeQueries) {
    // Racer 0: laps 0 and 2 recorded, lap 1 missing.
    mRace->SetLapTime(0, 0, 60.0f);
    mRace->SetLapTime(2, 0, 58.0f);
    EXPECT_EQ(mRace->GetLapTime(2, 0, true), 0.0f);
    EXPECT_EQ(mRace->GetLapTime(0, 0, true), 60.0f);
    EXPECT_EQ(mRace->GetLapTime(-1, 0, true), 0.0f);
    // Racer 1 has no lap 0: no best lap.
    mRace->SetLapTime(1, 1, 50.0f);
    EXPECT_EQ(mRace->GetBestLapTime(1), 0.0f);
    // Places count the others' positive, smaller times.
    mRace->SetLapTime(0, 1, 59.0f);
    mRace->SetLapTime(0, 2, 61.0f);
    mRace->SetLapTime(0, 3, -1.0f);
    EXPECT_EQ(mRace->GetPlaceAtLap(0, 0, false), 2);
    EXPECT_EQ(mRace->GetPlaceAtLap(0, 1, false), 1);
    EXPECT_EQ(mRace->GetPlaceAtLap(0, 2, false), 3);
    // Best lap over laps 1 .. lap count - 1.
    mRace->lapCount = 3;
    EXPECT_EQ(mRace->GetBestLapTime(0), 58.0f);
    EXPECT_EQ(mRace->GetBestLapTime(1), 50.0f);
    mRace->lapTimesTwin[100] = 3.0f;
    mRace->StartRace();
    EXPECT_EQ(mRace->lapTimesTwin[100], 0.0f);
    EXPECT_EQ(mRace->GetBestLapTime(0), 0.0f);
}

TEST_F(RaceRoute, SectorPercent) {
    mRace->SetNumSectors(4);
    const float ends[4] = {100, 200, 300, 400};
    std::copy(std::begin(ends), std::end(ends), mRace->sectorDistances);
    struct Case {
        float d, percent;
    } cases[] = {{150, 37.5f},  {0, 0.0f},     {-5, 0.0f}, {100, 25.0f},
                 {400, 100.0f}, {450, 100.0f}, {50, 12.5f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(mRace->SectorPercent(c.d), c.percent) << c.d;
    // More than four sectors count as four.
    mRace->SetNumSectors(9);
    EXPECT_FLOAT_EQ(mRace->SectorPercent(150), 37.5f);
    mRace->SetNumSectors(0);
    EXPECT_FLOAT_EQ(mRace->SectorPercent(150), 0.0f);
}

TEST_F(RaceRoute, PreparedRacersGetTheirHandicaps) {
    // Speed races 3..5 stagger by grid slot; multiplayer drift races turn
    // the countdown off and give odd slots 2.
    struct Case {
        int type;
        int multiplayer;
        float handicaps[3];
        bool countdownOff;
    } cases[] = {{4, 0, {0, 1, 2}, false},
                 {24, 1, {0, 2, 0}, true},
                 {24, 0, {0, 0, 0}, false},
                 {7, 1, {0, 0, 0}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        mRace->ClearRacers();
        UseRace(c.type);
        mWorld.values[3037] = c.multiplayer;
        for (uintptr_t n = 1; n <= 3; ++n)
            AddRacer(n);
        mRace->SetupRacerDetails();
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(mRace->Slot(s).handicap, c.handicaps[s]) << s;
            EXPECT_EQ(mRace->Slot(s).TestFlags(kRacerCountdownDisabled), c.countdownOff) << s;
        }
    }
}

} // namespace

namespace {

// A car of 20 W/kg on tyres of grip and traction 1, without drag.
AISpeedModel TestCar() {
    AISpeedModel car;
    car.power = 20.0f;
    car.nitrousPower = 20.0f;
    car.grip = 1.0f;
    car.traction = 1.0f;
    car.gravity = 1.0f; // the estimate sets its own
    return car;
}

TEST_F(RaceRoute, TheRaceTimeEstimateTimesACarRoundTheRoute) {
    {
        // 500 m of straight road from a standing start.
        RoadNetTest::LoadedNetwork net(RoadNetTest::Straight({0, 0, 0}, 100, 10.0f), 50.0f);
        RaceTimeEstimate e;
        ASSERT_TRUE(EstimateRaceTime(TestCar(), {{0, 0, 105}, {0, 0, 605}}, {kPlusZ, kPlusZ}, false, {}, e));
        EXPECT_GT(e.total, 500.0f / 80.0f) << "no faster than 80 m/s on average";
        EXPECT_LT(e.total, 500.0f / 10.0f) << "no slower than 10 m/s on average";
        EXPECT_EQ(e.flyingLap, 0.0f) << "no laps";
        RaceTimeEstimate twice;
        ASSERT_TRUE(
            EstimateRaceTime(TestCar(), {{0, 0, 105}, {0, 0, 1105}}, {kPlusZ, kPlusZ}, false, {}, twice));
        EXPECT_GT(twice.total, e.total * 1.3f);
        EXPECT_LT(twice.total, e.total * 2.0f) << "the second half runs at speed";

        // A loaded race line gives each node its corridor; the timing still
        // plans over the whole road, so a narrow corridor changes nothing.
        WorldRaceLine& line = WorldRaceLine::Get();
        line.Reset();
        for (int k = 0; k <= 100; ++k)
            for (int l = 0; l < WorldRaceLine::kPolylines; ++l) {
                line.AppendPoint(l, Vector2{(l - 1) * 1.5f, k * 10.0f});
                line.AppendHeight(l, 0.0f);
            }
        ASSERT_TRUE(line.PostProcess());
        RaceTimeEstimate corridor;
        ASSERT_TRUE(
            EstimateRaceTime(TestCar(), {{0, 0, 105}, {0, 0, 605}}, {kPlusZ, kPlusZ}, false, {}, corridor));
        line.Reset();
        EXPECT_EQ(corridor.total, e.total);
    }
    {
        // Laps of the 1,200 m rectangle: the flying lap is timed, with the
        // zones splitting it.
        RoadNetTest::LoadedNetwork net(
            Polyline({{0, 0, 0}, {400, 0, 0}, {400, 0, 200}, {0, 0, 200}}, 50.0f, true));
        const Vector3 start{200, 0, 0}, checkpoint{400, 0, 100};
        const std::vector<RaceTimeZone> zones = {{{400, 0, 100}, kPlusZ, 20.0f},
                                                 {{0, 0, 100}, {0, 0, -1}, 20.0f}};
        RaceTimeEstimate e;
        ASSERT_TRUE(EstimateRaceTime(TestCar(), {start, checkpoint, start}, {kPlusX, kPlusZ, kPlusX}, true,
                                     zones, e));
        EXPECT_GT(e.total, e.flyingLap) << "the first lap starts from rest";
        EXPECT_GT(e.flyingLap, 1200.0f / 80.0f);
        EXPECT_LT(e.flyingLap, 1200.0f / 5.0f);
        ASSERT_EQ(e.zones.size(), 2u);
        EXPECT_GT(e.zones[0], 0.0f);
        EXPECT_GT(e.zones[1], 0.0f);
        EXPECT_NEAR(e.zones[0] + e.zones[1], e.flyingLap, 0.01f * e.flyingLap);
    }
    // Off the road, or a route of one point: no estimate.
    RaceTimeEstimate none;
    none.total = 5.0f;
    EXPECT_FALSE(EstimateRaceTime(TestCar(), {{0, 0, 0}, {0, 0, 100}}, {kPlusZ, kPlusZ}, false, {}, none));
    EXPECT_EQ(none.total, 0.0f);
    EXPECT_FALSE(EstimateRaceTime(TestCar(), {{0, 0, 0}}, {kPlusZ}, false, {}, none));
}

} // namespace
