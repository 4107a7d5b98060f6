// The race's route along the road network (its legs, lengths, node
// distances, the marks beyond its ends and the branch tables), the branch
// gates, the lap race's gated trigger, the lap-time table and the sector
// share of the race.
#include "ai/roadnav/WRoadNav.h"
#include "ai/roadnav/WRoadNetwork.h"
#include "core/Vector.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GTrigger.h"
#include "gameplay/RaceServices.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Race flag of a career race whose branch gates start open.
constexpr uint32_t kBranchesOpenFlag = 0xFF5EE5D6u;
// The average completion × laps at which the gated trigger switches on.
constexpr float kGatedTriggerThreshold = 10.0f;
// Bound of every walk along the road (a network never has more segments).
constexpr int kMaxWalk = 65536;

bool SamePoint(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The 8.8 length scale of a segment's scale record (its road); 1.0 without
// one.
float SegmentScale(const WRoadSegment& s) {
    if (s.road < 0 || s.road >= WRoadNetwork::NumRoads()) return 1.0f;
    return float(WRoadNetwork::GetRoad(s.road).cost) / 256.0f;
}

// The node a segment is entered at along the route: its first node when the
// route runs A to B (direction bit set), else its second.
int JunctionNode(const WRoadSegment& s) {
    return s.Has(WRoadSegment::kRouteDirection) ? s.nodes[0] : s.nodes[1];
}

uint8_t BranchOfSegment(const WRoadSegment& s) {
    if (s.road < 0 || s.road >= WRoadNetwork::NumRoads()) return WRoadNetwork::kNoShortcut;
    return WRoadNetwork::GetRoad(s.road).shortcut;
}

void PlaceRouteNavigator(WRoadNav& nav) {
    nav.Reset();
    nav.skipConnectors = 1;
    nav.SetNavMode(WRoadNav::kNavRoute);
    nav.SetPathMode(WRoadNav::kPathRoad);
}

} // namespace

void GRaceStatus::ResetRoute() {
    speedTrapCount = 0;
    std::fill(std::begin(speedTraps), std::end(speedTraps), nullptr);
    raceLength = firstLapLength = lapLength = 0.0f;
    numLegs = 0;
    std::fill(std::begin(legs), std::end(legs), 0.0f);
    routeFlags = 0;
    std::fill(std::begin(branchGateOpen), std::end(branchGateOpen), uint8_t(1));
    std::fill(std::begin(branchEntry), std::end(branchEntry), int16_t(-1));
    std::fill(std::begin(branchFromSide), std::end(branchFromSide), uint8_t(0));
    std::fill(std::begin(branchSuccessor), std::end(branchSuccessor), kNoBranch);
    std::fill(std::begin(branchReached), std::end(branchReached), uint8_t(0));
    std::fill(std::begin(branchPassed), std::end(branchPassed), uint8_t(0));
    finalBranch = kNoBranch;
    nodeDistances.clear();
    keepsNodeDistances = false;
}

bool GRaceStatus::GatherRaceRoute(RouteSpec& spec) const {
    spec = RouteSpec{};
    GRaceParameters* race = mRaceParameters;
    if (race == nullptr) return false;
    race->EnsurePacks();
    Vector3 p{}, d{};
    race->GetStartPosition(p);
    race->GetStartDirection(d);
    spec.positions.push_back(p);
    spec.directions.push_back(d);
    const int n = std::max(0, race->GetNumCheckpoints());
    for (int i = 0; i < n; ++i) {
        race->GetCheckpointPosition(i, p);
        race->GetCheckpointDirection(i, d);
        spec.positions.push_back(p);
        spec.directions.push_back(d);
    }
    race->GetFinishPosition(p);
    race->GetFinishDirection(d);
    spec.positions.push_back(p);
    spec.directions.push_back(d);
    spec.loop = race->IsFlag6A9A6F5B();
    spec.laps = std::max(1, race->GetNumLaps());
    // A sector race times each sector: zone i is the trigger of sector i,
    // as many as the race status holds sectors. The list ends at the first
    // element that names no live trigger, so every zone time still belongs
    // to its own sector.
    if (RaceTypeToRaceKind(race->GetRaceType()) == 4) {
        const int n = std::clamp(int(sectorCount), 0, kMaxSectors);
        for (int i = 0; i < n; ++i) {
            const GTrigger* trigger = GetSectorTrigger(i);
            if (trigger == nullptr) break;
            spec.zones.push_back(RouteZone{trigger->GetTriggerPosition(), trigger->GetFacing(),
                                           trigger->GetWorldTrigger().sizeX});
        }
    }
    return true;
}

