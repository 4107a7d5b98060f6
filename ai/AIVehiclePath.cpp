// The driver's planned path: its navigator runs ahead of the car, the ring
// of path nodes follows the navigator's trail, the line and speed solver
// plans on it, and the road ahead is read from it; the kinematic drive moves
// the car along it while its physics is off.
#include "ai/AIPathGeometry.h"
#include "ai/AIServices.h"
#include "ai/AITarget.h"
#include "ai/AIVehicle.h"
#include "ai/IPerpetrator.h"
#include "ai/roadnav/PathSolver.h"
#include "core/Matrix.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "world/collision/WCollisionMgr.h"
#include "world/collision/WVectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using WVectorOps::Add;
using WVectorOps::Cross;
using WVectorOps::Scale;
using WVectorOps::Sub;

// The vehicle attribute array whose element 1 is the top speed (mph) the
// kinematic drive keeps to.
constexpr uint32_t kSpeedLimitKey = 0xA2D9ECB4u;
// Converts the top speed attribute in KinematicDrive; 100 mph becomes 44.703 m/s.
constexpr float kMphToMps = 0.44703f;
// Stands for no speed limit when ApplyTuningToPath fills the nodes of a driver that has not
// finished.
constexpr float kLargest = 3.4028235e38f;

// Distance on the ground plane; the height difference is ignored.
float Flat(const Vector3& a, const Vector3& b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// The horizontal part of v made unit; `fallback` when it has no length.
Vector3 FlatUnit(const Vector3& v, const Vector3& fallback) {
    // A NaN length fails the comparison and an infinite one fails the finite test, so both give
    // the fallback too. (3, 7, 4) becomes (0.6, 0, 0.8).
    const float l = std::hypot(v.x, v.z);
    return l > 0.0f && std::isfinite(l) ? Vector3{v.x / l, 0.0f, v.z / l} : fallback;
}

// The race the drivers plan for: running, with its parameters.
bool RaceRunning(AI::IRaceStatus& race) {
    return race.Exists() && race.GetState() == 1 && race.HasRaceParameters();
}

// Both ends of the range count, and without a running race the answer is false for every range.
bool RaceTypeIn(AI::IRaceStatus& race, int first, int last) {
    if (!RaceRunning(race)) return false;
    const int type = race.GetRaceType();
    return type >= first && type <= last;
}

// Whether a tuning collection's layout holds the words up to `last`.
bool HasTuningWords(const Attrib::Instance& tuning, int last) {
    // A layout that holds word 8 must be at least 36 bytes long, nine words of four bytes.
    const Attrib::Collection* c = tuning.GetCollection();
    return c != nullptr && c->GetClass() != nullptr && tuning.GetLayoutPointer() != nullptr &&
           c->GetClass()->GetLayoutSize() >= uint32_t(last + 1) * 4u;
}

// A float word of a tuning collection's layout; 0 beyond it.
float TuningWord(const Attrib::Instance& tuning, int word) {
    const Attrib::Collection* c = tuning.GetCollection();
    // Word 7 starts at byte 28, so the layout must have at least 32 bytes before it is read.
    const uint32_t offset = uint32_t(word) * 4u;
    if (c == nullptr || c->GetClass() == nullptr || tuning.GetLayoutPointer() == nullptr ||
        c->GetClass()->GetLayoutSize() < offset + 4)
        return 0.0f;
    float value;
    // Copying the bytes reads the float without assuming anything about the layout's alignment or
    // declared type.
    std::memcpy(&value, static_cast<const uint8_t*>(tuning.GetLayoutPointer()) + offset, sizeof value);
    return std::isfinite(value) ? value : 0.0f;
}

} // namespace

// ---- placing the navigator and the car ---------------------------------------------

void AIVehicle::ResetNav(int mode) {
    IRigidBody* body = GetRigidBody();
    if (body == nullptr) return;
    const IVehicle* vehicle = GetVehicle();
    const Vector3 heading = vehicle != nullptr ? vehicle->GetHeading() : body->GetForwardVector();
    // Mode 0 alone passes true here and mode 2 alone snaps to a lane below; any other mode does
    // neither.
    mNav->InitAtPoint(body->GetPosition(), heading, mode == 0, 1.0f);
    mNav->ClearPath();
    if (mode == 2) mNav->SnapToLane();
    CheckRoad();
}

// The navigator is set first and the car is then put where the navigator stands. An invalid lane
// position leaves the car where it was, but the navigator has already been changed. CheckRoad runs
// even when the car could not be placed.
bool AIVehicle::PlaceOnLane(int segment, int lane, float parameter) {
    IVehicle* vehicle = GetVehicle();
    if (vehicle == nullptr) return false;
    mNav->InitAtLane(segment, lane, parameter);
    if (!mNav->IsValid()) return false;
    const bool placed = vehicle->Place(mNav->position, mNav->forward, true);
    CheckRoad();
    return placed;
}

