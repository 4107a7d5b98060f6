// The racer's tactics: racing the line and using nitrous well, passing on a
// straight, drafting the car ahead, blocking a car closing from behind, and
// holding a lane in a drag race.
#include "ai/AIPathGeometry.h"
#include "ai/AIServices.h"
#include "ai/AIStrategy.h"
#include "ai/AIVehicle.h"
#include "ai/roadnav/PathSolver.h"
#include "core/Random.h"
#include "game/sim/SimClock.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/engine/EngineInterfaces.h"
#include "vehicle/engine/EngineTuning.h"
#include "world/collision/WVectorOps.h"

#include <algorithm>
#include <cmath>

using namespace AITacticSupport;
using WVectorOps::Add;
using WVectorOps::Scale;
using WVectorOps::Sub;

namespace {

// Speeds here are in metres per second: 50 / 3.6 = 13.888889.
constexpr float k50kmh = 13.888889f;
constexpr float k30kmh = 8.333334f;

float Clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

float Dot2(const Vector2& a, const Vector2& b) {
    return a.x * b.x + a.y * b.y;
}

// The cosine between two horizontal directions; 0 when either has no length.
float Cosine(const Vector3& a, const Vector3& b) {
    const float la = std::hypot(a.x, a.z), lb = std::hypot(b.x, b.z);
    return la > 0.0f && lb > 0.0f ? (a.x * b.x + a.z * b.z) / (la * lb) : 0.0f;
}

// Nitrous left: the unburnt part of the bottle in use and the bottles held.
float NitrousLeft(const IEngine& engine) {
    return engine.GetNOSCharge() + float(engine.GetNOSBottles());
}

// Accepts a null engine, so callers can pass the driver's engine unchecked. A burn that is already
// running also counts as not ready.
bool NitrousReady(const IEngine* engine) {
    return engine != nullptr && engine->HasNOS() && !engine->IsNOSEngaged() && NitrousLeft(*engine) > 0.0f;
}

// The car's nitrous figures: its record (the class default when it names
// none) gives the bottles it holds when full and a bottle's burn time.
NitrousTuning NitrousOf(const AIVehicle& driver) {
    NitrousTuning tuning;
    const Attrib::Instance& vehicle = driver.GetPhysicsAttributes();
    const Attrib::Collection* record =
        ReferencedOrDefault(vehicle, EngineKey::kNitrousRef, Physics::kNosClassKey);
    // Without a record the caller gets NitrousTuning's own default values.
    if (record == nullptr) return tuning;
    LoadNitrousTuning(Attrib::Instance(record, nullptr), tuning);
    return tuning;
}

// The lateral side of the first node of a ring (0 when it has none).
float FirstLateral(const PathRing& ring, const Vector3& p) {
    return ring.GetCount() > 0 ? ring.Node(0).Lateral(p) : 0.0f;
}

// The sine from a to b (unit horizontal directions), positive when b turns
// toward a's higher offsets.
float Sine(const Vector2& a, const Vector2& b) {
    // Both arguments are lateral directions. With a = (1, 0), whose forward axis is (0, 1), b =
    // (0, 1) has the forward axis (-1, 0): the road has turned toward a's lower offsets and the
    // result is -1.
    return a.y * b.x - a.x * b.y;
}

// Cars that overlap lengthwise are neither ahead nor behind: with half lengths adding up to 4.5, a
// gap from -4.5 to 4.5 fails both this test and IsBehindRecord.
bool IsAheadRecord(const AIRacerRelation& r) {
    return r.gap > CombinedHalfLength(r);
}
bool IsBehindRecord(const AIRacerRelation& r) {
    return r.gap < -CombinedHalfLength(r);
}

} // namespace

// ---- race tactic -----------------------------------------------------------------------

float AIRaceTactic::Wander(float f, float corridorWidth, float r) {
    const float w = std::max(corridorWidth, 1.0f);
    // Turns a random shift of up to 2 m either way into a fraction of the corridor: at width 8 and
    // r = 0.75 it is 0.5 * 2 / 8 = 0.125. The width is floored at 1 to keep the division bounded.
    const float b = std::clamp((2.0f * r - 1.0f) * 2.0f / w, -1.0f, 1.0f);
    float g = f + b;
    // Reflects an overshoot back inside instead of clamping it, so the car does not collect at the
    // edges: 0.95 + 0.125 = 1.075 becomes 0.925.
    if (g < 0.0f) g = -g;
    if (g > 1.0f) g = 2.0f - g;
    return Clamp01(g);
}