void GRaceStatus::BuildRoute() {
    RouteSpec spec;
    if (GatherRaceRoute(spec)) BuildRoute(spec);
}

float GRaceStatus::RouteLeg(const Vector3& a, const Vector3& da, const Vector3& b, const Vector3& db,
                            std::vector<LegPath>& paths) {
    const float straight = Vector3Distance(a, b);
    WRoadNav nav;
    // Places the navigator at a; for a leg that ends where it starts, walks
    // it first to the end of its segment. Answers the walked distance, or a
    // negative value when it cannot be placed.
    auto place = [&]() -> float {
        PlaceRouteNavigator(nav);
        if (!nav.InitAtPoint(a, da, true, 1.0f)) return -1.0f;
        float walked = 0.0f;
        if (SamePoint(a, b)) {
            const int first = nav.segment;
            for (int guard = 0; guard < 1000 && nav.IsValid() && nav.segment == first && !nav.IsStuck();
                 ++guard) {
                const float length = WRoadNetwork::GetSegment(nav.segment).Length();
                const float step = std::max(0.01f, (1.0f - nav.t) * length);
                nav.Advance(step, nav.forward);
                walked += step;
            }
        }
        return walked;
    };
    const float walked = place();
    if (walked < 0.0f) {
        routeFlags |= kRouteNoPath;
        return straight;
    }

    uint8_t allowed[kMaxBranches];
    std::fill(std::begin(allowed), std::end(allowed), uint8_t(1));
    const size_t firstPath = paths.size();
    float result = straight;
    for (int attempt = 0; attempt <= kMaxBranches; ++attempt) {
        if (attempt > 0 && place() < 0.0f) break;
        nav.pathCount = 0;
        if (!nav.FindPathNow(b, &db, allowed) || nav.path == nullptr) break;
        LegPath path;
        path.length = nav.GetPathDistance(false);
        path.firstBranch = nav.FirstShortcutOnPath();
        for (int i = 0; i < nav.pathCount; ++i)
            if (WRoadNetwork::IsSegmentIndex(nav.path[i])) path.segments.push_back(nav.path[i]);
        if (!path.segments.empty()) {
            const WRoadSegment& s = WRoadNetwork::GetSegment(path.segments[0]);
            path.firstNode = s.nodes[nav.direction != 0 ? 0 : 1];
            path.behindStart = nav.t * s.Length() * SegmentScale(s);
        }
        WRoadNetwork::MarkRaceRoute(nav);
        result = path.length;
        const uint8_t branch = path.firstBranch;
        paths.push_back(std::move(path));
        if (branch >= kMaxBranches) break;
        allowed[branch] = 0;
    }
    const size_t found = paths.size() - firstPath;
    if (found == 0) {
        routeFlags |= kRouteNoPath;
        return straight;
    }
    if (found > 1) {
        std::stable_sort(paths.begin() + long(firstPath), paths.end(),
                         [](const LegPath& x, const LegPath& y) { return x.length < y.length; });
        if (paths.back().length > paths[firstPath].length) routeFlags |= kRouteAlternatives;
        // Each shorter path's own segments are stretched so that it is as
        // long as the next longer one.
        for (size_t i = firstPath; i + 1 < paths.size(); ++i) {
            const LegPath& shorter = paths[i];
            const LegPath& longer = paths[i + 1];
            const std::set<uint16_t> inLonger(longer.segments.begin(), longer.segments.end());
            std::set<int> roads;
            float own = 0.0f;
            for (uint16_t s : shorter.segments) {
                if (inLonger.count(s) != 0) continue;
                const WRoadSegment& seg = WRoadNetwork::GetSegment(s);
                own += seg.Length() * SegmentScale(seg);
                if (seg.road >= 0 && seg.road < WRoadNetwork::NumRoads()) roads.insert(seg.road);
            }
            if (!(own > 0.0f)) continue;
            const float scale = (own + (longer.length - shorter.length)) / own;
            const float fixed = std::clamp(scale * 65536.0f, 0.0f, 65535.0f * 256.0f);
            const uint16_t word = uint16_t(std::min(uint32_t(fixed) >> 8, 0xFFFFu));
            for (int r : roads)
                WRoadNetwork::GetRoad(r).cost = word;
        }
    }
    return result + walked;
}