// A null or invalid navigator is refused before anything changes. Otherwise the driver's own
// navigator takes over the given state and the car follows it.
bool AIVehicle::PlaceAtNav(const WRoadNav* navigator) {
    IVehicle* vehicle = GetVehicle();
    if (navigator == nullptr || !navigator->IsValid() || vehicle == nullptr) return false;
    mNav->CopyFrom(*navigator, false);
    const bool placed = vehicle->Place(mNav->position, mNav->forward, true);
    CheckRoad();
    return placed;
}

// Unlike the other two placing methods, the car goes to the given point itself and not to the
// navigator's position, and the navigator's validity does not decide the result.
bool AIVehicle::PlaceAtPoint(const Vector3& point, const Vector3& direction) {
    IVehicle* vehicle = GetVehicle();
    if (vehicle == nullptr) return false;
    mNav->InitAtPoint(point, direction, false, 1.0f);
    const bool placed = vehicle->Place(point, direction, true);
    CheckRoad();
    return placed;
}

// ---- the road ahead ------------------------------------------------------------------

float AIVehicle::GetDistanceToGoal() const {
    const IRigidBody* body = GetRigidBody();
    if (body == nullptr) return 0.0f;
    const Vector3& p = body->GetPosition();
    // A path distance of zero means there is no path to measure, and the first target is tried
    // instead.
    const float d = mNav->GetPathDistance(true);
    if (d != 0.0f) {
        const Vector3 f = FlatUnit(mNav->forward, Vector3{});
        // The navigator runs ahead of the car, so the gap between them along its direction is
        // added: 200 left on the path and a navigator 50 ahead give 250.
        return d + Vector3Dot(Sub(mNav->position, p), f);
    }
    const AITarget* target = mTargets[0];
    // The straight-line estimate is used only for a target within the navigator's corridor, with
    // 30 as the width argument.
    if (target->IsSet() && mNav->IsInCorridor(target->GetPosition(), 30.0f)) {
        const float l = Vector3Length(target->GetDirection());
        if (!(l > 0.0f)) return 0.0f;
        // Measures along the target's own direction, not straight to it, so a target the car has
        // already passed gives 0 instead of a negative distance.
        return std::max(0.0f,
                        Vector3Dot(Sub(target->GetPosition(), p), Scale(target->GetDirection(), 1.0f / l)));
    }
    return 0.0f;
}

// Zero is also the answer for an invalid navigator or an absent body, so callers cannot tell that
// from a car exactly on its lane.
float AIVehicle::GetLaneOffset() const {
    if (!mNav->IsValid()) return 0.0f;
    const IRigidBody* body = GetRigidBody();
    if (body == nullptr) return 0.0f;
    Vector3 left, right;
    mNav->GetCrossLine(left, right);
    return AIDriverRules::LaneOffset(left, right, mNav->forward, body->GetPosition());
}

float AIVehicle::GetRoadRadiusAhead() const {
    // Node 9 is the farthest one read, so ten nodes are needed; a shorter path answers 0.
    if (mPath.GetCount() < 10) return 0.0f;
    return AIPath::CircleThrough(AIPath::CentrePoint(mPath.Node(9)), AIPath::CentrePoint(mPath.Node(6)),
                                 AIPath::CentrePoint(mPath.Node(3)), 100.0f);
}

float AIVehicle::GetRoadTurnAhead() const {
    if (mPath.GetCount() < 10) return 0.0f;
    const float r = GetRoadRadiusAhead();
    const float chord = Flat(AIPath::CentrePoint(mPath.Node(6)), AIPath::CentrePoint(mPath.Node(3)));
    // Zero stands for no usable answer: too few nodes, no circle, or nodes 3 and 6 practically at
    // the same place.
    return r > 0.0001f && chord > 0.0001f ? 2.0f * std::atan2(r, chord) : 0.0f;
}

// Casts one segment from each front corner, forward and slightly outward, against the barriers.
// Returns whether either side hit and gives the barrier normal for that side.
bool AIVehicle::ProbeSideWalls(Vector3& left, Vector3& right) {
    if (mTransmission != nullptr && mTransmission->IsReversing()) return false;
    const IRigidBody* body = GetRigidBody();
    if (body == nullptr) return false;
    const Vector3 p = body->GetPosition(), forward = body->GetForwardVector(), side = body->GetRightVector();
    const Vector3 half = body->GetDimension();
    // The reach grows with speed beyond 10 m/s: at 40 m/s it is the body radius plus 10, at 5 m/s
    // the radius plus 2.5.
    const float length = body->GetRadius() + std::max(2.5f, 0.25f * body->GetSpeedXZ());
    bool hit = false;
    for (int s : {-1, 1}) {
        const float sign = float(s);
        // Half the width to the side and half the length forward give the front corner of the
        // body.
        const Vector3 start = Add(Add(p, Scale(side, sign * half.x)), Scale(forward, half.z));
        // A quarter outward for each unit forward turns the probe about 14 degrees from the car's
        // heading.
        Vector3 direction = Add(forward, Scale(side, 0.25f * sign));
        const float l = Vector3Length(direction);
        if (!(l > 0.0f)) continue;
        direction = Scale(direction, length / l);
        bVector3 segment[2] = {
            bVector3{start.x, start.y, start.z, 1.0f},
            bVector3{start.x + direction.x, start.y + direction.y, start.z + direction.z, 1.0f}};
        WCollisionInfo info;
        info.Init();
        WCollisionMgr world(0, 3);
        if (!world.CheckHitWorld(segment, info, WCollisionMgr::kTestBarriers)) continue;
        (s < 0 ? left : right) = Vector3{info.normal.x, info.normal.y, info.normal.z};
        hit = true;
    }
    return hit;
}

