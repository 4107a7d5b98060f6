// The road navigator: placement, motion, junction choice, shortcuts, lanes
// and its look-ahead trail.
#include "ai/roadnav/RoadRaceServices.h"
#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/tests/support/RoadNetFixture.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace RoadNetTest;
using namespace RoadNetworkWriter;
using Junction::Network;

// Segments built by Straight run toward +z, so this heading travels them from A to B, which the
// tests read as direction 1. A southward heading gives direction 0.
constexpr Vector3 kNorth{0.0f, 0.0f, 1.0f};

// A race whose shortcut answers a test can set field by field. Marker i makes the road it lies on
// shortcut i when a network loads, so the markers must be filled and the race installed before the
// LoadedNetwork is built. Chances, flags and pairings may change afterwards, because the navigator
// asks for them at each decision.
struct ShortcutRace final : NoRoadRaceStatus {
    bool Exists() override { return true; }
    bool HasRaceParameters() override { return true; }
    int GetNumShortcuts() override { return int(markers.size()); }
    bool GetShortcutMarker(int i, Vector3& p, Vector3& d) override {
        p = markers[size_t(i)];
        d = kNorth;
        return true;
    }
    void GetShortcutChances(int, float& a, float& b) override {
        a = chanceA;
        b = chanceB;
    }
    // The arrays hold 32 entries while shortcut numbers go up to 255, the value of an unmarked
    // road. The bound in this method and in the next two keeps such a number from reading past the
    // end.
    bool GetShortcutFlag(int i) override { return i < 32 && flags[i]; }
    bool IsShortcutByChance(int i) override { return i > 31 || byChance[i]; }
    int GetPairedShortcut(int i) override { return i < 32 ? paired[i] : 255; }
    std::vector<Vector3> markers;
    float chanceA = 0.5f, chanceB = 0.5f;
    bool flags[32] = {};
    bool byChance[32] = {};
    int paired[32] = {};
    // 255 stands for no partner. Left at zero, the entries would pair each shortcut with shortcut
    // 0.
    ShortcutRace() {
        for (int& p : paired)
            p = 255;
    }
};

// A navigator in road following placed on the centre line.
void Place(WRoadNav& nav, const Vector3& at, const Vector3& heading = kNorth) {
    // The path mode is set here, so a test that wants another mode must set it after this call.
    // The third argument of InitAtPoint, true here, puts the navigator on the centre line; the
    // lane-following test passes false and lands in a lane.
    nav.SetPathMode(WRoadNav::kPathRoad);
    // A fatal assertion in a helper leaves only the helper. The calling test still runs on, so a
    // failed placement can bring further failures after this one.
    ASSERT_TRUE(nav.InitAtPoint(at, heading, true, 1.0f));
}

// Three 50 m segments cover z = 0 to 150. The first move, from 10 to 110, fits; the second would
// need z = 210 and is refused as a whole instead of being cut short at the last node.
TEST(RoadNav, AdvancesAcrossSegmentsAndStopsAtADeadEndWithoutMoving) {
    LoadedNetwork net(Straight(Vector3{}, 3, 50.0f), 20.0f);
    WRoadNav nav;
    Place(nav, Vector3{0.5f, 0.0f, 10.0f});
    EXPECT_EQ(nav.segment, 0);
    EXPECT_EQ(nav.direction, 1);
    // 10 m into a 50 m segment gives t = 0.2.
    EXPECT_NEAR(nav.t, 0.2f, 1e-5f);
    EXPECT_NEAR(nav.position.x, 0.0f, 1e-5f); // on the centre
    nav.IncNavPosition(100.0f, kNorth);
    EXPECT_EQ(nav.segment, 2);
    EXPECT_NEAR(nav.position.z, 110.0f, 1e-3f);
    EXPECT_FALSE(nav.IsStuck());
    // Past the last node: no move at all, and stuck.
    nav.IncNavPosition(100.0f, kNorth);
    EXPECT_TRUE(nav.IsStuck());
    EXPECT_EQ(nav.segment, 2);
    EXPECT_NEAR(nav.position.z, 110.0f, 1e-3f);
    // A placement clears it; heading south travels from B to A.
    Place(nav, Vector3{0.0f, 0.0f, 60.0f}, Vector3{0.0f, 0.0f, -1.0f});
    EXPECT_FALSE(nav.IsStuck());
    EXPECT_EQ(nav.direction, 0);
    // t counts along the direction of travel. Segment 1 covers z = 50 to 100 and is entered at its
    // B end, so z = 60 is 40 m of 50 along, or 0.8.
    EXPECT_NEAR(nav.t, 0.8f, 1e-5f);
    EXPECT_NEAR(nav.forward.z, -1.0f, 1e-5f);
    // Nothing near: invalid at segment 0.
    EXPECT_FALSE(nav.InitAtPoint(Vector3{0.0f, 0.0f, 600.0f}, kNorth));
    // A failed placement also resets the segment, so a caller must test the result and not the
    // segment number.
    EXPECT_EQ(nav.segment, 0);
}