// Starts wandering from where the car actually is, not from the fraction the previous tactic left
// behind. Without a path, a body or a usable corridor the old preference stays.
void AIRaceTactic::Begin() {
    const PathRing& ring = *mDriver->GetPathRing();
    const IRigidBody* body = mDriver->GetRigidBody();
    float f;
    if (ring.GetCount() == 0 || body == nullptr ||
        !AIPath::PointCorridorFraction(body->GetPosition(), ring.Node(0), f))
        return;
    mDriver->SetGainE(Wander(f, ring.Node(0).lineHigh - ring.Node(0).lineLow, Rand()));
}

void AIRaceTactic::Update(float dt) {
    AssessRacers(*mDriver);
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    // Kind 2 selects the checkpoint-based nitrous rule; anything else, including no race at all,
    // uses the circuit rule.
    const bool sprint =
        race.Exists() && race.HasRaceParameters() && race.RaceTypeToRaceKind(race.GetRaceType()) == 2;
    if (sprint)
        SprintNitrous(dt);
    else
        CircuitNitrous(dt);
    const PathRing& ring = *mDriver->GetPathRing();
    const IVehicle* vehicle = Vehicle();
    if (vehicle != nullptr && vehicle->IsForceStopped()) {
        // While the car is held still, the preferred fraction follows its real position, so it has
        // no sideways correction to make when released.
        if (const IRigidBody* body = mDriver->GetRigidBody())
            mDriver->SetGainE(CorridorFractionAt(*mDriver, body->GetPosition(), 0, mDriver->GetGainE()));
        return;
    }
    // The chance per update is dt / 3, so a wander comes about once in three seconds at any frame
    // rate: at dt = 0.03 it is 1 in 100. Each one starts from the last preferred fraction, which
    // makes this a random walk.
    if (dt > 3.0f * Rand() && ring.GetCount() > 0)
        mDriver->SetGainE(Wander(mDriver->GetGainE(), ring.Node(0).lineHigh - ring.Node(0).lineLow, Rand()));
}

bool AIRaceTactic::CircuitNitrousAllowed() const {
    const IVehicle* vehicle = Vehicle();
    IEngine* engine = mDriver->GetEngine();
    if (vehicle == nullptr) return false;
    const float speed = vehicle->GetSpeed();
    // Leaves a speed window: with a top speed of 80 m/s, burning is allowed from about 13.9 to
    // 71.7 m/s.
    if (speed > mDriver->GetTopSpeed() - k30kmh || speed < k50kmh) return false;
    if (!NitrousReady(engine)) return false;
    const GRacerInfo* racer = RacerOf(*mDriver);
    if (racer == nullptr) return false;
    const NitrousTuning nitrous = NitrousOf(*mDriver);
    const float capacity = float(std::max(nitrous.params.bottles, 1));
    // The share of the full nitrous supply already spent, in percent: two bottles with 1.5 left
    // give 25. The capacity is at least 1, so the division is defined.
    const float used = std::max(0.0f, capacity - NitrousLeft(*engine)) / capacity * 100.0f;
    // Spreads the supply over the race, with 10 points of advance: 25 percent spent needs at least
    // 15 percent of the race completed.
    if (used > AI::RaceStatusService::Get().GetRacerCompletion(racer) + 10.0f) return false;
    const PathRing& ring = *mDriver->GetPathRing();
    // The planned speeds must never fall below the present speed nor drop from one node to the
    // next; either would mean slowing down during the burn.
    for (int k = 0; k < ring.GetCount(); ++k) {
        const float v = ring.Node(k).speed;
        if (v < speed) return false;
        if (k > 0 && v < ring.Node(k - 1).speed) return false;
    }
    return true;
}

void AIRaceTactic::CircuitNitrous(float dt) {
    nitrousTimer -= dt;
    if (nitrousTimer > 0.0f) return;
    // The wait of 3 to 9 seconds is drawn before the rule is tested, so a refusal also waits for
    // the next attempt.
    nitrousTimer = 3.0f + 6.0f * Rand();
    if (CircuitNitrousAllowed()) mDriver->SetNitrous(true);
}