// Where the car stands across the corridor, as a fraction from its low to its high side. The first
// of the nearest ten nodes that can answer decides; the middle, 0.5, is the answer when none can.
float AIVehicle::CorridorFraction() const {
    const IRigidBody* body = GetRigidBody();
    if (body == nullptr) return 0.5f;
    const int n = std::min(mPath.GetCount(), 10);
    for (int i = 0; i < n; ++i) {
        float f;
        if (AIPath::PointCorridorFraction(body->GetPosition(), mPath.Node(i), f)) return f;
    }
    return 0.5f;
}

float AIVehicle::NodeCurvature(int i, float limit) const {
    const int count = mPath.GetCount();
    // The first and last nodes have no neighbour on one side and count as straight.
    if (i <= 0 || i + 1 >= count) return 0.0f;
    // The circle spans up to four nodes each way, cut at the ends of the ring: in a path of 20
    // nodes, node 2 uses nodes 0, 2 and 6.
    const Vector3 a = mPath.Node(std::max(0, i - 4)).Point3();
    const Vector3 b = mPath.Node(i).Point3();
    const Vector3 c = mPath.Node(std::min(count - 1, i + 4)).Point3();
    const float r = AIPath::CircleThrough(a, b, c, limit);
    // A zero radius means no circle was found and gives no curvature; a radius of 50 gives 0.02.
    return r != 0.0f ? 1.0f / r : 0.0f;
}

float AIVehicle::SteeringResponse() const {
    const IVehicle* vehicle = GetVehicle();
    if (vehicle == nullptr || vehicle->GetSpeed() < 0.0f) return 0.0f;
    // A slip of 0.5 gives 2 whatever the exponent is, because 1 to any power stays 1. Without slip
    // the result is 1 for a positive exponent.
    float n = std::pow(2.0f * std::fabs(vehicle->GetSlip()), mSteeringExponent) + 1.0f;
    // The front tyres' traction: a steering that grips less answers more.
    if (mChassis != nullptr) {
        const float c = (mChassis->GetWheelTraction(0) + mChassis->GetWheelTraction(1)) * 0.5f;
        // Average traction of 0.5 doubles the response; zero or negative traction leaves it
        // unscaled, which avoids a division by zero.
        if (c > 0.0f) n /= c;
    }
    return std::isfinite(n) ? n : 0.0f;
}

// ---- keeping the path up to date -----------------------------------------------------

void AIVehicle::SetCorridor(int first, int end) {
    // Works on the nodes from first up to but not including end, so callers pass the node count to
    // reach the last one.
    PathPolyline low, high;
    const bool noLine = !RaceLineCorridorLines(low, high);
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const bool closed = race.HasRaceParameters() && race.IsFlag6A9A6F5B();
    SetRaceLineCorridor(mPath, first, end, low, high, mLineCursor[0], mLineCursor[1], closed, noLine);
}

void AIVehicle::ProbeBanks() {
    // The instances near a probe, reused from probe to probe: every driver
    // probes new nodes every AI step.
    thread_local WCollisionInstanceList near;
    // The work per call is limited: a hit on the first try costs 1 and a retry costs 2, and
    // probing stops once the sum exceeds 2. That allows at most three nodes answered at once, or
    // two that need a retry.
    int probes = 0;
    for (int k = 0; k < mPath.GetCount() && probes <= 2; ++k) {
        PathNode& node = mPath.Node(k);
        // A non-zero bank marks a node as done. A node where no ground was found keeps 0 and is
        // tried again on the next call.
        if (node.bank != 0.0f) continue;
        const Vector2 mid = node.PointAt((node.lineLow + node.lineHigh) * 0.5f);
        WCollisionTri tri(0.025f);
        auto under = [&](const Vector3& p) {
            // The list outlives the call, so results of the previous probe must be emptied out
            // before gathering.
            near.clear();
            WCollisionMgr(0).GatherInstancesNear(near, p, 0.0f);
            return tri.Update(&near, p, false) && tri.IsValid();
        };
        bool found = under(Vector3{mid.x, node.height + 3.0f, mid.y});
        if (found) {
            ++probes;
        } else {
            probes += 2;
            // The retry starts higher and a little to the side on both axes, so that it does not
            // repeat the point that just failed.
            found = under(Vector3{mid.x + 0.2f, node.height + 10.0f, mid.y + 0.2f});
        }
        if (!found) continue;
        Vector3 n;
        tri.GetNormal(n);
        // A wall (a normal without height) gives no bank; a flat road is
        // stored as almost flat so that it is not probed again.
        float bank = n.y != 0.0f ? (n.x * node.dirX + n.z * node.dirZ) / n.y : 0.0f;
        if (!std::isfinite(bank) || bank == 0.0f) bank = 1e-10f;
        node.bank = bank;
    }
}

