// The driver's traffic tracking: which nearby cars its planned line meets
// within the look-ahead, a relation record for each, and how the decisions
// the tactics take on them bend the planned path's bounds and speeds.
#include "ai/AIPathGeometry.h"
#include "ai/AIServices.h"
#include "ai/AITrafficPlan.h"
#include "ai/AIVehicle.h"
#include "ai/roadnav/PathSolver.h"
#include "attrib/Database.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Nearby cars looked at in one pass; the avoidance lists only a few.
constexpr int kMaxTracked = 32;
// Also the look-ahead used when the tuning gives no usable value.
constexpr float kMaxHorizon = 2.0f;

// One nearby car during a single pass. The prediction is a working copy that is moved forward step
// by step, while the record outlives the pass in the driver's traffic list.
struct Tracked {
    AIMotionPrediction prediction;
    // Null until the car is met for the first time; the planning pass collects cars with a record,
    // so there it is set.
    AIRacerRelation* record;
    bool marked; // met in this tracking pass, or handled in this planning pass
};

// In this mode the tracking does not use the separate room value for spans that end on the path's
// bound.
bool InSpeedChallenge() {
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    return race.Exists() && race.HasRaceParameters() && race.RaceTypeToRaceMode(race.GetRaceType()) == 2;
}

// The look-ahead: word 0 of tuning B, at most 2 s.
float Horizon(const Attrib::Instance& tuning) {
    // The layout must hold at least the 4 bytes of the float read below. A word of 1.5 gives 1.5
    // s, while 3 or NaN gives 2 s. A negative word passes through, and the look-ahead loops then
    // take no step.
    const Attrib::Collection* c = tuning.GetCollection();
    if (c == nullptr || c->GetClass() == nullptr || c->GetClass()->GetLayoutSize() < 4 ||
        tuning.GetLayoutPointer() == nullptr)
        return kMaxHorizon;
    float word;
    std::memcpy(&word, tuning.GetLayoutPointer(), sizeof word);
    return std::isfinite(word) ? std::min(kMaxHorizon, word) : kMaxHorizon;
}

// A vehicle's prediction at its present place; false without the parts
// it needs.
bool Predict(IVehicleAI* ai, AIMotionPrediction& p) {
    IVehicle* vehicle = ai != nullptr ? ai->GetVehicle() : nullptr;
    ISimable* simable = ai != nullptr ? ai->GetSimable() : nullptr;
    const IRigidBody* body = simable != nullptr ? simable->GetRigidBody() : nullptr;
    if (vehicle == nullptr || body == nullptr) return false;
    p = AIMotionPrediction{};
    p.vehicle = ai;
    p.position = vehicle->GetPosition();
    const Vector3 forward = body->GetForwardVector();
    const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    // The heading is flattened to the ground plane and brought to unit length. A body pointing
    // straight up or down keeps the default direction, which avoids a division by zero.
    if (length > 0.0f) {
        p.dirX = forward.x / length;
        p.dirZ = forward.z / length;
    }
    // The ring may be null or empty; HasNodes guards the calls that need its nodes.
    p.ring = ai->GetPathRing();
    p.speed = vehicle->GetSpeed();
    const Vector3 half = body->GetDimension();
    p.halfWidth = half.x;
    p.halfLength = half.z;
    return true;
}

IVehicleAI* DriverOf(const AIAvoidable* avoidable) {
    IBody* body = avoidable != nullptr ? avoidable->GetAvoidableBody() : nullptr;
    UCOM::Object* owner = body != nullptr ? body->GetOwner() : nullptr;
    return owner != nullptr ? owner->QueryInterface<IVehicleAI>() : nullptr;
}

// A car without path nodes cannot be moved forward, so it is neither tested for a meeting nor
// advanced.
bool HasNodes(const AIMotionPrediction& p) {
    return p.ring != nullptr && p.ring->GetCount() > 0;
}