void AIRaceTactic::SprintNitrous(float dt) {
    nitrousTimer -= dt;
    const IVehicle* vehicle = Vehicle();
    // These early returns leave the timer expired, so the test is repeated on the next update
    // rather than after a new wait.
    if (nitrousTimer > 0.0f || vehicle == nullptr || vehicle->GetSpeed() < k50kmh) return;
    IEngine* engine = mDriver->GetEngine();
    if (!NitrousReady(engine)) return;
    const PathRing& ring = *mDriver->GetPathRing();
    const IRigidBody* body = mDriver->GetRigidBody();
    if (ring.GetCount() < 2 || body == nullptr) return;
    // Estimates where a burn started now would end, by moving the car's position along the path
    // for one burn time at its present speed. If the path is too short for that, its last node
    // stands in.
    Vector3 point = body->GetPosition();
    int node = 0;
    float speed = vehicle->GetSpeed();
    if (!AdvanceAlongPath(point, node, ring, NitrousOf(*mDriver).params.burnTime, speed))
        point = ring.Node(ring.GetCount() - 1).Point3();
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const GRacerInfo* racer = RacerOf(*mDriver);
    const int left = racer != nullptr ? race.GetRacerCheckpointsLeft(racer) : 0;
    float next[3];
    // A car without a racer record has left = 0 and returns here before the null record is used
    // for a checkpoint query.
    if (left <= 0 || !race.GetRacerCheckpointAhead(racer, 0, next)) return;
    const float top = std::max(mDriver->GetTopSpeed(), 1e-3f);
    const float distance = std::hypot(point.x - next[0], point.z - next[2]);
    // The burn should end near the next checkpoint. When it would end more than 20 m away, the
    // timer waits for the time that distance takes at top speed: 200 m at 80 m/s gives 2.5 s.
    if (distance > 20.0f) {
        nitrousTimer = std::max(distance / top, 0.05f);
        return;
    }
    // Rations the supply over the checkpoints left: 1.5 bottles for 6 checkpoints give a 25
    // percent chance at this one. A ratio of 1 or more burns for certain, since the draw stays
    // below 1.
    const float ratio = NitrousLeft(*engine) / float(left);
    if (Rand() > ratio) {
        float after[3];
        // This checkpoint is passed up, so the wait is measured to the one after it, or to the
        // same one when no further checkpoint exists.
        const float d = race.GetRacerCheckpointAhead(racer, 1, after)
                            ? std::hypot(point.x - after[0], point.z - after[2])
                            : distance;
        nitrousTimer = std::max(d / top, 0.05f);
        return;
    }
    mDriver->SetNitrous(true);
}

// ---- pass tactic -----------------------------------------------------------------------