// Runs the navigator out to lookAhead, brings the node ring in line with its trail, then plans the
// near nodes and eases the rest. The order matters: new nodes need their corridor before an offset
// can be blended, and offsets before the plan starts from them.
void AIVehicle::UpdatePath(float lookAhead, const Vector3& heading) {
    IRigidBody* body = GetRigidBody();
    const WRoadNavCookieRing* trail = mNav->GetTrail();
    if (body == nullptr || trail == nullptr) {
        mPath.Clear();
        return;
    }
    const Vector3 p = body->GetPosition();

    // How far the trail already reaches ahead of the car.
    float covered = 0.0f;
    if (trail->count > 0) {
        const WRoadNavCookie* next = trail->Get(mNav->passedCursor + 1);
        const WRoadNavCookie& newest = *trail->Newest();
        if (next != nullptr) {
            covered = std::hypot(p.x - next->centreX, p.z - next->centreZ);
            // Each sample's distance is counted from the one before it, so the sum starts after
            // the next sample. With 5 to the next sample, two more of 10 each and the navigator 3
            // past the newest, 28 is covered.
            for (int i = mNav->passedCursor + 2; i < trail->count; ++i)
                covered += trail->Get(i)->distance;
        } else {
            // The car has passed every sample, so only the stretch from the newest one remains.
            covered = std::hypot(p.x - newest.centreX, p.z - newest.centreZ);
        }
        covered += std::hypot(mNav->position.x - newest.centreX, mNav->position.z - newest.centreZ);
    }
    // Advances by the shortfall only: with 28 covered and a look-ahead of 100 the navigator moves
    // 72, and it does not move when enough is covered.
    if (lookAhead > covered) mNav->IncNavPosition(lookAhead - covered, heading);
    mNav->TrackVehicle(true, true);
    // Fetched again, and tested again, because the navigator has been moved and tracked since the
    // first fetch.
    trail = mNav->GetTrail();
    if (trail == nullptr) {
        mPath.Clear();
        return;
    }

    // The ring starts at the first sample the car has not passed.
    const int first = std::min(mNav->passedCursor + 1, trail->count);
    const Vector3 lineStart{p.x, mNav->currentSample.centreY, p.z};
    int appended = 0, dropped = 0;
    if (mNav->restartFlag != 0) {
        // Rebuild overwrites the ring, so the old one is copied first for CarryOver to take its
        // results from. The appended count stays 0 here, which skips the treatment of new nodes
        // below.
        const PathRing old = mPath;
        PathRing::Rebuild(mPath, *trail, first);
        mNav->restartFlag = 0;
        SetCorridor(0, mPath.GetCount());
        PathRing::CarryOver(old, mPath);
    } else {
        const int before = mPath.GetCount();
        appended = PathRing::Update(mPath, *trail, first);
        // With 30 nodes before, 4 appended and 31 now, 3 were dropped from the front.
        dropped = std::max(0, appended + before - mPath.GetCount());
    }
    mLineStart = lineStart;

    ProbeBanks();

    const int count = mPath.GetCount();
    if (appended > 0) {
        const int firstNew = count - appended;
        SetCorridor(firstNew, count);
        float t = 0.5f;
        // New nodes continue at the corridor fraction of the nearest older node that has a
        // solution. When the whole ring is new, the car's own position across the corridor is
        // used, so the line begins at the car.
        if (firstNew == 0) {
            t = CorridorFraction();
        } else {
            for (int k = firstNew - 1; k >= 0; --k)
                if (AIPath::SolutionCorridorFraction(mPath.Node(k), t)) break;
        }
        BlendPathOffsets(t, firstNew, count, true, true);
    }

    // Plan further ahead the farther the car is from its corridor.
    int wanted = 5;
    if (count > 0) {
        const PathNode& node = mPath.Node(0);
        const float f = CorridorFraction();
        const float across = std::fabs(node.Lateral(p) - (node.lineLow + f * (node.lineHigh - node.lineLow)));
        // Five more nodes per metre, up to ten: 1.2 m off plans 11 nodes, 2 m or more plans 15.
        const float extra = std::min(10.0f, 5.0f * across);
        wanted = 5 + (extra >= 0.0f ? int(extra) : 0);
    }
    if (RaceTypeIn(AI::RaceStatusService::Get(), 19, 21)) wanted = std::max(wanted, 20);
    // The plan shrinks only by the nodes the car has left behind: 12 planned and 3 dropped leave 9
    // even when 5 are wanted. It cannot exceed the ring.
    mPlanned = std::min(count, std::max(mPlanned - dropped, wanted));
    if (mPlanned >= 1) PlanPath(mPlanned);

    // The line beyond the plan drifts toward the wanted road position.
    if (mPlanned < count) {
        // The last planned node with a solution gives the fraction from which the unplanned rest
        // continues.
        float t = 0.0f;
        int found = mPlanned - 1;
        while (found >= 0 && !AIPath::SolutionCorridorFraction(mPath.Node(found), t))
            --found;
        if (found >= 0) {
            const IVehicle* vehicle = GetVehicle();
            const float v = vehicle != nullptr ? vehicle->GetSpeed() : 0.0f;
            // Half strength up to about 15.3 m/s, full strength from about 22.2 m/s.
            const float k = std::clamp((v - 8.333334f) / 13.888889f, 0.5f, 1.0f);
            const PathNode& node = mPath.Node(found);
            // The drift allowed per update is smaller in a wide corridor: at full strength, a
            // smoothing of 0.01 and a width of 4 allow a fraction of 0.0025.
            const float limit = k * mState.smoothing / std::clamp(node.lineHigh - node.lineLow, 1.0f, 5.0f);
            // From 0.5 toward a wanted 0.8, that limit gives 0.5025 this time; the rest follows
            // over later updates.
            BlendPathOffsets(t + std::clamp(mState.gainE - t, -limit, limit), mPlanned, count, true, true);
        }
    }
}