// The nearby drivers other than `self`, each with its record when the list
// holds one (only those with a record when `recordsOnly`).
int CollectTraffic(AIVehicle& self, Tracked* out, bool recordsOnly) {
    int n = 0;
    AITrafficList& traffic = *self.GetTrafficList();
    const AIAvoidableList& near = self.GetNeighbours();
    for (const AIAvoidableNode* node = near.First(); node != nullptr && n < kMaxTracked;
         node = near.Next(node)) {
        IVehicleAI* other = DriverOf(node->avoidable);
        // The cast makes both sides pointers to the same interface, so the driver is recognised in
        // its own neighbour list.
        if (other == nullptr || other == static_cast<IVehicleAI*>(&self)) continue;
        AIRacerRelation* record = traffic.Find(other);
        if (recordsOnly && record == nullptr) continue;
        Tracked& t = out[n];
        // The count rises after a successful prediction, so the slot of a car that fails is used
        // again for the next one.
        if (!Predict(other, t.prediction)) continue;
        t.record = record;
        t.marked = false;
        ++n;
    }
    return n;
}

// Half the width of the driver's own extent on its node, plus the margin.
float OwnMargin(const AIMotionPrediction& d, const PathNode& node, float gain) {
    // An extent from -1 to 1 with a gain of 0.3 gives 0.5 * 2 + 0.3 = 1.3.
    float low, high;
    AITraffic::LateralExtent(d, node, low, high);
    return 0.5f * (high - low) + gain;
}

} // namespace

// Walks the driver and its neighbours forward together in time and writes down whom it meets,
// when, and how much room is left. It takes no decisions: a new record starts with kNone, and
// PlanAroundObstacles acts once a decision has been stored. Without tracking, a racer in state 8
// to 10 and a path, the obstacles are cleared instead.
void AIVehicle::AvoidTraffic(float step, float dt) {
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    const GRacerInfo* racer = race.Exists() ? race.GetRacerInfo(GetSimable()) : nullptr;
    const int state = racer != nullptr ? race.GetRacerState(racer) : -1;
    if (!mState.trafficTracking || racer == nullptr || state < 8 || state > 10 || mPath.GetCount() == 0) {
        ClearObstacles();
        return;
    }
    // Ages all records first; a meeting below sets its record back to 0. After the walk, a record
    // with an age above 0 belongs to a car not met in this pass.
    for (unsigned i = 0; i < mTraffic.Size(); ++i)
        mTraffic[i]->age += dt;
    AIMotionPrediction d;
    if (!Predict(this, d)) {
        ClearObstacles();
        return;
    }
    Tracked tracked[kMaxTracked];
    const int n = CollectTraffic(*this, tracked, false);
    const float horizon = Horizon(mTuning[1]);
    const bool speedChallenge = InSpeedChallenge();
    PrivateHeap* heap = PathSolver::GetHeap();
    const float gain = GetGainD();

    float t = 0.0f, s = step;
    while (t < horizon && d.index < d.ring->GetCount()) {
        // The last step is cut to end on the look-ahead: with 2 s and steps of 0.3, six full steps
        // reach 1.8 and the seventh is 0.2.
        if (t + s > horizon) s = horizon - t;
        const PathNode& node = AITraffic::CurrentNode(d);
        for (int k = 0; k < n; ++k) {
            Tracked& e = tracked[k];
            if (!HasNodes(e.prediction) || !AITraffic::Meets(d, e.prediction, s, gain)) continue;
            float lo, hi;
            AITraffic::Widened(e.prediction, node, OwnMargin(d, node, gain), lo, hi);
            // Each side of the other car gets its own room value, depending on whether its widened
            // span ends exactly on the node's bound.
            const float roomLow =
                !speedChallenge && lo == node.minOffset ? AITraffic::kRoomAtBound : AITraffic::kRoom;
            const float roomHigh =
                !speedChallenge && hi == node.maxOffset ? AITraffic::kRoomAtBound : AITraffic::kRoom;
            // The first meeting in the pass fills the record. Later ones tighten the room and
            // extend the window, so the stored predictions stay those of the first meeting.
            if (!e.marked) {
                AIRacerRelation* record = e.record;
                if (record == nullptr) {
                    // A car the shared heap has no record left for is not tracked.
                    record = mTraffic.Add(heap);
                    if (record == nullptr) continue;
                    record->decision = AIRacerRelation::kNone;
                    record->weight = 1.0f;
                    record->fade = 0.0f;
                    e.record = record;
                } else {
                    // Runs once per pass, since the mark is set below, so fade adds up the time
                    // over the passes in which the car is met again.
                    record->fade += dt;
                }
                e.marked = true;
                // The driver's own place across the path, held inside the bounds. The spans are
                // measured from it: a widened span from -1 to 2 with the driver at 0.5 is stored
                // as -1.5 and 1.5.
                const float p = std::clamp(node.Lateral(d.position), node.minOffset, node.maxOffset);
                record->own = d;
                record->other = e.prediction;
                record->windowStart = t;
                record->roomLow = roomLow;
                record->roomHigh = roomHigh;
                record->spanLow = lo - p;
                record->spanHigh = hi - p;
                record->age = 0.0f;
                SetContact(*record, t);
            } else {
                // Keeps the tightest room found anywhere in the window.
                e.record->roomLow = std::min(e.record->roomLow, roomLow);
                e.record->roomHigh = std::min(e.record->roomHigh, roomHigh);
            }
            // Moves on with each meeting, so meetings at 0.2, 0.4 and 0.8 give a window from 0.2
            // to 0.8 that also covers the step at 0.6.
            e.record->windowEnd = t;
        }
        // Cars are moved after all tests of the step and by the same time, so the next tests
        // compare places at one moment.
        for (int k = 0; k < n; ++k)
            if (HasNodes(tracked[k].prediction)) AITraffic::Advance(tracked[k].prediction, s);
        AITraffic::Advance(d, s);
        t += s;
    }
    mTraffic.DropUnmet(heap);
}