float AIPassTactic::Score() {
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const PathRing& ring = *mDriver->GetPathRing();
    if (race.GetMasterTimerTime() < 10.0f || HasFinished(*mDriver) || ring.GetCount() <= 4) return 0.0f;
    // A running pass is not judged again by its geometry; it holds its score until Update sets
    // finished.
    if (mStrategy->GetCurrentTactic() == this) return finished ? 0.0f : 1.0f;

    // The straight ahead: the nodes whose lateral direction stays within a
    // sine of 0.1 of the running mean.
    Vector2 e{ring.Node(0).dirX, ring.Node(0).dirZ};
    int k = 1;
    for (; k < ring.GetCount(); ++k) {
        const Vector2 d{ring.Node(k).dirX, ring.Node(k).dirZ};
        if (std::fabs(Sine(e, d)) > 0.1f) break;
        // A moving average whose weight for the new node shrinks along the road: 2 / 4 = 0.5 at k
        // = 1, 2 / 20 = 0.1 at k = 17. A slow curve therefore drifts away from the mean and ends
        // the straight. Normalising keeps Sine a true sine.
        Vector2 m{e.x + (d.x - e.x) * 2.0f / float(k + 3), e.y + (d.y - e.y) * 2.0f / float(k + 3)};
        const float length = std::hypot(m.x, m.y);
        if (length > 0.0f) e = Vector2{m.x / length, m.y / length};
    }
    const int j = k < ring.GetCount() ? k - 1 : ring.GetCount();
    // The straight must reach at least node 15 and must end inside the ring; if it runs to the
    // last node, no bend is known yet.
    if (j < 15 || k >= ring.GetCount()) return 0.0f;
    int bend = -1;
    float s = 0.0f;
    // Takes the node that is turned furthest from the straight among the 14 that follow it.
    for (int i = j + 1; i <= j + 14 && i < ring.GetCount(); ++i) {
        const float si = Sine(e, Vector2{ring.Node(i).dirX, ring.Node(i).dirZ});
        if (bend < 0 || std::fabs(si) > std::fabs(s)) bend = i, s = si;
    }
    // A sine of 0.5 asks for a turn of at least 30 degrees.
    if (bend < 0 || std::fabs(s) < 0.5f) return 0.0f;
    const PathNode &a = ring.Node(0), &kn = ring.Node(j), &m = ring.Node(bend);
    // Checks the bend by position as well as direction. With a at (0, 0), kn at (0, 100) and m at
    // (10, 120) the result is 1000: m lies toward higher offsets, which agrees with a positive s.
    // Opposite signs reject the bend.
    const float turn =
        (m.baseZ - a.baseZ) * (a.baseX - kn.baseX) - (a.baseZ - kn.baseZ) * (m.baseX - a.baseX);
    if ((s > 0.0f && turn < 0.0f) || (s < 0.0f && turn > 0.0f)) return 0.0f;
    // A bend toward lower offsets is passed on the higher side, and the reverse.
    highSide = s < 0.0f;
    // The quarter turn from lateral to forward axis, the same one Update uses for each node.
    straight = Vector2{-e.y, e.x};

    Pose own;
    if (!OwnPose(*mDriver, own)) return 0.0f;
    const float v2 =
        own.velocity.x * own.velocity.x + own.velocity.y * own.velocity.y + own.velocity.z * own.velocity.z;
    if (v2 <= 0.0f) return 0.0f;
    const AIAvoidableList& near = mDriver->GetNeighbours();
    for (const AIAvoidableNode* n = near.First(); n != nullptr; n = near.Next(n)) {
        const IVehicleAI* other = DriverOf(n->avoidable);
        Pose p;
        if (other == nullptr || other == mDriver || !PoseOf(other, p)) continue;
        const Vector3 to = Sub(p.position, own.position);
        // The time until the car draws level with the other's present position: 20 m straight
        // ahead at 50 m/s gives 20 * 50 / 2500 = 0.4 s. Negative values are cars behind.
        const float t = Vector3Dot(to, own.velocity) / v2;
        if (t < 0.0f || t > 0.5f) continue;
        if (Vector3Length(Sub(p.position, Add(own.position, Scale(own.velocity, t)))) > 20.0f) continue;
        const float side = FirstLateral(ring, p.position) - FirstLateral(ring, own.position);
        // The car must already be on the passing side of the other one, so it need not cross
        // behind it.
        if (highSide ? side >= 0.0f : side <= 0.0f) continue;
        passed = other;
        return 1.0f;
    }
    return 0.0f;
}

void AIPassTactic::Begin() {
    finished = false;
    firstUpdate = true;
}

// Hands the path back with no lateral target and full curvature weight on every node, so the pull
// of the pass does not outlast the tactic.
void AIPassTactic::End() {
    PathRing& ring = *mDriver->GetPathRing();
    for (int k = 0; k < ring.GetCount(); ++k) {
        ring.Node(k).targetWeight = 0.0f;
        ring.Node(k).curvatureWeight = 1.0f;
    }
}

void AIPassTactic::Update(float) {
    AssessRacers(*mDriver);
    PathRing& ring = *mDriver->GetPathRing();
    Pose own, other;
    // Setting finished, here and below, makes the next Score return 0, which lets another tactic
    // take over.
    if (ring.GetCount() == 0 || !OwnPose(*mDriver, own) || !PoseOf(passed, other)) {
        finished = true;
        return;
    }
    const PathNode& first = ring.Node(0);
    const float l = first.Lateral(other.position), m = first.Lateral(own.position);
    float t;
    if (highSide) {
        // Aims 2.5 m beside the other car and gives up if that leaves less than 1 m to the edge.
        // With the other at 1 and the edge at 6, the aim is 3.5 and the limit 5.
        t = l + 2.5f;
        if (t > first.maxOffset - 1.0f) {
            finished = true;
            return;
        }
        // A car already further out keeps its own offset, up to the limit, instead of moving
        // closer: at 4.2 in that example it stays at 4.2.
        if (m > t) t = std::min(m, first.maxOffset - 1.0f);
    } else {
        t = l - 2.5f;
        if (t < first.minOffset + 1.0f) {
            finished = true;
            return;
        }
        if (m < t) t = std::max(m, first.minOffset + 1.0f);
    }
    // The line from the first node's point at offset t along the straight,
    // crossed with each node's cross-section in turn.
    const Vector2 origin = first.PointAt(t);
    int b = 0;
    for (; b < ring.GetCount(); ++b) {
        PathNode& node = ring.Node(b);
        const Vector2 dir{node.dirX, node.dirZ};
        const float cosine = Dot2(dir, straight);
        // The lateral axis is perpendicular to the straight while the road runs along it, so 0.5
        // means the road has turned by more than 30 degrees.
        if (std::fabs(cosine) > 0.5f) break;
        // origin + straight * u lies on base + dir * x: x along dir, with the
        // part along the node's forward axis cancelled.
        const Vector2 fwd{-node.dirZ, node.dirX};
        const float along = Dot2(straight, fwd);
        if (std::fabs(along) < 1e-6f) break;
        const Vector2 rel{origin.x - node.baseX, origin.y - node.baseZ};
        const float u = -Dot2(rel, fwd) / along;
        const float x = Dot2(rel, dir) + u * cosine;
        // Written as a negated range test so that a NaN also ends the line.
        if (!(x >= node.minOffset && x <= node.maxOffset)) break;
        node.targetOffset = x;
        node.targetWeight = 0.00002f;
    }
    if (b == 0) {
        finished = true;
        return;
    }
    // Frees the nodes nearest the car so the path can ease over to the line: b = 8 frees the first
    // three, b of 10 or more the first five, and b of 5 or less none.
    for (int k = 0; k < std::min(b - 5, 5); ++k)
        ring.Node(k).targetWeight = 0.0f;
    mDriver->ExtendPlannedCount(b + 10);
    mDriver->SetGainA(1.3f);
    // Overrides the verdict AssessRacers gave for this car, so it has to come after that call. The
    // fade is reset once per pass, not on every update.
    if (AIRacerRelation* r = mDriver->GetTrafficList()->Find(passed)) {
        r->decision = highSide ? AIRacerRelation::kPassHigh : AIRacerRelation::kPassLow;
        r->windowEnd = std::min(r->windowEnd, r->windowStart + 0.4f);
        if (firstUpdate) r->fade = 0.0f;
    }
    firstUpdate = false;
}