// Solves the line over the first n nodes, then the speeds along it. The speeds depend on the line,
// and the speed model is rebuilt in between so that it reflects the current car.
void AIVehicle::PlanPath(int n) {
    if (mPath.GetCount() == 0) return;
    const IRigidBody* body = GetRigidBody();
    const IVehicle* vehicle = GetVehicle();
    if (body == nullptr || vehicle == nullptr) return;
    // The heading: where the car goes above 20 km/h, else where it points.
    const Vector3& velocity = body->GetLinearVelocity();
    const Vector3 forward = body->GetForwardVector();
    // This axis remains only when the car is slow and points almost straight up or down.
    Vector3 h{1.0f, 0.0f, 0.0f};
    if (std::hypot(velocity.x, velocity.z) > 5.5556f)
        h = FlatUnit(velocity, h);
    else if (!(std::hypot(forward.x, forward.z) < 0.001f))
        h = FlatUnit(forward, h);
    OptimisePathLine(mPath, n, mLineStart, h, mPath.Node(0).curvatureWeight);
    RebuildSpeedModel();
    const float charge = mEngine != nullptr ? mEngine->GetNOSCharge() : 0.0f;
    const float nitrousTime = charge * NitrousTuningWord(mPhysicsAttributes, 6);
    // Set by the race type, 0 to 5 in a running race, not by whether the car is in the air.
    const bool airborne = RaceTypeIn(AI::RaceStatusService::Get(), 0, 5);
    ProfilePathSpeeds(mPath, mLineStart, h, vehicle->GetSpeed(),
                      std::isfinite(nitrousTime) ? nitrousTime : 0.0f, airborne,
                      ScaleModel(mSpeedModel, mState.gainA, mState.gainB, mState.speedFactor));
}

// True means the path was thrown away and planned anew; false means it was kept, or that there is
// no navigator or body to plan with.
bool AIVehicle::CheckPathStillValid(bool skipConnectors) {
    IRigidBody* body = GetRigidBody();
    if (mNav == nullptr || body == nullptr) return false;
    const Vector3 p = body->GetPosition();
    const Vector3 forward = FlatUnit(body->GetForwardVector(), Vector3{0.0f, 0.0f, 1.0f});
    // A navigator without a path mode has nothing worth keeping and goes straight to the rebuild.
    if (mNav->pathMode != WRoadNav::kPathNone) {
        const float behind = std::max(
            0.0f, -Vector3Dot(Sub(p, mNav->currentSample.Centre()), Vector3{forward.x, 0.0f, forward.z}));
        const float off = mNav->lateralExcess;
        // Up to 2 beyond the corridor's side and 4 behind the current sample are tolerated, which
        // spares the cost of the probe below.
        if (off <= 2.0f && behind <= 4.0f) return false;
        // Where a navigator placed at the car now would be.
        WRoadNavWithCookies probe;
        // The probe takes the navigator's own settings so that the two positions can be compared
        // on equal terms.
        probe.SetNavMode(mNav->navMode);
        probe.SetPathMode(WRoadNav::kPathRoad);
        probe.raceRouteOnly = mNav->raceRouteOnly;
        probe.avoidMarker1 = mNav->avoidMarker1;
        probe.SetVehicle(mNav->vehicle);
        probe.skipConnectors = skipConnectors ? 0 : 1;
        bool replan = false;
        if (probe.InitAtPoint(p, forward)) {
            // Laying 30 of trail and then tracking the car gives the probe a current sample and a
            // lateral excess of its own.
            probe.IncNavPosition(30.0f, forward);
            probe.TrackVehicle(false, false);
            const int segment = probe.GetSegment();
            const WRoadNavCookie& sample = probe.currentSample;
            // Being off to the side replans only if the road found is not already on the trail or
            // path and is better by more than 0.2: 3 off against 2.5 replans, against 2.9 does
            // not. The margin keeps the driver from swapping between near equals.
            if (off > 2.0f && !mNav->TrailContainsSegment(segment, true) && !mNav->PathContains(segment) &&
                off - 0.2f > probe.lateralExcess)
                replan = true;
            else if (behind > 4.0f &&
                     behind - 0.1f > std::fabs(Vector3Dot(Sub(p, sample.Centre()), sample.Forward())))
                replan = true;
        }
        if (!replan) return false;
    }

    ResetNav(2);
    // The mode is set after ResetNav, which clears the path, and before the navigator lays its new
    // trail.
    mNav->SetPathMode(WRoadNav::kPathRoad);
    mNav->IncNavPosition(200.0f, forward);
    mNav->TrackVehicle(true, true);
    if (const WRoadNavCookieRing* trail = mNav->GetTrail())
        PathRing::Rebuild(mPath, *trail, std::min(mNav->passedCursor + 1, trail->count));
    else
        mPath.Clear();
    const int count = mPath.GetCount();
    if (count > 0) {
        // The corridor must come first, since the blend places offsets between its low and high
        // lines.
        SetCorridor(0, count);
        BlendPathOffsets(CorridorFraction(), 0, count, true, true);
    }
    mLineStart = Vector3{p.x, mNav->currentSample.centreY, p.z};
    // The ring has just been rebuilt; a flag left set would make the next UpdatePath rebuild it
    // again.
    mNav->restartFlag = 0;
    mPlanned = std::min(count, 5);
    PlanPath(mPlanned);
    return true;
}