void GRaceStatus::RebuildRoute() {
    if (!mHasBuiltRoute) return;
    WRoadNetwork::ClearRaceRoute();
    const RouteSpec spec = mBuiltRoute;
    BuildRoute(spec);
}

void GRaceStatus::BuildRoute(const RouteSpec& spec) {
    if (&spec != &mBuiltRoute) mBuiltRoute = spec;
    mHasBuiltRoute = true;
    ResetRoute();
    const int points = int(std::min(spec.positions.size(), spec.directions.size()));
    if (points < 2) return;
    const int n = points - 2; // checkpoints

    // Branch points come from the track layout's markers.
    WRoadNetwork::AssignShortcuts();

    // Legs: point h to point h+1; a loop adds the leg from the finish back
    // to the first checkpoint.
    struct Leg {
        int from, to;
    };
    std::vector<Leg> plan;
    for (int h = 0; h <= n; ++h)
        plan.push_back(Leg{h, h + 1});
    if (spec.loop) plan.push_back(Leg{n + 1, n >= 1 ? 1 : n + 1});
    std::vector<std::vector<LegPath>> legPaths(plan.size());
    std::vector<float> lengths(plan.size(), 0.0f);
    float sum = 0.0f;
    for (size_t i = 0; i < plan.size(); ++i) {
        const Leg& leg = plan[i];
        lengths[i] = RouteLeg(spec.positions[size_t(leg.from)], spec.directions[size_t(leg.from)],
                              spec.positions[size_t(leg.to)], spec.directions[size_t(leg.to)], legPaths[i]);
        sum += lengths[i];
        // Legs past the table are summed but not stored.
        if (int(i) < kMaxLegs) legs[i] = lengths[i];
    }
    numLegs = std::min(int(plan.size()), kMaxLegs);

    const int laps = std::max(1, spec.laps);
    if (spec.loop) {
        lapLength = sum - lengths.front();
        firstLapLength = sum - lengths.back();
        raceLength = firstLapLength + lapLength * float(laps - 1);
    } else {
        raceLength = firstLapLength = lapLength = sum;
    }

    // Node distances from the race start along every path found; a loop's
    // distances wrap at the lap length, and its last leg ends where the
    // first leg does.
    float soFar = 0.0f;
    for (size_t i = 0; i < plan.size(); ++i) {
        float base = soFar;
        if (spec.loop && i + 1 == plan.size()) base += lengths.front() - lengths[i];
        for (const LegPath& path : legPaths[i]) {
            if (path.segments.empty()) continue;
            float d = base - path.behindStart;
            int node = path.firstNode;
            auto store = [&](int at, float value) {
                if (spec.loop && lapLength > 0.0f)
                    value = std::fmod(std::fmod(value, lapLength) + lapLength, lapLength);
                nodeDistances[uint16_t(at)] = value;
            };
            store(node, d);
            for (uint16_t s : path.segments) {
                const WRoadSegment& seg = WRoadNetwork::GetSegment(s);
                d += seg.Length() * SegmentScale(seg);
                node = seg.nodes[0] == node ? seg.nodes[1] : seg.nodes[0];
                store(node, d);
            }
        }
        soFar += lengths[i];
    }

    if (!spec.loop) {
        MarkBeyondEnds(spec.positions.back(), spec.directions.back(), spec.positions.front(),
                       spec.directions.front());
    }

    // Speed traps in the order of the runtime instances.
    for (TriggerIterator it(GTrigger::kSpeedTrap); const GTrigger* t = it.Get(); it.Next()) {
        if (GameplayAttrib::Read<uint8_t>(t, GTriggerKeys::kSpeedTrapShown) != 0) continue;
        if (speedTrapCount >= kMaxSpeedTraps) break;
        speedTraps[speedTrapCount++] = const_cast<GTrigger*>(t);
    }

    BuildBranchTables();
    if (WRoadNetwork::FirstUnroutedShortcutSegment() >= 0) routeFlags |= kRouteBranchOffRoute;
    if (WRoadNetwork::IsLoaded()) WRoadNetwork::SetRouteMarked(true);
    keepsNodeDistances = !nodeDistances.empty();
}