// ---- draft tactic ----------------------------------------------------------------------

bool AIDraftTactic::StartTest(const AIRacerRelation& r) const {
    const float B = AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kDraftSpeedTolerance, 1.0f);
    const float A = AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kDraftReach, 1.0f);
    Pose own, other;
    if (!OwnPose(*mDriver, own) || !PoseOf(r.other.vehicle, other)) return false;
    const float dv = own.speed - other.speed;
    return dv > -2.5f && dv < 5.0f * B && r.gap < 15.0f * A &&
           Cosine(own.forward, Sub(other.position, own.position)) >= 0.943f &&
           Cosine(own.forward, other.forward) >= 0.98f;
}

bool AIDraftTactic::KeepTest() const {
    const float B = AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kDraftSpeedTolerance, 1.0f);
    const float A = AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kDraftReach, 1.0f);
    Pose own, other;
    if (!OwnPose(*mDriver, own) || !PoseOf(target, other)) return false;
    // The limits loosen over the first second of drafting, so small changes do not end it. Half a
    // second in, with both tuning values at 1, the speed difference may run from -3.75 to 7.5 m/s
    // and the distance up to 17.5 m.
    const float m = Clamp01(draftTime);
    const float w = 10.0f * m + 5.0f * (1.0f - m);
    const float dv = own.speed - other.speed;
    const Vector3 to = Sub(other.position, own.position);
    return dv > -w * B * 0.5f && dv < w * B &&
           std::hypot(to.x, to.z) < (20.0f * m + 15.0f * (1.0f - m)) * A &&
           Cosine(own.forward, to) >= 0.917f * m + 0.943f * (1.0f - m) &&
           Cosine(own.forward, other.forward) >= 0.96f;
}

float AIDraftTactic::Score() {
    const float B = AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kDraftSpeedTolerance, 1.0f);
    Pose own;
    // A speed tolerance of practically 0 switches drafting off for this racer, and so does any
    // speed below about 121 km/h.
    if (B < 1e-6f || HasFinished(*mDriver) || !OwnPose(*mDriver, own) || own.speed < 33.527046f) return 0.0f;
    const AIAvoidableList& near = mDriver->GetNeighbours();
    for (const AIAvoidableNode* n = near.First(); n != nullptr; n = near.Next(n)) {
        const IVehicleAI* other = DriverOf(n->avoidable);
        Pose p;
        if (other == nullptr || other == mDriver || !PoseOf(other, p)) continue;
        const Vector3 to = Sub(p.position, own.position);
        // A car within 3 m both lengthwise and sideways is alongside, and drafting is ruled out or
        // ended.
        if (std::fabs(Vector3Dot(to, own.forward)) < 3.0f && std::fabs(Vector3Dot(to, own.side)) < 3.0f)
            return 0.0f;
    }
    const AIRacerRelation* candidate = nullptr;
    AITrafficList& list = *mDriver->GetTrafficList();
    for (unsigned i = 0; i < list.Size(); ++i) {
        const AIRacerRelation& r = *list[i];
        if (IsAheadRecord(r) && r.gap < 15.0f && (candidate == nullptr || r.gap < candidate->gap))
            candidate = &r;
    }
    // A running draft lasts as long as KeepTest holds for its own target, even if another car has
    // become the nearest one ahead.
    if (mStrategy->GetCurrentTactic() == this) {
        const float keep = KeepTest() ? 1.0f : 0.0f;
        if (candidate != nullptr && candidate->other.vehicle != target &&
            (StartTest(*candidate) ? 1.0f : 0.0f) > keep)
            return 0.0f;
        return keep;
    }
    if (candidate == nullptr) return 0.0f;
    // Stored during scoring because Begin only resets the time; Update and KeepTest rely on it
    // afterwards.
    target = candidate->other.vehicle;
    return StartTest(*candidate) ? 1.0f : 0.0f;
}

