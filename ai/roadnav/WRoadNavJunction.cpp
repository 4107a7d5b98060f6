// The navigator's choice of the next segment at the node ahead (road, path
// and lane following) and the race shortcut rules it shares with the path
// search.
#include "ai/IVehicleAI.h"
#include "ai/roadnav/RoadRaceServices.h"
#include "ai/roadnav/WRoadNav.h"
#include "core/Random.h"
#include "vehicle/behavior/IVehicle.h"
#include "world/collision/WVectorOps.h"

#include <cmath>

using namespace WVectorOps;

namespace {

// Numbers outside 0 to 31 map to an empty mask, which avoids an undefined shift. Such a shortcut
// can neither be recorded in the masks nor found there; Bit(3) is 8, Bit(40) is 0.
uint32_t Bit(int shortcut) {
    return shortcut >= 0 && shortcut < 32 ? 1u << shortcut : 0u;
}

// The unit chord direction of a segment walked from `from`.
Vector3 WalkDirection(const WRoadSegment& s, int from) {
    const Vector3 chord = WRoadNetwork::GetChordDirection(s);
    return s.nodes[0] == from ? chord : Scale(chord, -1.0f);
}

// The segment side a traveller on `s` leaving `node` drives in, and its
// direction (1 travelling from A to B).
int DirectionLeaving(const WRoadSegment& s, int node) {
    // `node` must be one of the segment's two ends: anything other than nodes[0] is taken to be
    // nodes[1].
    return s.nodes[0] == node ? 1 : 0;
}

} // namespace

// ---- shortcuts --------------------------------------------------------------------------

// The segment whose road the navigator is on: its own, or past a connector
// the first plain segment of the node ahead; -1 for none.
int WRoadNav::RoadSegmentIndex() const {
    // On a connector the answer depends on the direction of travel, since it looks through the
    // node ahead, and it can still be -1. The callers turn -1 into kNoShortcut.
    if (!IsValid() || !WRoadNetwork::IsSegmentIndex(segment)) return -1;
    if (!WRoadNetwork::GetSegment(segment).IsConnector()) return segment;
    return WRoadNetwork::FirstPlainSegment(NodeAhead(), segment);
}

uint8_t WRoadNav::CurrentShortcut() const {
    const int index = RoadSegmentIndex();
    return index < 0 ? WRoadNetwork::kNoShortcut
                     : WRoadNetwork::GetShortcutOfSegment(WRoadNetwork::GetSegment(index));
}

uint8_t WRoadNav::BypassedShortcut() const {
    const int index = RoadSegmentIndex();
    return index < 0 ? WRoadNetwork::kNoShortcut
                     : WRoadNetwork::GetBypassedShortcut(WRoadNetwork::GetSegment(index));
}