void GRaceStatus::MarkBeyondEnds(const Vector3& finish, const Vector3& finishDirection, const Vector3& start,
                                 const Vector3& startDirection) {
    if (!WRoadNetwork::IsLoaded()) return;
    WRoadNav nav;
    // Walks `count` segments on from the navigator's own, marking each as on
    // the route with the direction the race runs through it (A to B when the
    // direction bit is set); stops at a segment already on the route or a
    // dead end. Walking backward, the nodes passed that have no distance get
    // `startDistance`.
    auto walk = [&](int count, bool forward, float startDistance) {
        int passed = 0;
        int previous = nav.segment;
        for (int guard = 0; guard < kMaxWalk && nav.IsValid() && passed < count; ++guard) {
            const float length = WRoadNetwork::GetSegment(nav.segment).Length();
            nav.stuck = 0;
            nav.Advance(std::max(0.01f, (1.0f - nav.t) * length + 0.01f), nav.forward);
            if (nav.IsStuck() || !nav.IsValid()) return;
            if (nav.segment == previous) continue;
            previous = nav.segment;
            WRoadSegment& s = WRoadNetwork::GetSegment(nav.segment);
            if (s.IsOnRoute()) return;
            const bool atoB = nav.direction != 0;
            s.flags |= WRoadSegment::kRaceRoute;
            if (forward == atoB)
                s.flags |= WRoadSegment::kRouteDirection;
            else
                s.flags &= uint16_t(~WRoadSegment::kRouteDirection);
            if (!forward) {
                nodeDistances.emplace(s.nodes[0], startDistance);
                nodeDistances.emplace(s.nodes[1], startDistance);
            }
            ++passed;
        }
    };
    PlaceRouteNavigator(nav);
    if (nav.InitAtPoint(finish, finishDirection, true, 1.0f)) walk(kMarkPastFinish, true, 0.0f);
    PlaceRouteNavigator(nav);
    const Vector3 back{-startDirection.x, -startDirection.y, -startDirection.z};
    if (nav.InitAtPoint(start, back, true, 1.0f)) {
        // The start segment's node behind the start (ahead of the backward
        // navigator) holds the start node's distance.
        const WRoadSegment& s = WRoadNetwork::GetSegment(nav.segment);
        const auto known = nodeDistances.find(s.nodes[nav.direction != 0 ? 1 : 0]);
        walk(kMarkBeforeStart, false, known != nodeDistances.end() ? known->second : 0.0f);
    }
}