// Starts each node afresh, with bounds at the road edges, the target at the present offset and no
// target weight, then sets the speed limits and the gains that PlanPath scales its speed model
// with. Anything narrowed on the nodes before this call is lost.
void AIVehicle::ApplyTuningToPath() {
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    // A racer that has finished slows to 80 km/h, or to a stop in the races
    // that end at the line.
    UCOM::Object* owner = GetOwnerObject();
    const IPerpetrator* perpetrator = owner != nullptr ? owner->QueryInterface<IPerpetrator>() : nullptr;
    const GRacerInfo* record = perpetrator != nullptr ? perpetrator->GetRacerRecord() : nullptr;
    const bool finished = record != nullptr && (race.GetRacerFinishReasons(record) & 0x2u) != 0;
    float deceleration = 0.0f, ceiling = kLargest;
    if (finished) {
        deceleration = -4.0f;
        ceiling = 22.222223f;
        if (RaceRunning(race)) {
            const int kind = race.RaceTypeToRaceKind(race.GetRaceType());
            if (kind == 1 || kind == 2 || kind == 8) ceiling = 0.0f;
        }
    }
    const IVehicle* vehicle = GetVehicle();
    const IRigidBody* body = GetRigidBody();
    // Braking distance is counted from the car to the first node, then from node to node.
    Vector3 previous = mCollisionBody != nullptr ? mCollisionBody->GetPosition()
                                                 : (body != nullptr ? body->GetPosition() : Vector3{});
    float v = vehicle != nullptr ? vehicle->GetSpeed() : 0.0f;
    for (int k = 0; k < mPath.GetCount(); ++k) {
        PathNode& node = mPath.Node(k);
        node.minOffset = node.roadMin;
        node.maxOffset = node.roadMax;
        node.targetOffset = node.offset;
        node.targetWeight = 0.0f;
        const Vector3 point = node.Point3();
        // Speed after braking over the distance: from 30 m/s, 25 m at -4 leaves the root of 700,
        // about 26.5 m/s. The floor of 0 keeps the root valid past the stopping point.
        v = std::sqrt(std::max(0.0f, 2.0f * deceleration * Flat(point, previous) + v * v));
        // The limit falls with the braking speed until it meets the ceiling and stays there, so a
        // fast finisher is not asked to slow at once.
        node.speedLimit = std::max(ceiling, v);
        previous = point;
    }
    mState.smoothing = 0.01f;
    // A handicap of 0.5 gives 0.725 and 1 gives 0.45; a negative one means no handicap.
    const float w = mHandicap >= 0.0f ? 1.0f - 0.55f * mHandicap : 1.0f;
    float a = w, b = w;
    // Without the words tuning A holds, the handicap alone.
    if (HasTuningWords(mTuning[0], 8)) {
        // Tuning counts for a fifth of its difference from 1, at most 5 percent: 1.1 gives 1.02,
        // and 1.25 or more gives 1.05.
        const float grip = std::clamp((TuningWord(mTuning[0], 7) - 1.0f) * 0.2f + 1.0f, 0.95f, 1.05f);
        const float traction = std::clamp((TuningWord(mTuning[0], 8) - 1.0f) * 0.2f + 1.0f, 0.95f, 1.05f);
        // These two gains keep their earlier values when the tuning has no such words.
        mState.gainC = TuningWord(mTuning[0], 3);
        mState.gainD = TuningWord(mTuning[0], 2) * 0.5f;
        a = w * grip;
        b = w * traction;
    }
    if (finished) {
        // Replaces the handicap and tuning results for a racer that has finished.
        mState.gainA = mState.gainB = 0.5f;
        mState.speedFactor = 1.0f;
    } else {
        mState.gainA = a;
        mState.gainB = b;
        mState.speedFactor = w;
    }
}