// The masks are the memory of one junction choice: `decided` marks shortcuts already ruled on,
// `taken` the ones accepted. With both given, a racer's random draw holds for every later segment
// of the same shortcut. With either one null nothing is remembered, and two calls may answer
// differently.
bool WRoadNav::MayTakeShortcut(int shortcut, uint32_t* decided, uint32_t* taken) const {
    IRoadRaceStatus& race = RoadRaceService::Get();
    // This comes before the mode switch, so outside a race no mode is held back here.
    if (shortcut == WRoadNetwork::kNoShortcut || !race.Exists()) return true;
    switch (navMode) {
    case kNavRacer:
    case kNavShortcutFlags: {
        const bool masks = decided != nullptr && taken != nullptr;
        const bool flag = shortcut < 32 && race.GetShortcutFlag(shortcut);
        if (masks) {
            if ((*decided & Bit(shortcut)) != 0) return (*taken & Bit(shortcut)) != 0;
            const int paired = race.GetPairedShortcut(shortcut);
            // Two paired shortcuts are decided together. With equal flags this one follows its
            // partner's answer; with different flags it gets the opposite. If the partner was
            // taken and the flags are 1 and 0, the comparison is false != false, so this one is
            // refused.
            if (paired >= 0 && paired < 32 && (*decided & Bit(paired)) != 0) {
                const bool pairedTaken = (*taken & Bit(paired)) != 0;
                const bool answer = !pairedTaken != (flag == race.GetShortcutFlag(paired));
                *decided |= Bit(shortcut);
                if (answer) *taken |= Bit(shortcut);
                return answer;
            }
        }
        bool answer;
        // The flag reads the other way round in this mode: a set flag refuses the shortcut,
        // whereas a racer not going by chance takes it when the flag is set.
        if (navMode == kNavShortcutFlags) {
            // No random draw happens on this route, so the answer is stable while the race keeps
            // its flag.
            answer = !flag;
        } else if (shortcut > 31 || race.IsShortcutByChance(shortcut)) {
            if (!race.HasRaceParameters()) {
                answer = true;
            } else {
                const IVehicleAI* ai = vehicle != nullptr ? vehicle->GetAI() : nullptr;
                // Without a vehicle or an AI the skill is 0, which leaves the chance at `a` when
                // the flag is set and at `b` when it is not.
                const float k = ai != nullptr ? ai->GetSkill() : 0.0f;
                float a = 0.0f, b = 0.0f;
                race.GetShortcutChances(shortcut, a, b);
                // Chances may come as fractions or as percentages: 40 becomes 0.4, while exactly 1
                // stays 1 and is not read as one percent.
                if (a > 1.0f) a /= 100.0f;
                if (b > 1.0f) b /= 100.0f;
                // Skill moves the chance between the two ends, in opposite directions for the two
                // flag values. With a = 0.2, b = 0.8 and k = 0.25, a set flag gives 0.35 and a
                // clear one 0.65.
                const float chance = flag ? a + k * (b - a) : b + (a - b) * k;
                answer = RandomFloat(1.0f) < chance;
            }
        } else {
            answer = flag;
        }
        if (masks) {
            if (answer) *taken |= Bit(shortcut);
            *decided |= Bit(shortcut);
        }
        return answer;
    }
    case kNavHuman:
        // A shortcut is open only to a navigator already on it. Off any shortcut CurrentShortcut
        // gives kNoShortcut, which cannot equal `shortcut` here, so in a race this mode does not
        // enter one at a junction.
        return shortcut == CurrentShortcut();
    default:
        return true;
    }
}

// Seeds the masks from where the navigator stands. On a shortcut, that shortcut counts as decided
// and taken, so the choice carries on along it. On the road a shortcut bypasses, it counts as
// decided and refused, so it is not drawn again halfway. Elsewhere both masks start empty.
void WRoadNav::ShortcutMasks(uint32_t& decided, uint32_t& taken) const {
    decided = taken = 0;
    const uint8_t current = CurrentShortcut();
    if (current == WRoadNetwork::kNoShortcut) {
        const uint8_t bypassed = BypassedShortcut();
        if (bypassed != WRoadNetwork::kNoShortcut) decided = Bit(bypassed);
    } else {
        decided = taken = Bit(current);
    }
}

// The shortcut rules come last because MayTakeShortcut may draw at random and write the masks; a
// segment refused for a simpler reason leaves both untouched.
bool WRoadNav::JunctionRefuses(const WRoadSegment& q, bool walkAtoB, bool flag, uint32_t* decided,
                               uint32_t* taken) const {
    // The racing modes all use barriers too, so kBarrier1 closes a segment to every mode but 0 and
    // 6. kBarrier2 on the next test closes it to the racing modes only, which leaves it open to
    // traffic.
    if ((UsesBarriers() || IsRacingMode()) && q.Has(WRoadSegment::kBarrier1)) return true;
    if (q.Has(WRoadSegment::kBarrier2) && IsRacingMode()) return true;
    // The segment must lie on the route and be walked the way the route runs: kRouteDirection set
    // means from A to B.
    if (IsRaceRouteOnly() && (!q.IsOnRoute() || q.Has(WRoadSegment::kRouteDirection) != walkAtoB))
        return true;
    if (avoidMarker1 && q.Has(WRoadSegment::kMarker1)) return true;
    if (markersAgree && q.Has(WRoadSegment::kMarker1) != q.Has(WRoadSegment::kMarker2)) return true;
    if (q.Has(WRoadSegment::kShortcut) && q.road >= 0) {
        // `flag` is tested first, so a blanket refusal makes no draw and records nothing.
        if (flag || !MayTakeShortcut(WRoadNetwork::GetShortcutOfSegment(q), decided, taken)) return true;
    } else if (q.Has(WRoadSegment::kBypass) && q.IsOnRoute()) {
        // The mirror of the shortcut rule: route road is refused when the shortcut around it is to
        // be taken. Through the shared masks, a racer's single decision opens one of the two ways
        // and closes the other, whichever is examined first.
        const uint8_t bypassed = WRoadNetwork::GetBypassedShortcut(q);
        if (bypassed != WRoadNetwork::kNoShortcut && MayTakeShortcut(bypassed, decided, taken)) return true;
    }
    return false;
}