void AIDraftTactic::End() {
    draftTime = -1.0f;
    target = nullptr;
}

void AIDraftTactic::Update(float dt) {
    AssessRacers(*mDriver);
    if (AIRacerRelation* r = mDriver->GetTrafficList()->Find(target)) {
        r->decision = AIRacerRelation::kFollow;
        // Trust in the record fades with its age: 0.02 gives a weight of 0.6, and 0.05 or older
        // gives 0.
        r->weight = std::max(0.0f, 1.0f - r->age / 0.05f);
    }
    mDriver->ExtendPlannedCount(10);
    PathRing& ring = *mDriver->GetPathRing();
    const PathRing* theirs = target != nullptr ? target->GetPathRing() : nullptr;
    // The pull builds up over two seconds, so the car does not jerk into line: after one second m
    // is 0.5 and the weight of node 6 is 0.05.
    const float m = std::min(draftTime / 2.0f, 1.0f);
    // Only node 6 pulls toward the leader's line; the weights of nodes 7 to 9
    // are 0 (a weight below zero would push the line away from it).
    for (int i = 6; i <= 9 && theirs != nullptr; ++i) {
        PathNode* node = ring.GetPathNode(i);
        // Pairs own node 6 with the leader's node 1, own node 7 with its node 2, and so on.
        const PathNode* lead = theirs->GetPathNode(i - 5);
        if (node == nullptr || lead == nullptr) break;
        node->targetOffset = node->Lateral(lead->Point3());
        node->targetWeight = i == 6 ? 0.1f * m : 0.0f;
    }
    draftTime += dt;
}

// ---- block tactic ----------------------------------------------------------------------

float AIBlockTactic::SpotTest(const AIRacerRelation& r) {
    Pose follower;
    if (!PoseOf(r.other.vehicle, follower)) return 0.0f;
    // The spot to cover lies midway between the record's position for the other car and the place
    // it reaches after windowStart seconds at its present velocity. Spot and node are kept as
    // members for Update.
    const Vector3 ahead = Add(follower.position, Scale(follower.velocity, r.windowStart));
    spot = Scale(Add(r.other.position, ahead), 0.5f);
    node = r.own.index;
    const PathNode* n = mDriver->GetPathRing()->GetPathNode(node);
    if (n == nullptr) return 0.0f;
    const float d = std::fabs((spot.x - r.own.position.x) * n->dirX + (spot.z - r.own.position.z) * n->dirZ);
    // The spot must lie beyond the car's own half width, where it is not yet covered, but within
    // reach. With a half width of 1 m and windowStart 0.7 the reach is 1 + 7 = 8 m; the clamp
    // keeps the added part between 5 and 10 m.
    const float reach = r.own.halfWidth + 10.0f * std::clamp(r.windowStart, 0.5f, 1.0f);
    return d > r.own.halfWidth && d < reach ? 1.0f : 0.0f;
}