// Presets the contact to the time of the meeting; every early return below keeps that value. The
// gap is the distance between the two cars' positions along the driver's heading, negative for a
// car behind.
void AIVehicle::SetContact(AIRacerRelation& record, float t) const {
    record.gap = 0.0f;
    record.contactTime = t;
    IVehicleAI* other = record.other.vehicle;
    IVehicle* vehicle = other != nullptr ? other->GetVehicle() : nullptr;
    ISimable* simable = other != nullptr ? other->GetSimable() : nullptr;
    if (mCollisionBody == nullptr || vehicle == nullptr || simable == nullptr) return;
    const Vector3& own = mCollisionBody->GetPosition();
    const Vector3& there = vehicle->GetPosition();
    const Vector3& f = mCollisionBody->GetForwardRow();
    const float length = std::sqrt(f.x * f.x + f.z * f.z);
    if (length > 0.0f) record.gap = ((there.x - own.x) * f.x + (there.z - own.z) * f.z) / length;
    const float reach = record.other.halfLength + record.own.halfLength;
    // Closer than the two half lengths together, or behind: the cars already overlap lengthwise,
    // or the other is not ahead, so no later time is worked out.
    if (record.gap < reach) return;
    Vector3 velocity;
    simable->GetLinearVelocity(velocity);
    const Vector3& v = mCollisionBody->GetLinearVelocity();
    const float c = f.x * (v.x - velocity.x) + f.y * (v.y - velocity.y) + f.z * (v.z - velocity.z);
    // Equal speeds along the heading would divide by zero.
    if (c == 0.0f) return;
    const float x = (reach + f.x * (there.x - own.x) + f.y * (there.y - own.y) + f.z * (there.z - own.z)) / c;
    // The contact cannot come before the meeting itself; a negative time, as from a car pulling
    // away, gives t.
    record.contactTime = std::max(t, x);
}