// ---- road and path following ------------------------------------------------------------

int WRoadNav::ChooseNextSegment(const Vector3& heading, float& offset, int& newDirection, bool& continues,
                                bool flag) {
    if (pathMode == kPathFollow) return FollowPath(heading, offset, newDirection, continues, flag);
    return FollowRoad(heading, offset, newDirection, continues, flag);
}

// Returning the current segment with `continues` false means there is no way on; the outputs are
// set to that result first, so the early returns need no more. Otherwise the caller gets the next
// segment, the direction of travel on it and the offset of an allowed lane.
int WRoadNav::FollowRoad(const Vector3& heading, float& offset, int& newDirection, bool& continues,
                         bool flag) {
    const WRoadSegment& current = WRoadNetwork::GetSegment(segment);
    const WRoadNode& node = NodeAhead();
    const int nodeIndex = WRoadNetwork::NodeIndexOf(node);
    newDirection = direction;
    continues = false;
    offset = lateralOffset;
    if (node.segmentCount < 2) return segment;
    // A plain continuation is taken as it stands; heading and junction rules count only where
    // there is none.
    int chosen = WRoadNetwork::FirstPlainSegment(node, segment);
    if (chosen < 0) {
        if (current.IsConnector()) return segment;
        const Vector3 h = Normalise(heading);
        uint32_t decided, taken;
        ShortcutMasks(decided, taken);
        // A score is the distance of a direction's cosine from 1: 0 straight along the heading, 1
        // at a right angle, 2 straight back. Starting at 2 with a strict comparison rules out a
        // branch leading exactly backwards.
        float bestScore = 2.0f;
        chosen = segment;
        for (int k = 0; k < node.segmentCount; ++k) {
            const int candidate = node.segments[k];
            if (candidate == segment) continue;
            float score = 0.0f, covered = 0.0f;
            bool refused = false;
            int from = nodeIndex, walked = candidate;
            // Probes where the branch leads, for at most 20 segments. One refused segment on the
            // walk rules out the whole branch.
            for (int steps = 0; steps < 20; ++steps) {
                const WRoadSegment& q = WRoadNetwork::GetSegment(walked);
                const bool atoB = q.nodes[0] == from;
                if (JunctionRefuses(q, atoB, flag, &decided, &taken)) {
                    refused = true;
                    break;
                }
                // The score keeps the worst deviation met on the walk: cosines of 0.9 and then 0.5
                // give 0.5. It can only grow, so the walk stops once it reaches the best so far,
                // and on a tie the earlier branch stays.
                score = std::fmax(score, std::fabs(Dot(h, WalkDirection(q, from)) - 1.0f));
                if (score >= bestScore) {
                    refused = true;
                    break;
                }
                // The branch's own length is left out, so the 100 m are measured on the road
                // beyond it. With 60 m and then 50 m after the branch, the walk ends at 110 m,
                // with both pieces scored.
                if (steps > 0) {
                    covered += q.Length();
                    if (covered >= 100.0f) break;
                }
                const int far = q.nodes[atoB ? 1 : 0];
                const int next = WRoadNetwork::FirstPlainSegment(WRoadNetwork::GetNode(far), walked);
                // A branch with nothing plain directly behind it is refused; one that ends further
                // on keeps the score it has.
                if (next < 0) {
                    refused = steps == 0;
                    break;
                }
                const WRoadSegment& n = WRoadNetwork::GetSegment(next);
                // One-way segments run from A to B, so arriving at nodes[1] would mean driving
                // against the traffic.
                if (n.IsOneWay() && n.nodes[1] == far) {
                    refused = true;
                    break;
                }
                from = far;
                walked = next;
            }
            if (!refused) {
                bestScore = score;
                chosen = candidate;
            }
        }
        if (chosen == segment) return segment;
    }
    newDirection = DirectionLeaving(WRoadNetwork::GetSegment(chosen), nodeIndex);
    continues = true;
    // Stays as close to the present lateral offset as the allowed lanes of the new segment permit.
    offset = NearestLaneOffset(lateralOffset, chosen, newDirection, &WRoadNav::LaneTypeAllowed);
    return chosen;
}