// The same approach is driven with several headings, and the segment reached shows which branch
// was chosen. The last two cases share a heading and differ only in the flag, which isolates the
// refusal of shortcuts.
TEST(RoadNav, RoadFollowingChoosesTheJunctionBranchByHeading) {
    ShortcutRace race;
    race.markers = {Vector3{-60.0f, 0.0f, 105.0f}}; // the west road is shortcut 0
    RoadRaceService::Scoped installed(race);
    LoadedNetwork net(Network(), 20.0f);
    // Checks that the marker really numbered the west road. Otherwise the refusing case would have
    // nothing to refuse.
    ASSERT_EQ(WRoadNetwork::GetRoad(3).shortcut, 0);
    struct Case {
        const char* what;
        Vector3 heading;
        bool flag;
        int expected;
    } cases[] = {
        {"a zero heading follows the road's own direction", {0, 0, 0}, false, Junction::kNorth},
        {"north", {0, 0, 1}, false, Junction::kNorth},
        {"east", {1, 0, 0}, false, Junction::kEast},
        {"west, the shortcut road", {-1, 0, 0}, false, Junction::kWest},
        {"west with shortcuts refused", {-1, 0, 0}, true, Junction::kNorth},
    };
    for (const Case& c : cases) {
        // A new navigator for each case keeps the previous case's position and stuck state out of
        // the next.
        WRoadNav nav;
        Place(nav, Vector3{0.0f, 0.0f, 50.0f});
        // 50 m to the junction, the connector, then 20 m on.
        nav.IncNavPosition(85.0f, c.heading, c.flag);
        EXPECT_EQ(nav.segment, c.expected) << c.what;
        EXPECT_FALSE(nav.IsStuck()) << c.what;
    }
}

TEST(RoadNav, AJunctionWhoseOnlyWayIsAOneWayEnteredAtItsEndStopsTheNavigator) {
    NetworkSpec spec;
    spec.profiles.push_back(TwoLanes());
    spec.roads.assign(2, RoadSpec{});
    spec.nodes = {{{0, 0, 0}, 0}, {{0, 0, 100}, 0}, {{10, 0, 105}, 0}, {{110, 0, 105}, 0}};
    // The last segment is stored from node 3 to node 2, and the connector arrives at node 2, which
    // is its B end. A one-way segment may not be entered there, so the connector leads nowhere.
    spec.segments = {{0, 1, 0}, {1, 2, -1, WRoadSegment::kConnector}, {3, 2, 1, WRoadSegment::kOneWay}};
    LoadedNetwork net(spec, 20.0f);
    WRoadNav nav;
    Place(nav, Vector3{0.0f, 0.0f, 50.0f});
    // The junction is 50 m ahead and the connector about 11 m long, so 80 m would have to use the
    // one-way road. The move is refused before any of it is applied, and z stays at 50.
    nav.IncNavPosition(80.0f, Vector3{1, 0, 0});
    EXPECT_TRUE(nav.IsStuck());
    EXPECT_EQ(nav.segment, 0);
    EXPECT_NEAR(nav.position.z, 50.0f, 1e-3f);
}