// Puts nodes first up to end at the fraction t across their corridor, 0 at the low line and 1 at
// the high one: lines at -2 and 6 with t of 0.25 give 0. The range is cut to the nodes that exist.
void AIVehicle::BlendPathOffsets(float t, int first, int end, bool setOffset, bool setTarget) {
    end = std::min(end, mPath.GetCount());
    for (int k = std::max(first, 0); k < end; ++k) {
        PathNode& node = mPath.Node(k);
        float value = node.lineLow + t * (node.lineHigh - node.lineLow);
        if (!std::isfinite(value)) value = node.lineMid;
        // The node's bounds win over the corridor. The upper limit is raised to the lower one if
        // they cross, because clamp requires ordered limits.
        value = std::clamp(value, node.minOffset, std::max(node.minOffset, node.maxOffset));
        if (setOffset) node.offset = value;
        if (setTarget) node.targetOffset = value;
    }
}

// Tapers narrowed bounds lengthwise, first the minimum and then the maximum, so that the drivable
// width does not jump from node to node.
void AIVehicle::SmoothPathBounds() {
    const int count = mPath.GetCount();
    for (int which = 0; which < 2; ++which) {
        auto bound = [&](int k) -> float& {
            return which == 0 ? mPath.Node(k).minOffset : mPath.Node(k).maxOffset;
        };
        auto road = [&](int k) { return which == 0 ? mPath.Node(k).roadMin : mPath.Node(k).roadMax; };
        int i = 0;
        while (i < count - 1) {
            // A bound equal to the road edge has not been narrowed. The exact comparison works
            // because ApplyTuningToPath copies the edges into the bounds.
            if (bound(i) == road(i)) {
                ++i;
                continue;
            }
            // Without another narrowed node in the next eleven, the bound eases back to the road
            // edge eleven nodes on.
            int j = i + 11;
            for (int k = i + 1; k <= i + 11 && k < count; ++k)
                if (bound(k) != road(k)) {
                    j = k;
                    break;
                }
            // The span would run past the path's end, so this node is left as it is.
            if (j >= count) {
                ++i;
                continue;
            }
            const float bi = bound(i), bj = bound(j);
            for (int k = i + 1; k < j; ++k) {
                // With minimum offsets of -2 at node 10 and 0 at node 14, nodes 11 to 13 get -1.5,
                // -1 and -0.5.
                const float g = float(k - i) / float(j - i);
                bound(k) = bi * (1.0f - g) + bj * g;
            }
            // The end of one span can be the start of the next.
            i = j;
        }
    }
}

int AIVehicle::ExtendPlannedCount(int n) {
    return AIDriverRules::ExtendPlannedCount(mPlanned, mPath.GetCount(), n);
}

// Gives a point across node i: t of 0 is the middle of its bounds, 1 a point near the line's
// middle and -1 the mirror of that point. An index outside the path leaves out unwritten.
void AIVehicle::GetPathPoint(int i, float t, float side, Vector3* out) const {
    if (out == nullptr || i < 0 || i >= mPath.GetCount()) return;
    const PathNode& node = mPath.Node(i);
    t = std::clamp(t, -1.0f, 1.0f);
    float g = PathNode::Middle(node.minOffset, node.maxOffset);
    // The shift applies only while the bounds are centred within 0.5 of the road's middle; bounds
    // narrowed to one side keep their own middle.
    if (std::fabs(g - (node.roadMin + node.roadMax) * 0.5f) < 0.5f) {
        const float m = node.lineMid;
        const float span = std::fabs(node.maxOffset - node.minOffset);
        const float f = span > 0.0f ? std::fabs(m - g) / span * 2.0f * side : 0.0f;
        const float l = m > g ? m - f : m + f;
        // The negative branch reaches 2g - l at t of -1: with g at 0 and l at 1.5, t of 1 gives
        // 1.5 and t of -1 gives -1.5.
        g = t >= 0.0f ? g * (1.0f - t) + t * l : t * (l - 2.0f * g) + g * (t + 1.0f);
    }
    *out = Vector3{node.baseX + node.dirX * g, node.height, node.baseZ + node.dirZ * g};
}

// The second output is the vector from the first point to the next node's point, not that point
// itself. The last node has no section, and then neither output is written.
void AIVehicle::GetPathSection(int i, float t, float side, Vector3* a, Vector3* b) const {
    if (i < 0 || i + 1 >= mPath.GetCount()) return;
    Vector3 first, second;
    GetPathPoint(i, t, side, &first);
    GetPathPoint(i + 1, t, side, &second);
    if (a != nullptr) *a = first;
    if (b != nullptr) *b = Sub(second, first);
}

// ---- the kinematic drive --------------------------------------------------------------