void GRaceStatus::BuildBranchTables() {
    if (!WRoadNetwork::IsLoaded()) return;
    const int segments = WRoadNetwork::NumSegments();
    auto junctionOf = [](const WRoadSegment& s) -> const WRoadNode* {
        const WRoadNode& node = WRoadNetwork::GetNode(JunctionNode(s));
        return node.segmentCount > 2 ? &node : nullptr;
    };
    const bool closeGates =
        !(mPlayMode == 3 && mRaceParameters != nullptr &&
          GameplayAttrib::Read<uint8_t>(mRaceParameters->GetInstance(), kBranchesOpenFlag) != 0);
    const uint16_t entryFlags = WRoadSegment::kRaceRoute | WRoadSegment::kShortcut | 0x10;
    auto isEntry = [&](const WRoadSegment& s) {
        return (s.flags & entryFlags) == entryFlags && junctionOf(s) != nullptr;
    };
    for (int i = 0; i < segments; ++i) {
        const WRoadSegment& s = WRoadNetwork::GetSegment(i);
        if (!isEntry(s)) continue;
        const uint8_t branch = BranchOfSegment(s);
        if (branch >= kMaxBranches) continue;
        const WRoadNode* node = junctionOf(s);
        if (branchEntry[branch] < 0) {
            // The segment enters the branch when the branch's road begins at
            // its junction; otherwise the branch is entered from the side,
            // through the first connected race-route branch entry.
            bool inside = false;
            for (int k = 0; k < node->segmentCount && k < WRoadNode::kMaxSegments; ++k) {
                const int c = node->segments[k];
                if (c != i && WRoadNetwork::IsSegmentIndex(c) && WRoadNetwork::GetSegment(c).road == s.road)
                    inside = true;
            }
            int entry = i;
            if (inside) {
                for (int k = 0; k < node->segmentCount && k < WRoadNode::kMaxSegments; ++k) {
                    const int c = node->segments[k];
                    if (c != i && WRoadNetwork::IsSegmentIndex(c) && isEntry(WRoadNetwork::GetSegment(c))) {
                        entry = c;
                        break;
                    }
                }
            }
            branchEntry[branch] = int16_t(entry);
            branchFromSide[branch] = entry != i ? 1 : 0;
        }
        if (closeGates) branchGateOpen[branch] = 0;
    }
    // The last branch along the route.
    float farthest = -1.0f;
    for (int b = 0; b < kMaxBranches; ++b) {
        if (branchEntry[b] < 0) continue;
        const int node = JunctionNode(WRoadNetwork::GetSegment(branchEntry[b]));
        const auto known = nodeDistances.find(uint16_t(node));
        if (known != nodeDistances.end() && known->second > farthest) {
            farthest = known->second;
            finalBranch = b;
        }
    }
    // Successors: from a bypass segment's junction the next segment along
    // the route names the following branch.
    const uint16_t bypassFlags = WRoadSegment::kRaceRoute | WRoadSegment::kBypass | 0x10;
    for (int i = 0; i < segments; ++i) {
        const WRoadSegment& s = WRoadNetwork::GetSegment(i);
        if ((s.flags & bypassFlags) != bypassFlags || junctionOf(s) == nullptr) continue;
        const uint8_t p = BranchOfSegment(s);
        if (p >= kMaxBranches) continue;
        WRoadNav nav;
        PlaceRouteNavigator(nav);
        const WRoadNode& node = WRoadNetwork::GetNode(JunctionNode(s));
        const Vector3 heading = WRoadNetwork::GetChordDirection(s);
        if (!nav.InitAtPoint(node.Position(), heading, true, 1.0f)) continue;
        float offset = 0.0f;
        int newDirection = 0;
        bool continues = false;
        const int next = nav.ChooseNextSegment(nav.forward, offset, newDirection, continues, false);
        if (!WRoadNetwork::IsSegmentIndex(next)) continue;
        const WRoadSegment& q = WRoadNetwork::GetSegment(next);
        const uint8_t qb = BranchOfSegment(q);
        if (q.Has(WRoadSegment::kRaceRoute) && q.Has(WRoadSegment::kBypass) && qb < kMaxBranches)
            branchSuccessor[p] = qb;
    }
}

int GRaceStatus::FindBranchForSegment(int segment) const {
    if (segment < 0) return kNoBranch;
    for (int i = 0; i < kMaxBranches; ++i)
        if (branchEntry[i] == segment) return i;
    return kNoBranch;
}

void GRaceStatus::OpenBranchGate(int i) {
    if (i >= 0 && i < kMaxBranches) branchGateOpen[i] = 1;
}

void GRaceStatus::UpdateBranchGates() {
    if (!WRoadNetwork::IsLoaded()) return;
    RacerVehicles& vehicles = RacerVehiclesService::Get();
    for (int r = 0; r < mRacerCount; ++r) {
        const HSIMABLE simable = mRacers[r].simable;
        if (simable == nullptr || !vehicles.HasDriver(simable) || mRacers[r].GetIsHuman()) continue;
        uint16_t segmentWord = 0, position = 0;
        Vector3 at{};
        if (!vehicles.DriverRoadPosition(simable, segmentWord, position, at)) continue;
        const int segment = segmentWord & 0x7FFF;
        if (!WRoadNetwork::IsSegmentIndex(segment)) continue;
        const int branch = FindBranchForSegment(segment);
        if (branch < kMaxBranches) {
            branchReached[branch] = 1;
            if (branchGateOpen[branch] == 0) OpenBranchGate(branch);
        }
        const WRoadSegment& s = WRoadNetwork::GetSegment(segment);
        if (!s.IsOnRoute() || !s.Has(WRoadSegment::kShortcut)) continue;
        // On a branch of the route: every connected branch entry that was
        // reached is now passed.
        for (int end = 0; end < 2; ++end) {
            const WRoadNode& node = WRoadNetwork::GetNode(s.nodes[end]);
            for (int k = 0; k < node.segmentCount && k < WRoadNode::kMaxSegments; ++k) {
                const int b = FindBranchForSegment(node.segments[k]);
                if (b < kMaxBranches && branchReached[b] != 0 && node.segments[k] != segment)
                    branchPassed[b] = 1;
            }
        }
    }
}