TEST(RoadNav, AWalkIsJudgedOnItsFirstHundredMetresOrTwentySegments) {
    // Two branches from a junction at (0, 100): branch A runs north and then
    // turns west; branch B runs north-east all along. Heading north, A wins
    // only because the walk stops before its turn.
    auto build = [](int northPieces, float pieceLength) {
        NetworkSpec spec;
        spec.roads.assign(3, RoadSpec{});
        // Each long piece of the north-east branch goes 60 m east and 80 m north, so its direction
        // has a northward part of 0.8. The northern branch has 1.0 up to its turn.
        spec.nodes = {{{0, 0, 0}},   {{0, 0, 100}},  {{0, 0, 110}},
                      {{7, 0, 107}}, {{67, 0, 187}}, {{127, 0, 267}}};
        spec.segments = {{0, 1, 0},
                         {1, 2, -1, WRoadSegment::kConnector},
                         {1, 3, -1, WRoadSegment::kConnector},
                         {3, 4, 2},
                         {4, 5, 2}};
        int previous = 2;
        for (int i = 0; i < northPieces; ++i) {
            spec.nodes.push_back({{0, 0, 110 + pieceLength * float(i + 1)}});
            spec.segments.push_back({previous, int(spec.nodes.size()) - 1, 1});
            previous = int(spec.nodes.size()) - 1;
        }
        // The turn is long enough to spoil the branch if it counted. With two pieces of 55 m the
        // branch ends at (-200, 220); the straight line there from the junction at (0, 100) has a
        // northward part of only 120 / 233, about 0.51.
        spec.nodes.push_back({{-200, 0, spec.nodes[size_t(previous)].position.z}});
        spec.segments.push_back({previous, int(spec.nodes.size()) - 1, 1});
        return spec;
    };
    struct Case {
        const char* what;
        int pieces;
        float length;
    } cases[] = {{"100 m", 2, 55.0f}, {"20 segments", 19, 2.0f}};
    for (const Case& c : cases) {
        LoadedNetwork net(build(c.pieces, c.length), 20.0f);
        WRoadNav nav;
        Place(nav, Vector3{0.0f, 0.0f, 50.0f});
        // 50 m reach the junction and 5 m more end halfway along the 10 m connector, so the
        // segment number shows the choice itself.
        nav.IncNavPosition(55.0f, kNorth);
        EXPECT_EQ(nav.segment, 1) << c.what << ": the connector onto the northern branch";
    }
}

TEST(RoadNav, PathFollowingEndsInGuidanceModeAndFallsBackToTheRoadOtherwise) {
    LoadedNetwork net(Straight(Vector3{}, 3, 50.0f), 20.0f);
    for (int mode : {WRoadNav::kNavGuidance, WRoadNav::kNavRacer}) {
        WRoadNav nav;
        // Place selects road following, so the switch to kPathFollow has to come after it, once
        // the path and its count are filled in.
        Place(nav, Vector3{0.0f, 0.0f, 10.0f});
        nav.SetNavMode(mode);
        uint16_t* path = nav.GetPathBuffer();
        path[0] = 0;
        path[1] = 1;
        nav.pathCount = 2;
        nav.SetPathMode(WRoadNav::kPathFollow);
        EXPECT_TRUE(nav.IsHeadingAlongPath());
        EXPECT_TRUE(nav.PathContains(1));
        EXPECT_FALSE(nav.PathContains(2));
        nav.goalSegment = 1;
        nav.goalT = 0.5f;
        // 40 m remain on segment 0 from z = 10, and the goal lies halfway along segment 1, 25 m
        // further. The path's end is therefore at z = 75.
        EXPECT_NEAR(nav.GetPathDistance(false), 40.0f + 25.0f, 0.05f);
        Vector3 end;
        ASSERT_TRUE(nav.GetPathEnd(end));
        EXPECT_NEAR(end.z, 75.0f, 0.01f);
        // 120 m from z = 10 leads to z = 130, beyond the path's last segment, which ends at z =
        // 100. Guidance stops on that segment; a racer goes on into segment 2 and drops to road
        // following.
        nav.IncNavPosition(120.0f, kNorth);
        if (mode == WRoadNav::kNavGuidance) {
            EXPECT_TRUE(nav.IsStuck());
            EXPECT_EQ(nav.segment, 1);
            EXPECT_EQ(nav.pathMode, WRoadNav::kPathFollow);
        } else {
            EXPECT_FALSE(nav.IsStuck());
            EXPECT_EQ(nav.segment, 2);
            EXPECT_NEAR(nav.position.z, 130.0f, 1e-3f);
            EXPECT_EQ(nav.pathMode, WRoadNav::kPathRoad);
        }
    }
}