// The path is followed as written, without the junction rules; `heading` and `flag` matter only
// once it hands over to FollowRoad.
int WRoadNav::FollowPath(const Vector3& heading, float& offset, int& newDirection, bool& continues,
                         bool flag) {
    const int nodeIndex = WRoadNetwork::NodeIndexOf(NodeAhead());
    int at = -1;
    for (int i = 0; path != nullptr && i < pathCount; ++i)
        if (path[i] == segment) {
            at = i;
            break;
        }
    if (at >= 0 && at + 1 < pathCount && WRoadNetwork::IsSegmentIndex(path[at + 1])) {
        const int next = path[at + 1];
        const WRoadSegment& n = WRoadNetwork::GetSegment(next);
        // The next path segment must touch the node ahead, or the step would jump across the
        // network.
        if (n.nodes[0] == nodeIndex || n.nodes[1] == nodeIndex) {
            newDirection = DirectionLeaving(n, nodeIndex);
            continues = true;
            offset = NearestLaneOffset(lateralOffset, next, newDirection, &WRoadNav::LaneTypeAllowed);
            return next;
        }
        // The path goes on from the node behind: turn round here.
        newDirection = direction != 0 ? 0 : 1;
        // The same segment with the direction flipped is how the caller tells a turn from a dead
        // end.
        continues = false;
        offset = lateralOffset;
        return segment;
    }
    // The end of the path: route guidance stays; the others follow the road.
    if (navMode == kNavGuidance) {
        newDirection = direction;
        continues = false;
        offset = lateralOffset;
        return segment;
    }
    // The change of mode lasts: later junctions go straight to FollowRoad and HasPath answers
    // false until an owner sets path following again.
    pathMode = kPathRoad;
    return FollowRoad(heading, offset, newDirection, continues, flag);
}

// ---- lane following ---------------------------------------------------------------------