void AIVehicle::KinematicDrive(float dt) {
    // Takes a speed and a direction from the plan, moves the point, holds it within the trail's
    // corridor, sets it on the ground and writes the result straight into the body.
    IVehicle* vehicle = GetVehicle();
    IRigidBody* body = GetRigidBody();
    // Written this way round, the test also turns away a NaN time step.
    if (vehicle == nullptr || body == nullptr || !(dt > 0.0f)) return;
    const Vector3 p = body->GetPosition();
    float speed = vehicle->GetSpeed();
    if (!std::isfinite(speed)) speed = 0.0f;
    // The speed the plan reaches at the car's next point.
    float v = std::max(speed, 0.000001f);
    {
        // Only the speed that comes back in v is wanted here; the moved copy of the position is
        // dropped. The one-second call below does the opposite.
        Vector3 q = p;
        int node = 0;
        AdvanceAlongPath(q, node, mPath, dt, v);
    }
    const Attrib::Attribute limit = vehicle->GetVehicleAttributes().Get(kSpeedLimitKey);
    // Element 1 is read, so the array needs at least two elements, each large enough for a float.
    if (limit.GetLength() > 1 && limit.IsValid() &&
        limit.mNode->mDefinition->GetElementSize() >= sizeof(float)) {
        if (const auto* mph = static_cast<const float*>(limit.GetElementPointer(1))) {
            // A top speed of 100 mph with a speed factor of 1 caps the car at about 43.4 m/s.
            const float cap = *mph * 0.97f * mState.speedFactor * kMphToMps;
            if (cap <= v) v = cap;
        }
    }
    if (!std::isfinite(v)) v = 0.0f;
    // The direction: toward where the plan puts the car in a second (along
    // its heading without a plan).
    const Vector3 forward = body->GetForwardVector();
    Vector3 ahead = Add(p, Scale(forward, speed));
    if (mPath.GetCount() > 0) {
        ahead = p;
        int node = 0;
        float u = speed;
        AdvanceAlongPath(ahead, node, mPath, 1.0f, u);
    }
    Vector3 d = Sub(Add(ahead, Vector3{0.0f, 1.0f, 0.0f}), p);
    // An aim point practically at the car gives no direction, so the car keeps its heading.
    if (Vector3Length(d) <= 0.001f) d = forward;
    const float dl = Vector3Length(d);
    if (!(dl > 0.0f) || !std::isfinite(dl)) return;
    d = Scale(d, 1.0f / dl);
    Vector3 next = Add(p, Scale(d, v * dt));
    // Kept within the current corridor of the trail.
    const bool trail = mNav->GetTrail() != nullptr;
    if (trail) {
        const WRoadNavCookie& s = mNav->currentSample;
        const float l = s.Lateral(next.x, next.z);
        // How far the new point lies beyond the nearer side, signed, and 0 inside: a lateral
        // position of 5 against a right offset of 4 gives 1 and moves the point back by 1.
        const float excess =
            l < s.leftOffset ? l - s.leftOffset : (l > s.rightOffset ? l - s.rightOffset : 0.0f);
        next.x -= excess * s.forwardZ;
        next.z += excess * s.forwardX;
    }

    Vector3 up{0.0f, 1.0f, 0.0f};
    float ground = 0.0f;
    Vector3 normal{0.0f, 1.0f, 0.0f};
    const bool onGround = !vehicle->IsOffWorld() && FindWorldHeight(next, ground, &normal);
    // Only ground up to about 45 degrees tilts the car; on steeper surfaces it stays upright to
    // the world.
    if (onGround && normal.y >= 0.707f) up = normal;
    const Vector3 side = Cross(up, d);
    // For unit vectors this length is the sine of the angle between them, so the old orientation
    // stays when the direction is within 30 degrees of up.
    if (Vector3Length(side) > 0.5f) {
        const Vector3 right = Scale(side, 1.0f / Vector3Length(side));
        // A second cross product makes the up row perpendicular to the other two, which keeps the
        // frame free of skew.
        const Vector3 top = Cross(d, right);
        // Rows: right, up, forward.
        const Matrix4 frame{{{right.x, right.y, right.z, 0.0f},
                             {top.x, top.y, top.z, 0.0f},
                             {d.x, d.y, d.z, 0.0f},
                             {0.0f, 0.0f, 0.0f, 1.0f}}};
        body->SetOrientation(frame);
    }
    // Three sources in rising priority: the aim point, the trail's centre, and the ground found
    // under the new point. The first two add 1, the ground does not.
    float height = ahead.y + 1.0f;
    if (trail) height = mNav->currentSample.centreY + 1.0f;
    if (onGround) height = ground;
    float ride = 0.0f;
    if (mChassis != nullptr)
        for (int i = 0; i < 4; ++i)
            ride = std::max(ride, mChassis->GetRideHeight(i));
    // The body's position is its centre, so half its height and the largest of the four ride
    // heights are added: ground at 10, 0.6 and 0.3 give 10.9.
    next.y = height + body->GetDimension().y + ride;
    body->SetPosition(next);
    body->SetLinearVelocity(Scale(d, v));
    // The orientation was set outright above, so leftover spin must not turn the car away from it.
    body->SetAngularVelocity(Vector3{});
}