TEST(RoadNav, ReverseKeepsRacersAndCamerasOnTheRaceRoute) {
    LoadedNetwork net(Straight(Vector3{}, 2, 50.0f), 20.0f);
    {
        // The marks are kept in the network's segments, not in the navigator that supplied the
        // path, so this one may go out of scope before the marks are used.
        WRoadNav route;
        uint16_t* path = route.GetPathBuffer();
        path[0] = 0;
        path[1] = 1;
        route.pathCount = 2;
        route.SetPathMode(WRoadNav::kPathFollow);
        WRoadNetwork::MarkRaceRoute(route);
        WRoadNetwork::SetRouteMarked(true);
    }
    for (int mode : {WRoadNav::kNavRacer, WRoadNav::kNavHuman, WRoadNav::kNavTraffic}) {
        WRoadNav nav;
        // Set before the placement, because the placement already picks the direction from the
        // marked route.
        nav.SetRaceRouteOnly(true);
        nav.SetNavMode(mode);
        Place(nav, Vector3{0.0f, 0.0f, 10.0f}, Vector3{0, 0, -1}); // along the route whatever the heading
        EXPECT_EQ(nav.direction, 1) << mode;
        EXPECT_FALSE(nav.IsAgainstRaceRoute());
        nav.Reverse();
        // Only the traffic navigator turns round. For the other two Reverse leaves the direction
        // along the route.
        EXPECT_EQ(nav.direction, mode == WRoadNav::kNavTraffic ? 0 : 1) << mode;
    }
    WRoadNetwork::ClearRaceRoute();
}

TEST(RoadNav, ABlendedLaneChangeReachesItsTargetAfterExactlyItsDistance) {
    LoadedNetwork net(Straight(Vector3{}, 1, 100.0f), 20.0f);
    WRoadNav nav;
    Place(nav, Vector3{0.0f, 0.0f, 10.0f});
    // The offset changes evenly with distance: 2 m over 10 m is 0.2 m for each metre travelled,
    // hence 1.8 after nine steps. The tenth step must land on the target exactly and clear the
    // blend.
    nav.SetLateralOffset(2.0f, 10.0f);
    for (int m = 1; m <= 9; ++m)
        nav.IncNavPosition(1.0f, kNorth);
    EXPECT_NEAR(nav.lateralOffset, 1.8f, 1e-4f);
    nav.IncNavPosition(1.0f, kNorth);
    EXPECT_FLOAT_EQ(nav.lateralOffset, 2.0f);
    EXPECT_EQ(nav.laneChangeBlend, 0.0f);
    EXPECT_NEAR(nav.position.x, 2.0f, 1e-4f);
    // An instant change moves the lane at once.
    nav.SetLateralOffset(-1.0f, 0.0f);
    // No move lies between the call and this check, so a change over zero distance must recompute
    // the position itself.
    EXPECT_NEAR(nav.position.x, -1.0f, 1e-4f);
}