float AIBlockTactic::Score() {
    const float now = Sim::GetTime();
    // One roll decides for at least 1.5 s, plus a random part of up to 0.5 s, whether the racer is
    // willing to block. Without this a roll per update would make nearly any chance succeed soon.
    // A tuning value of 1 means 50 percent.
    if (now > rollTime + 1.5f) {
        const float chance =
            AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kBlockChance, 1.0f) * 0.5f;
        willing = RandomFloat(1.0f) <= chance;
        rollTime = now + RandomFloat(0.5f);
    }
    if (HasFinished(*mDriver)) return 0.0f;
    AITrafficList& list = *mDriver->GetTrafficList();
    if (mStrategy->GetCurrentTactic() == this) {
        // A block ends after six seconds at the latest.
        if (blockTime > 6.0f) return 0.0f;
        AIRacerRelation* r = list.Find(blocked);
        // Testing again also refreshes the spot, so Update steers to the present one.
        return r != nullptr && IsBehindRecord(*r) ? SpotTest(*r) : 0.0f;
    }
    AIRacerRelation* candidate = nullptr;
    for (unsigned i = 0; i < list.Size(); ++i) {
        AIRacerRelation& r = *list[i];
        // Gaps behind are negative, so the largest is the nearest car.
        if (IsBehindRecord(r) && r.gap > -40.0f && (candidate == nullptr || r.gap > candidate->gap))
            candidate = &r;
    }
    if (candidate == nullptr || !willing) return 0.0f;
    if (now - lastBlockEnd < 10.0f) return 0.0f;
    // Only a car that is closing in is blocked, and not one arriving more than 25 m/s faster.
    const float closing = candidate->other.speed - candidate->own.speed;
    if (closing < 0.0f || closing > 25.0f) return 0.0f;
    blocked = candidate->other.vehicle;
    return SpotTest(*candidate);
}

void AIBlockTactic::End() {
    blocked = nullptr;
    // Only a block that ran for more than 0.1 s starts the ten-second pause. The time must be read
    // before it is reset below.
    if (blockTime > 0.1f) lastBlockEnd = Sim::GetTime();
    blockTime = -1.0f;
}

void AIBlockTactic::Update(float dt) {
    AssessRacers(*mDriver);
    blockTime += dt;
    if (blocked == nullptr) return;
    // Removes the verdict on the blocked car, so this must follow AssessRacers.
    if (AIRacerRelation* r = mDriver->GetTrafficList()->Find(blocked)) r->decision = AIRacerRelation::kNone;
    mDriver->SetGainE(CorridorFractionAt(*mDriver, spot, node, 0.5f));
    // Cubing makes low strengths drop off quickly: 1 gives 0.125, 0.5 gives about 0.016.
    const float k = AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kBlockStrength, 1.0f) * 0.5f;
    mDriver->SetSmoothing(k * k * k);
}

// ---- drag tactic -----------------------------------------------------------------------

float AIDragTactic::Score() {
    const IVehicle* vehicle = Vehicle();
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    if ((vehicle != nullptr && vehicle->IsStaged()) || !race.Exists()) return 0.0f;
    const GRacerInfo* racer = RacerOf(*mDriver);
    // Without a racer record the state is -1, outside the range 5 to 9, so the tactic scores 0.
    const int state = racer != nullptr ? race.GetRacerState(racer) : -1;
    const bool racing = state >= 5 && state <= 9;
    // Scoring also updates the driver's flag, whether or not the tactic is chosen. The early
    // return above leaves the flag alone.
    mDriver->SetPendingFlag(racing);
    return racing ? 1.0f : 0.0f;
}

void AIDragTactic::Begin() {
    PathRing& ring = *mDriver->GetPathRing();
    if (ring.GetCount() > 0) {
        mDriver->ExtendPlannedCount(5);
        // The lane is wherever the car stands at the start, and the whole path is moved onto it.
        lane = mDriver->CorridorFraction();
        mDriver->SetGainE(lane);
        mDriver->BlendPathOffsets(lane, 0, ring.GetCount(), true, true);
        mDriver->SetPendingFlag(false);
        if (ITransmission* gearbox = mDriver->GetTransmission()) gearbox->Shift(1);
    }
    // Done even without a path, because End switches the automatic back on in either case.
    mDriver->SetAutomaticTransmission(false);
}

void AIDragTactic::End() {
    mDriver->SetPendingFlag(false);
    mDriver->SetAutomaticTransmission(true);
}