void GRaceStatus::UpdateGatedTrigger() {
    if (mRaceParameters == nullptr || !mRaceParameters->IsFlag6A9A6F5B()) return;
    GTrigger* trigger = mRaceParameters->GetFinishTrigger();
    if (trigger == nullptr) return;
    const bool on = averageCompletion * float(std::max(0, lapCount)) >= kGatedTriggerThreshold;
    if (!on && gatedTriggerState == 0) {
        trigger->SetEnabled(false);
        trigger->DestroyEffects();
        gatedTriggerState = 1;
    } else if (on && gatedTriggerState != 2) {
        trigger->SetEnabled(true);
        trigger->CreateEffects();
        gatedTriggerState = 2;
    }
}

float GRaceStatus::SectorPercent(float d) const {
    // More sectors than the table holds count as a full table.
    const int n = std::clamp(int(sectorCount), 0, kMaxSectors);
    if (n == 0 || !(d > 0.0f)) return 0.0f;
    const float share = 100.0f / float(n);
    float previous = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float end = sectorDistances[i];
        if (previous < d && d <= end) {
            const float span = end - previous;
            return share * float(i) + (span > 0.0f ? share * (d - previous) / span : share);
        }
        previous = end;
    }
    return 100.0f;
}

// Lap times.

void GRaceStatus::SetLapTime(int lap, int racer, float seconds) {
    if (lap < 0 || lap >= kMaxLapRows || racer < 0 || racer >= kMaxRacers) return;
    lapTimes[lap][racer] = seconds;
}

float GRaceStatus::GetLapTime(int lap, int racer, bool cumulative) const {
    if (racer < 0 || racer >= kMaxRacers || lap < 0) return 0.0f;
    if (!cumulative) return lap < kMaxLapRows ? lapTimes[lap][racer] : 0.0f;
    if (lap >= kMaxLapRows) return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i <= lap; ++i) {
        if (!(lapTimes[i][racer] > 0.0f)) return 0.0f;
        sum += lapTimes[i][racer];
    }
    return sum;
}

int GRaceStatus::GetPlaceAtLap(int lap, int racer, bool cumulative) const {
    const float own = GetLapTime(lap, racer, cumulative);
    int place = 1;
    for (int other = 0; other < kMaxRacers; ++other) {
        if (other == racer) continue;
        const float t = GetLapTime(lap, other, cumulative);
        if (t > 0.0f && t < own) ++place;
    }
    return place;
}

float GRaceStatus::GetBestLapTime(int racer) const {
    if (racer < 0 || racer >= kMaxRacers) return 0.0f;
    float best = lapTimes[0][racer];
    if (!(best > 0.0f)) return 0.0f;
    int laps = lapCount;
    if (mRaceParameters != nullptr) laps = mRaceParameters->GetNumLaps();
    laps = std::clamp(laps, 0, kMaxLapRows);
    for (int lap = 1; lap < laps; ++lap) {
        const float t = lapTimes[lap][racer];
        if (t > 0.0f && t < best) best = t;
    }
    return best;
}

float GRaceStatus::GetGapToFastest(int racer) const {
    if (racer < 0 || racer >= mRacerCount) return 0.0f;
    float fastest = mRacers[racer].GetRaceTime();
    for (int i = 0; i < mRacerCount; ++i)
        fastest = std::min(fastest, mRacers[i].GetRaceTime());
    return mRacers[racer].GetRaceTime() - fastest;
}

float GRaceStatus::GetBestTrapSpeed(int racer) const {
    if (racer < 0 || racer >= mRacerCount) return 0.0f;
    const int traps = std::clamp(int(speedTrapCount), 0, std::min(kMaxSpeedTraps, GRacerInfo::kTrapSlots));
    float best = 0.0f;
    for (int i = 0; i < traps; ++i)
        best = std::max(best, mRacers[racer].trapSpeeds[i]);
    return best;
}