TEST(RoadNav, LaneTypeSetsChooseTheLanesANavigatorMayTake) {
    struct Case {
        int set;
        int type;
        // The first value is whether a lane of the type may be chosen, the second whether the
        // corridor may extend over it. The corridor can be the wider of the two, as for set 0 with
        // type 4; no row allows the choice without the corridor.
        bool choice, corridor;
    } cases[] = {
        {0, 1, true, true},   {0, 10, true, true},   {0, 4, false, true},   {0, 7, false, false},
        {1, 1, true, true},   {1, 10, false, false}, {2, 2, false, true},   {2, 3, true, true},
        {3, 2, false, false}, {3, 6, true, true},    {4, 13, false, false}, {5, 4, false, false},
        {7, 7, true, true},   {7, 13, true, true},   {7, 15, true, true},
    };
    // The answers depend only on the set and the type, so the navigator needs neither a placement
    // nor a network.
    WRoadNav nav;
    for (const Case& c : cases) {
        nav.SetLaneTypes(c.set);
        EXPECT_EQ(nav.LaneTypeAllowed(c.type), c.choice) << c.set << "/" << c.type;
        EXPECT_EQ(nav.CorridorTypeAllowed(c.type), c.corridor) << c.set << "/" << c.type;
    }
}

TEST(RoadNav, TheCorridorHoldsTheLanePointUnlessTheProfileHasNoLanes) {
    for (bool lanes : {true, false}) {
        NetworkSpec spec = Straight(Vector3{}, 1, 100.0f);
        // A profile index of -1 gives a node no profile, so the road has no lanes to take bounds
        // from.
        if (!lanes)
            for (NodeSpec& n : spec.nodes)
                n.profile = -1;
        LoadedNetwork net(spec, 20.0f);
        WRoadNavWithCookies nav;
        Place(nav, Vector3{0.0f, 0.0f, 10.0f});
        // 7 m is deliberately outside a road whose edge is 3.5 m out. With lanes the edge bound is
        // 3.5 - 1 - 0.4 = 2.1 and the lane point stops at 2.0; without lanes the bound is 9 and
        // the 7 m stand.
        nav.SetLateralOffset(7.0f, 0.0f);
        // Two lanes of 3.5 m: the corridor's bounds are 1 m plus 0.4 m in
        // from the road's edges, and the lane point keeps 0.1 m inside.
        EXPECT_NEAR(nav.position.x, lanes ? 2.0f : 7.0f, 0.01f) << lanes;
        EXPECT_NEAR(nav.rightEdge.x, lanes ? 2.1f : 9.0f, 0.01f) << lanes;
        // Snapping keeps the offset inside its lane (the car's own, 1.75 m
        // out) and the corridor's bounds; without lanes it is 0.
        nav.SnapToLane();
        EXPECT_NEAR(nav.lateralOffset, lanes ? 2.1f : 0.0f, 0.01f) << lanes;
    }
}

TEST(RoadNav, LaneFollowingWithoutAHeadingTakesTheOnlyCandidate) {
    NetworkSpec spec = Network();
    // Marking the east and west connectors rules them out for lane following, which leaves the
    // northern one as the sole candidate. A zero heading gives nothing to rank branches by, so the
    // result must not depend on a random draw.
    spec.segments[Junction::kToEast].flags |= WRoadSegment::kMarker1;
    spec.segments[Junction::kToWest].flags |= WRoadSegment::kMarker1;
    LoadedNetwork net(spec, 20.0f);
    for (int i = 0; i < 5; ++i) {
        RandomInt(7); // whatever the generator's state
        WRoadNav nav;
        nav.SetPathMode(WRoadNav::kPathLanes);
        ASSERT_TRUE(nav.InitAtPoint(Vector3{1.0f, 0.0f, 50.0f}, kNorth, false, 1.0f));
        EXPECT_NEAR(nav.lateralOffset, 1.75f, 0.01f); // snapped to its lane
        // 50 m to the junction and 5 m on, so the navigator rests on the connector it chose.
        nav.IncNavPosition(55.0f, Vector3{});
        EXPECT_EQ(nav.segment, Junction::kToNorth);
    }
}