void AIDragTactic::Update(float dt) {
    PathRing& ring = *mDriver->GetPathRing();
    if (ring.GetCount() == 0) return;
    const IVehicle* vehicle = Vehicle();
    const float speed = vehicle != nullptr ? vehicle->GetSpeed() : 0.0f;
    const IChassis* chassis = mDriver->GetChassis();
    // A car without a chassis counts as grounded.
    const bool grounded = chassis == nullptr || (chassis->IsWheelOnGround(0) && chassis->IsWheelOnGround(1));
    if (speed > 5.0f && grounded) {
        driftTime += dt;
        const float d = Clamp01(driftTime / 100.0f);
        // Draws the lane toward 0.78 or 0.22, whichever half it is in, more strongly the longer
        // the run lasts. After 10 s, d is 0.1 and a lane of 0.6 becomes 0.54 + 0.078 = 0.618 in
        // one update.
        lane = (1.0f - d) * lane + d * (lane > 0.5f ? 0.78f : 0.22f);
    } else {
        mDriver->ExtendPlannedCount(5);
        // When slow or off the ground, the lane is taken from the car's real position again and
        // the drift starts over.
        driftTime = 0.0f;
        lane = mDriver->CorridorFraction();
    }
    AssessRacers(*mDriver);
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const bool kind7 =
        race.Exists() && race.HasRaceParameters() && race.RaceTypeToRaceKind(race.GetRaceType()) == 7;
    // Must run before UpdateNitrous, which stores the new gear in lastGear; the other way round
    // Wander would not notice a gear change. Wander also passes the lane on to the driver.
    if (!kind7) Wander(dt);
    UpdateNitrous();
    mDriver->SetPendingFlag(true);
}

void AIDragTactic::Wander(float dt) {
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const IVehicle* vehicle = Vehicle();
    const float speed = vehicle != nullptr ? vehicle->GetSpeed() : 0.0f;
    PathRing& ring = *mDriver->GetPathRing();
    if (!race.Exists() || speed <= 15.0f) {
        mDriver->SetGainE(lane);
        mDriver->SetSmoothing(1.0f);
        mDriver->BlendPathOffsets(lane, 0, ring.GetCount(), true, true);
        return;
    }
    const GRacerInfo* racer = RacerOf(*mDriver);
    if (racer == nullptr) return;
    const float c = race.GetRacerCompletion(racer) / 100.0f;
    if (c < 0.9f) {
        const ITransmission* gearbox = mDriver->GetTransmission();
        const int gear = gearbox != nullptr ? gearbox->GetGear() : lastGear;
        wanderTime -= dt;
        // A new random direction is drawn when the time runs out or the gear changes, and holds
        // for up to 2.5 s.
        if (wanderTime < 0.0f || gear != lastGear) {
            wanderDirection = RandomFloat(1.0f) > 0.5f ? 1.0f : -1.0f;
            wanderTime = RandomFloat(1.0f) * 2.5f;
        }
        const float p = AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kDragWanderLow, 0.5f);
        const float q = AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kDragWanderHigh, 0.5f);
        // The two tuning values bound the step per update: 0.5 gives 0.5 * 0.5 / 30, about 0.0083,
        // and 1 gives no wander at all.
        const float g = (1.0f - p) * 0.5f / 30.0f, h = (1.0f - q) * 0.5f / 30.0f;
        const float step = g + (h - g) * RandomFloat(1.0f);
        wander = std::clamp(wander + wanderDirection * step, -0.15f, 0.15f);
        float u = lane + wander;
        // Takes the overshoot out of the stored wander too, so it can turn back at once. With lane
        // 0.95 and wander 0.12, u is 1.07; wander becomes 0.05 and u becomes 1.
        if (u < 0.0f) wander -= u, u = 0.0f;
        if (u > 1.0f) wander -= u - 1.0f, u = 1.0f;
        mDriver->SetGainE(u);
        mDriver->SetSmoothing(1.0f);
    } else {
        // Over the last tenth of the race the wander is faded out: at 95 percent e is 0.5 and half
        // of it remains, and at the finish the car is back on its lane.
        const float e = (c - 0.9f) * 10.0f;
        mDriver->SetGainE(e > 1.0f ? lane : (1.0f - e) * wander + lane);
        mDriver->SetSmoothing(0.01f);
    }
}

void AIDragTactic::UpdateNitrous() {
    const ITransmission* gearbox = mDriver->GetTransmission();
    const int gear = gearbox != nullptr ? gearbox->GetGear() : lastGear;
    // Rolls once for each change into a gear above 2 until a roll succeeds; a tuning value of 0.3
    // succeeds about 70 percent of the time. The decision then stays set, and the burn waits below
    // for enough speed and a ready engine.
    if (gear != lastGear && gear > 2 && !useNitrous)
        useNitrous = RandomFloat(1.0f) >
                     AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kDragNitrous, 0.5f);
    lastGear = gear;
    const IVehicle* vehicle = Vehicle();
    if (useNitrous && vehicle != nullptr && vehicle->GetSpeed() >= k50kmh &&
        NitrousReady(mDriver->GetEngine()))
        mDriver->SetNitrous(true);
}