int WRoadNav::OutermostBranch(int nodeIndex, int entering) const {
    if (!WRoadNetwork::IsLoaded() || nodeIndex < 0 || nodeIndex >= WRoadNetwork::NumNodes() ||
        !WRoadNetwork::IsSegmentIndex(entering))
        return -1;
    const WRoadNode& node = WRoadNetwork::GetNode(nodeIndex);
    // With fewer than three segments there is at most one way on, so no branch to single out.
    if (node.segmentCount < 3) return -1;
    const WRoadSegment& in = WRoadNetwork::GetSegment(entering);
    const int towards = in.nodes[1] == nodeIndex ? 1 : 0;
    if (WRoadNetwork::CountLanes(WRoadNetwork::ReadEndProfile(in, towards), towards) == 0) return -1;
    const Vector2 flat = WRoadNetwork::GetFlatDirection(in, towards);
    const float sign = towards != 0 ? 1.0f : -1.0f;
    const Vector2 d{sign * flat.x, sign * flat.y};
    const Vector3 at = node.Position();
    int best = -1;
    Vector2 bestO{};
    float bestV = 0.0f;
    for (int k = 0; k < node.segmentCount; ++k) {
        const int h = node.segments[k];
        if (h == entering) continue;
        const WRoadSegment& s = WRoadNetwork::GetSegment(h);
        const int away = DirectionLeaving(s, nodeIndex);
        // Branches with no lane leading away from the node do not compete; if none has one, the
        // result stays -1.
        if (WRoadNetwork::CountLanes(WRoadNetwork::ReadEndProfile(s, away), away) == 0) continue;
        const Vector3 far = WRoadNetwork::GetOtherNode(s, node).Position();
        const Vector2 o{far.x - at.x, far.z - at.z};
        // The cross product tells the side of the branch: positive on the side where lateral
        // coordinates are positive. Travelling along (0, 1), a branch towards (1, 0) gives 1 and
        // one towards (-1, 0) gives -1.
        const float v = d.y * o.x - d.x * o.y;
        bool take = best < 0;
        if (!take) {
            // Keeps the branch met first when sweeping from straight ahead towards the positive
            // side. `w` is not negative when the best so far lies on the positive side of this
            // one. Travelling along (0, 1), (1, 1) is kept over (1, 0), whose `w` is -1; among
            // negative branches alone, (-1, 0) replaces (-1, 1).
            const float w = o.y * bestO.x - o.x * bestO.y;
            take = (bestV >= 0.0f && v >= 0.0f && w >= 0.0f) || (bestV < 0.0f && (v >= 0.0f || w >= 0.0f));
        }
        if (take) {
            best = h;
            bestO = o;
            bestV = v;
        }
    }
    return best;
}