TEST(RoadNav, ShortcutRulesByNavigationMode) {
    ShortcutRace race;
    // Shortcut 0 is decided by chance; the others follow their flag, and only shortcut 1 has it
    // set.
    race.byChance[0] = true;
    race.flags[1] = true;
    race.markers = {Vector3{-60.0f, 0.0f, 105.0f}};
    RoadRaceService::Scoped installed(race);
    LoadedNetwork net(Network(), 20.0f);
    WRoadNav nav;
    struct Case {
        int mode, shortcut;
        bool expected;
    } cases[] = {
        {WRoadNav::kNavShortcutFlags, 1, false}, // taken exactly when the flag is clear
        {WRoadNav::kNavShortcutFlags, 2, true},
        {WRoadNav::kNavRacer, 1, true}, // not by chance: taken when the flag is set
        {WRoadNav::kNavRacer, 2, false},
        {WRoadNav::kNavHuman, 0, false}, // only the current shortcut
        {WRoadNav::kNavTraffic, 0, true},
        {WRoadNav::kNavRacer, 255, true},
    };
    for (const Case& c : cases) {
        nav.SetNavMode(c.mode);
        // Null masks mean that no decision is remembered from one question to the next.
        EXPECT_EQ(nav.MayTakeShortcut(c.shortcut, nullptr, nullptr), c.expected)
            << c.mode << "/" << c.shortcut;
    }
    // On the shortcut road the camera's navigator may take it.
    nav.SetNavMode(WRoadNav::kNavHuman);
    // The marker numbered this road when the network loaded. The same mode refused shortcut 0 in
    // the table above, where the navigator was not yet on it.
    Place(nav, Vector3{-60.0f, 0.0f, 105.0f}, Vector3{-1, 0, 0});
    EXPECT_EQ(nav.CurrentShortcut(), 0);
    EXPECT_TRUE(nav.MayTakeShortcut(0, nullptr, nullptr));

    // By chance: once decided the answer stays, whatever the draws.
    nav.SetNavMode(WRoadNav::kNavRacer);
    // Both are bit masks indexed by shortcut number: one records which shortcuts have been
    // decided, the other which were accepted. The first draw may go either way, so the checks
    // compare with its result instead of a fixed answer.
    uint32_t decided = 0, taken = 0;
    const bool first = nav.MayTakeShortcut(0, &decided, &taken);
    EXPECT_EQ(decided, 1u);
    EXPECT_EQ(taken, first ? 1u : 0u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(nav.MayTakeShortcut(0, &decided, &taken), first);
    // A chance of 1 always takes, 0 never.
    race.chanceA = race.chanceB = 1.0f;
    // Passing the earlier masks here would return the decision they already hold, whatever the new
    // chance.
    EXPECT_TRUE(nav.MayTakeShortcut(0, nullptr, nullptr));
    race.chanceA = race.chanceB = 0.0f;
    EXPECT_FALSE(nav.MayTakeShortcut(0, nullptr, nullptr));
    // A paired shortcut already decided decides its partner.
    race.paired[3] = 0;
    race.flags[3] = false;
    race.byChance[3] = true;
    decided = taken = 1u; // 0 taken
    // (0 not taken) xor (the same flag as 0): taken.
    EXPECT_TRUE(nav.MayTakeShortcut(3, &decided, &taken));
    EXPECT_EQ(taken, 1u | 8u);
}

// ---- the trail ------------------------------------------------------------------------

TEST(RoadNavTrail, SamplesAreDroppedEveryThreeMetres) {
    LoadedNetwork net(Straight(Vector3{}, 1, 400.0f), 20.0f);
    WRoadNavWithCookies nav;
    Place(nav, Vector3{0.0f, 0.0f, 10.0f});
    const WRoadNavCookieRing* ring = nav.GetTrail();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->count, 1); // the placement starts the trail
    EXPECT_EQ(nav.restartFlag, 1);
    nav.IncNavPosition(2.9f, kNorth);
    EXPECT_EQ(ring->count, 1);
    // At 3 m exactly a sample is due.
    nav.position.z = ring->Newest()->centreZ + 3.0f;
    nav.leftEdge.z = ring->Newest()->leftZ + 3.0f;
    nav.rightEdge.z = ring->Newest()->rightZ + 3.0f;
    nav.DropSample(3.0f);
    ASSERT_EQ(ring->count, 2);
    const WRoadNavCookie& s = *ring->Newest();
    EXPECT_FLOAT_EQ(s.distance, 3.0f);
    EXPECT_NEAR(s.forwardZ, 1.0f, 1e-5f);
    // Offsets are signed across the road, negative to the left and positive to the right.
    EXPECT_LT(s.leftOffset, 0.0f);
    EXPECT_GT(s.rightOffset, 0.0f);
    EXPECT_EQ(s.Segment(), 0);
    EXPECT_EQ(s.Direction(), 1);

    // The ring keeps the newest 78; a full ring moves both cursors back.
    Place(nav, Vector3{0.0f, 0.0f, 10.0f});
    // Filling the ring takes at most 77 further samples of up to 3.5 m, about 270 m, which the 400
    // m road can hold. On a shorter road the navigator would get stuck, the count would stop
    // growing and this loop would never end.
    while (ring->count < 78)
        nav.IncNavPosition(1.0f, kNorth);
    const float oldest = ring->Get(0)->centreZ;
    nav.passedCursor = 5;
    nav.aheadCursor = 7;
    // Steps until the head moves once, meaning that one old sample was overwritten. Positions in
    // the ring count from the oldest sample, so each cursor must drop by one, 5 to 4 and 7 to 6,
    // to keep naming the same sample.
    for (const int head = ring->head; ring->head == head;)
        nav.IncNavPosition(0.5f, kNorth);
    EXPECT_EQ(ring->count, 78);
    EXPECT_EQ(nav.passedCursor, 4);
    EXPECT_EQ(nav.aheadCursor, 6);
    EXPECT_GT(ring->Get(0)->centreZ, oldest); // the oldest sample went
    // The sub-steps of half a metre drop each sample within 3 to 3.5 m.
    for (int i = 1; i < ring->count; ++i) {
        EXPECT_GT(ring->Get(i)->distance, 2.999f) << i;
        EXPECT_LT(ring->Get(i)->distance, 3.501f) << i;
    }
}