// Repeats the walk of AvoidTraffic over cars that have a record and turns stored decisions into
// changes of the path. Following lowers speed limits once per car, while passing narrows the
// bounds at each step inside the window.
void AIVehicle::PlanAroundObstacles(float step) {
    Tracked tracked[kMaxTracked];
    const int n = CollectTraffic(*this, tracked, true);
    AIMotionPrediction d;
    if (n == 0 || mPath.GetCount() == 0 || !Predict(this, d)) return;
    // The node count stands for "nothing narrowed"; a pass replaces it with the node it narrowed
    // last.
    int last = mPath.GetCount();
    const float horizon = Horizon(mTuning[1]);
    const float gain = GetGainD();

    float t = 0.0f, s = step;
    while (t < horizon && d.index < d.ring->GetCount()) {
        if (t + s > horizon) s = horizon - t;
        const int i = d.index;
        for (int k = 0; k < n; ++k) {
            Tracked& e = tracked[k];
            const AIRacerRelation& record = *e.record;
            if (record.decision == AIRacerRelation::kNone) continue;
            if (record.windowStart <= t && t <= record.windowEnd && !e.marked) {
                if (record.decision == AIRacerRelation::kFollow) {
                    // Sets the cap one node earlier for each 3 units of gap, so the car slows
                    // before it closes up. A gap of 10 gives 3, so at node 8 the cap goes to node
                    // 5. A gap reaching back past the start, or a count below zero, gives node 0.
                    const int back = int(record.gap / 3.0f);
                    const int j = back >= 0 && back < i ? i - back : 0;
                    const float cap = std::max(0.0f, std::min(mPath.Node(j).speedLimit, e.prediction.speed));
                    mPath.Node(j).speedLimit = cap;
                    // The cap covers three nodes in a row when they exist: with 10 nodes, j = 7
                    // caps 7 to 9, while j = 8 caps node 8 alone.
                    if (j + 2 < mPath.GetCount())
                        mPath.Node(j + 1).speedLimit = mPath.Node(j + 2).speedLimit = cap;
                    // The mark limits the follow cap to the first step inside the window; passing
                    // does not set it.
                    e.marked = true;
                } else {
                    // The pass bends the bounds only: raising the speed
                    // factor here, once per look-ahead step the window
                    // covers, scaled the planned engine power by the cube
                    // of a count, so the plan asked for speeds the car
                    // cannot reach, its planned speeds jumped from step to
                    // step and the passing car ended up following.
                    const bool low = record.decision == AIRacerRelation::kPassLow;
                    const float margin = OwnMargin(d, AITraffic::CurrentNode(d), gain);
                    AITraffic::NarrowBounds(e.prediction, mPath.Node(i), margin, low, record.weight);
                    mPlanned = std::max(mPlanned, i + 10);
                    last = i;
                    if (i > 0) {
                        // The node before is narrowed as well, so the bounds do not open up again
                        // on the stretch leading to this node.
                        AITraffic::NarrowBounds(e.prediction, mPath.Node(i - 1), margin, low, record.weight);
                    } else if (mCollisionBody != nullptr) {
                        PathNode& first = mPath.Node(0);
                        const Vector2 f = AITraffic::NodeForward(first);
                        const Vector3& x = e.prediction.position;
                        const Vector3& own = mCollisionBody->GetPosition();
                        const Vector3& there = record.other.vehicle->GetVehicle()->GetPosition();
                        const float ahead = f.x * (there.x - own.x) + f.y * (there.z - own.z);
                        const float across = std::fabs(first.Lateral(there) - first.Lateral(own));
                        // At node 0 there is no earlier node to narrow. The crossing form is used
                        // when the other's predicted place is more than its half length behind the
                        // node, yet its present place is ahead of the driver by more than both
                        // half lengths and less than its half width to the side.
                        if (f.x * (x.x - first.baseX) + f.y * (x.z - first.baseZ) <
                                -e.prediction.halfLength &&
                            ahead > e.prediction.halfLength + d.halfLength && across < e.prediction.halfWidth)
                            AITraffic::NarrowBoundsCrossing(d.position, record.other, first, margin, low,
                                                            record.weight);
                    }
                }
            }
        }
        // Cars without a decision are skipped in the loop above, so their predictions need not
        // move.
        for (int k = 0; k < n; ++k)
            if (tracked[k].record->decision != AIRacerRelation::kNone && HasNodes(tracked[k].prediction))
                AITraffic::Advance(tracked[k].prediction, s);
        AITraffic::Advance(d, s);
        t += s;
    }
    if (last < mPath.GetCount()) SpreadNarrowing(last);
}

// Carries a narrowing on to the nodes after it when the next planned offset lies outside the new
// bound; the last node has none to pass it to. The lower bound is tried first, and a blend for it
// leaves the upper one untested.
void AIVehicle::SpreadNarrowing(int i) {
    if (i >= mPath.GetCount() - 1) return;
    const PathNode& node = mPath.Node(i);
    const PathNode& next = mPath.Node(i + 1);
    float f = 0.0f;
    // The fraction is turned into an offset on the next node: a line from -4 to 4 with f = 0.75
    // gives 2. A planned offset of 1 lies below that, so the nodes from i + 1 on are blended.
    if (AIPath::PointCorridorFraction(AIPath::MinPoint(node), next, f) &&
        next.lineLow + f * (next.lineHigh - next.lineLow) > next.offset) {
        BlendPathOffsets(f, i + 1, mPath.GetCount(), true, true);
        return;
    }
    // The mirrored case: the planned offset lies above the point reached from the upper bound.
    if (AIPath::PointCorridorFraction(AIPath::MaxPoint(node), next, f) &&
        next.offset > next.lineLow + f * (next.lineHigh - next.lineLow))
        BlendPathOffsets(f, i + 1, mPath.GetCount(), true, true);
}