// Unlike FollowRoad, this also writes laneIndex, so after a successful choice the lane already
// belongs to the returned segment and the caller has to move there.
int WRoadNav::ChooseByLanes(const Vector3& heading, float& offset, int& newDirection, bool& continues) {
    const WRoadSegment& current = WRoadNetwork::GetSegment(segment);
    const WRoadNode& node = NodeAhead();
    const int nodeIndex = WRoadNetwork::NodeIndexOf(node);
    newDirection = direction;
    continues = false;
    offset = lateralOffset;
    const int ownSide = direction != 0 ? 1 : 0;
    const WRoadProfileView here = WRoadNetwork::ReadEndProfile(current, ownSide);
    // The current lane's place counted from the inside. This ordinal is carried across the node
    // because lane indices of two profiles need not match; it stays 0 when laneIndex is not among
    // the lanes of this side.
    int k = 0;
    for (int j = 0, n = WRoadNetwork::CountLanes(here, ownSide); j < n; ++j)
        if (WRoadNetwork::LaneFromInside(here, j, ownSide) == laneIndex) {
            k = j;
            break;
        }
    if (node.segmentCount <= 1) return segment;

    int chosen = -1, lane = 0;
    const int plain = WRoadNetwork::FirstPlainSegment(node, segment);
    if (plain >= 0) {
        chosen = plain;
        const int d = DirectionLeaving(WRoadNetwork::GetSegment(plain), nodeIndex);
        lane = WRoadNetwork::LaneFromInside(WRoadNetwork::ReadEndProfile(WRoadNetwork::GetSegment(plain), d),
                                            k, d);
    } else {
        const int outermost = OutermostBranch(nodeIndex, segment);
        // The lane a candidate gets, and whether it is the outermost branch
        // with lanes beyond the ordinal.
        auto laneOf = [&](int candidate, bool& outer) {
            const WRoadSegment& s = WRoadNetwork::GetSegment(candidate);
            const int d = DirectionLeaving(s, nodeIndex);
            const WRoadProfileView far = WRoadNetwork::ReadEndProfile(s, d);
            const int n = WRoadNetwork::CountLanes(far, d);
            // On the outermost branch the ordinal is counted from the other end: with three lanes,
            // k = 0 gives ordinal 2 and k = 2 gives 0. `outer` is set in the first case and not in
            // the second.
            outer = candidate == outermost && n - k - 1 > 0;
            return candidate == outermost ? WRoadNetwork::LaneFromInside(far, n - k - 1, d)
                                          : WRoadNetwork::LaneFromInside(far, k, d);
        };
        // The far node's plain continuation of a candidate, -1 when none.
        auto continuation = [&](int candidate, int& farIndex) {
            const WRoadSegment& s = WRoadNetwork::GetSegment(candidate);
            farIndex = s.nodes[0] == nodeIndex ? s.nodes[1] : s.nodes[0];
            return WRoadNetwork::FirstPlainSegment(WRoadNetwork::GetNode(farIndex), candidate);
        };
        // A heading shorter than 0.1 counts as none, and the branch is then drawn at random.
        if (LenSq(heading) > 0.01f) {
            const Vector3 h = Normalise(heading);
            float best = 0.0f;
            for (int j = 0; j < node.segmentCount; ++j) {
                const int m = node.segments[j];
                if (m == segment || WRoadNetwork::GetSegment(m).Has(WRoadSegment::kMarker1)) continue;
                int far;
                const int J = continuation(m, far);
                if (J < 0 || WRoadNetwork::GetSegment(J).Has(WRoadSegment::kMarker1)) continue;
                // The heading is compared with the road beyond the branch, so the choice goes by
                // where the branch leads and not by its own chord.
                const float c = Dot(h, WalkDirection(WRoadNetwork::GetSegment(J), far));
                // The first candidate gets in even with a negative cosine; on a tie the later one
                // wins.
                if (chosen < 0 || c >= best) {
                    chosen = m;
                    best = c;
                }
            }
            if (chosen >= 0) {
                bool outer;
                lane = laneOf(chosen, outer);
            }
        } else {
            int candidates[WRoadNode::kMaxSegments], lanes[WRoadNode::kMaxSegments];
            bool outer[WRoadNode::kMaxSegments];
            int count = 0;
            for (int j = 0; j < node.segmentCount; ++j) {
                const int m = node.segments[j];
                if (m == segment) continue;
                const WRoadSegment& s = WRoadNetwork::GetSegment(m);
                if (s.Has(WRoadSegment::kMarker1)) continue;
                int far;
                const int J = continuation(m, far);
                if (J < 0) continue;
                const WRoadSegment& js = WRoadNetwork::GetSegment(J);
                // The draw admits only branches that can be driven through: the road beyond must
                // not be one-way towards this node, and the branch needs a lane leading away.
                if (js.Has(WRoadSegment::kMarker1) || (js.IsOneWay() && js.nodes[1] == far)) continue;
                const int d = DirectionLeaving(s, nodeIndex);
                if (WRoadNetwork::CountLanes(WRoadNetwork::ReadEndProfile(s, d), d) == 0) continue;
                candidates[count] = m;
                lanes[count] = laneOf(m, outer[count]);
                ++count;
            }
            if (count > 0) {
                int pick = count > 1 ? int(RandomInt(unsigned(count))) : 0;
                // A draw of the outermost branch with `outer` set passes to the next candidate,
                // wrapping round: 2 of 3 becomes 0. A single candidate stays chosen, since (0 + 1)
                // % 1 is 0.
                if (outer[pick]) pick = (pick + 1) % count;
                chosen = candidates[pick];
                lane = lanes[pick];
            }
        }
    }
    if (chosen < 0) return segment;
    if (lane < 0) lane = 0;
    const WRoadSegment& next = WRoadNetwork::GetSegment(chosen);
    newDirection = DirectionLeaving(next, nodeIndex);
    continues = true;
    // The index is stored in a byte; a lane of 256 or more is stored as 0 instead of wrapping.
    laneIndex = laneIndexCopy = uint8_t(lane < 256 ? lane : 0);
    // The profile coordinate changes sign for travel from B to A, so the offset is relative to the
    // direction of travel: a coordinate of -3 becomes 3.
    const float s = newDirection != 0 ? 1.0f : -1.0f;
    offset = s * WRoadNetwork::ReadEndProfile(next, newDirection).Coordinate(lane);
    return chosen;
}