TEST(RoadNavTrail, CorridorQueriesUseTheSamplesPassed) {
    LoadedNetwork net(Straight(Vector3{}, 1, 200.0f), 20.0f);
    WRoadNavWithCookies nav;
    Place(nav, Vector3{0.0f, 0.0f, 10.0f});
    // The trail now covers z = 10 to about 70. The three queries below lie before it, inside it
    // and beyond it.
    nav.IncNavPosition(60.0f, kNorth);
    const WRoadNavCookieRing& ring = *nav.GetTrail();
    // Before the trail: 0; between samples: the later; beyond: -1.
    EXPECT_EQ(nav.FindSampleCrossing(Vector3{0, 0, 5}, ring, ring.count), 0);
    const int i = nav.FindSampleCrossing(Vector3{0, 0, 31}, ring, ring.count);
    ASSERT_GT(i, 0);
    EXPECT_GE(ring.Get(i)->centreZ, 31.0f);
    EXPECT_LT(ring.Get(i - 1)->centreZ, 31.0f);
    EXPECT_EQ(nav.FindSampleCrossing(Vector3{0, 0, 120}, ring, ring.count), -1);

    EXPECT_TRUE(nav.IsInCorridor(Vector3{1.0f, 0.0f, 31.0f}, 0.0f));
    EXPECT_FALSE(nav.IsInCorridor(Vector3{1.0f, 6.0f, 31.0f}, 0.0f)) << "6 m above";
    // The lane corridor's edge is 2.1 m out, so a point at 3.0 misses it by 0.9 m; the 1 m margin
    // in the next check covers that.
    EXPECT_FALSE(nav.IsInCorridor(Vector3{3.0f, 0.0f, 31.0f}, 0.0f)) << "past the edge";
    EXPECT_TRUE(nav.IsInCorridor(Vector3{3.0f, 0.0f, 31.0f}, 1.0f)) << "within the margin";
    EXPECT_TRUE(nav.TrailContainsSegment(0, false));
    EXPECT_FALSE(nav.TrailContainsSegment(1, true));
    // Behind the passed sample nothing counts.
    nav.passedCursor = i + 1;
    EXPECT_FALSE(nav.IsInCorridor(Vector3{1.0f, 0.0f, 31.0f}, 0.0f));
}

TEST(RoadNavTrail, ATrailStoreIsAllocatedOnceAndTheInlineOneIsNeverFreed) {
    LoadedNetwork net(Straight(Vector3{}, 1, 100.0f), 20.0f);
    {
        WRoadNav nav;
        EXPECT_EQ(nav.GetTrail(), nullptr);
        nav.SetTrailEnabled(true);
        const WRoadNavCookieRing* store = nav.GetTrail();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->capacity, 78);
        nav.SetTrailEnabled(false);
        // Disabling hides the trail without giving up its store. The equal pointer after enabling
        // again shows that no second one was allocated.
        EXPECT_EQ(nav.GetTrail(), nullptr);
        nav.SetTrailEnabled(true);
        EXPECT_EQ(nav.GetTrail(), store);
        Place(nav, Vector3{0, 0, 10});
        nav.IncNavPosition(30.0f, kNorth);
        EXPECT_GT(store->count, 5);
    }
    // The inline ring goes with the object (the sanitizers see a bad free).
    auto* nav = new WRoadNavWithCookies();
    Place(*nav, Vector3{0, 0, 10});
    nav->IncNavPosition(30.0f, kNorth);
    delete nav;
}

TEST(RoadNav, CopyFromAndOnPathPlacementsRebuildTheGeometry) {
    LoadedNetwork net(Straight(Vector3{}, 2, 50.0f), 20.0f);
    WRoadNav a, b;
    Place(a, Vector3{0.0f, 0.0f, 20.0f});
    a.SetLateralOffset(1.0f, 0.0f);
    b.CopyFrom(a, true);
    EXPECT_TRUE(b.IsValid());
    EXPECT_EQ(b.direction, 0);
    // a stands at 20 / 50 = 0.4 travelling north. The reversed copy measures from the other end,
    // so its t is 1 - 0.4 = 0.6 at the same z.
    EXPECT_NEAR(b.t, 0.6f, 1e-5f);
    EXPECT_NEAR(b.position.z, 20.0f, 1e-4f);
    // The offset is measured to the navigator's right, which is +x when heading north and -x when
    // heading south. Keeping its value while turning round moves the point to the other side of
    // the centre line.
    EXPECT_NEAR(b.position.x, -1.0f, 1e-4f); // the same offset, seen the other way
    b.CopyFrom(b, false);                    // itself: nothing
    EXPECT_TRUE(b.IsValid());

    WRoadNav c;
    c.InitOnPath(Vector3{1, 0, 70}, true);
    EXPECT_FALSE(c.IsValid()) << "no path";
    uint16_t* path = c.GetPathBuffer();
    path[0] = 1;
    path[1] = 0;
    c.pathCount = 2;
    // No heading is passed: the direction comes from the order of the path. z = 70 lies on segment
    // 1, and segment 0 joins it at its A end, so travel runs from B to A.
    c.InitOnPath(Vector3{1, 0, 70}, true);
    ASSERT_TRUE(c.IsValid());
    EXPECT_EQ(c.segment, 1);
    EXPECT_EQ(c.direction, 0) << "the path runs from segment 1 to segment 0";
}

} // namespace
