// Strategies, the helpers their tactics and the driving mistakes share, and
// the racer assessment that turns each relation record into a decision
// (follow, pass on one side, or none) with a weight for the avoidance.
#include "ai/AIStrategy.h"

#include "ai/AIFactories.h"
#include "ai/AIPathGeometry.h"
#include "ai/AIServices.h"
#include "ai/AIVehicle.h"
#include "core/FastMem.h"
#include "game/flow/GameMode.h"
#include "game/sim/SimSystem.h"
#include "input/SimRandom.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "world/collision/WVectorOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

AIStrategy* MakeGrip(AIStrategyParams* p) {
    return p != nullptr ? new AIGripStrategy(p->vehicle, p->simable) : nullptr;
}
AIStrategy* MakeDrag(AIStrategyParams* p) {
    return p != nullptr ? new AIDragStrategy(p->vehicle, p->simable) : nullptr;
}
// The caller owns the new tactic. Null parameters give null, which AddTactic leaves out of its
// list.
template <class T> AITactic* MakeTactic(AITacticParams* p) {
    return p != nullptr ? new T(p->strategy, p->vehicle) : nullptr;
}

AIStrategyFactory::Prototype sGrip(AI::ClassKey("AIGripStrategy"), &MakeGrip);
AIStrategyFactory::Prototype sDrag(AI::ClassKey("AIDragStrategy"), &MakeDrag);
// The strategies ask for their tactics by these names, so a name changed here must change in the
// AddTactic calls too.
AITacticFactory::Prototype sRace(AI::ClassKey("AIRaceTactic"), &MakeTactic<AIRaceTactic>);
AITacticFactory::Prototype sPass(AI::ClassKey("AIPassTactic"), &MakeTactic<AIPassTactic>);
AITacticFactory::Prototype sDraft(AI::ClassKey("AIDraftTactic"), &MakeTactic<AIDraftTactic>);
AITacticFactory::Prototype sBlock(AI::ClassKey("AIBlockTactic"), &MakeTactic<AIBlockTactic>);
AITacticFactory::Prototype sDragTactic(AI::ClassKey("AIDragTactic"), &MakeTactic<AIDragTactic>);

float Clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

} // namespace

// ---- tuning and support --------------------------------------------------------------

float AITacticTuning::Read(const Attrib::Instance& tuning, uint32_t key, float fallback) {
    if (tuning.GetCollection() == nullptr) return fallback;
    const Attrib::Attribute a = tuning.Get(key);
    // An element smaller than a float is refused, as the copy below would read past its end.
    if (!a.IsValid() || a.mNode->mDefinition->GetElementSize() < sizeof(float)) return fallback;
    const void* p = a.GetElementPointer(0);
    if (p == nullptr) return fallback;
    float value;
    std::memcpy(&value, p, sizeof value);
    return std::isfinite(value) ? value : fallback;
}

// Gives 0 when the simulation has no generator, so callers must be able to live with a constant 0.
float AITacticSupport::Rand() {
    SimRandom* random = Sim::GetRandom();
    return random != nullptr ? random->NextFloat(1.0f) : 0.0f;
}

GRacerInfo* AITacticSupport::RacerOf(const AIVehicle& driver) {
    AI::IRaceStatus& race = AI::RaceStatusService::Get();
    return race.Exists() ? race.GetRacerInfo(driver.GetSimable()) : nullptr;
}

// Looks at bit 0x2 alone, so a racer who is out of the race for another reason does not count
// here, unlike in AI::ResetWorld::HasRacerFinished. Without a race or a record the answer is
// false.
bool AITacticSupport::HasFinished(const AIVehicle& driver) {
    const GRacerInfo* racer = RacerOf(driver);
    return racer != nullptr && (AI::RaceStatusService::Get().GetRacerFinishReasons(racer) & 0x2u) != 0;
}

float AITacticSupport::CorridorFractionAt(const AIVehicle& driver, const Vector3& point, int i,
                                          float fallback) {
    // The driver must have a path ring. The fallback covers both a missing node and a point for
    // which no fraction can be worked out.
    const PathNode* node = driver.GetPathRing()->GetPathNode(i);
    float f;
    if (node == nullptr || !AIPath::PointCorridorFraction(point, *node, f)) return fallback;
    return f;
}

IVehicleAI* AITacticSupport::DriverOf(const void* record) {
    // The untyped pointer must have been made from an AIAvoidable pointer; one made from another
    // base of the same object would be misread here.
    const auto* avoidable = static_cast<const AIAvoidable*>(record);
    IBody* body = avoidable != nullptr ? avoidable->GetAvoidableBody() : nullptr;
    UCOM::Object* owner = body != nullptr ? body->GetOwner() : nullptr;
    return owner != nullptr ? owner->QueryInterface<IVehicleAI>() : nullptr;
}

bool AITacticSupport::PoseOf(const IVehicleAI* vehicle, Pose& out) {
    ISimable* simable = vehicle != nullptr ? vehicle->GetSimable() : nullptr;
    const IRigidBody* body = simable != nullptr ? simable->GetRigidBody() : nullptr;
    // On false the pose is left as it was, which lets AssessRacer fill in the position from the
    // relation record instead.
    if (body == nullptr) return false;
    out.position = body->GetPosition();
    out.velocity = body->GetLinearVelocity();
    out.side = body->GetRightVector();
    out.forward = body->GetForwardVector();
    const IVehicle* v = vehicle->GetVehicle();
    // The vehicle's own speed is preferred; the body's speed stands in when the simable has no
    // vehicle.
    out.speed = v != nullptr ? v->GetSpeed() : body->GetSpeed();
    return true;
}

bool AITacticSupport::OwnPose(const AIVehicle& driver, Pose& out) {
    return PoseOf(&driver, out);
}

float AITacticSupport::CombinedHalfLength(const AIRacerRelation& r) {
    return r.other.halfLength + r.own.halfLength;
}

namespace {

using namespace AITacticSupport;
using WVectorOps::Add;
using WVectorOps::Scale;
using WVectorOps::Sub;

bool IsPass(int d) {
    return d == AIRacerRelation::kPassLow || d == AIRacerRelation::kPassHigh;
}

// The planned speed at logical node k of a ring; false past its nodes.
bool PlannedSpeed(const PathRing* ring, int k, float& v) {
    const PathNode* node = ring != nullptr ? ring->GetPathNode(k) : nullptr;
    if (node == nullptr) return false;
    v = node->speed;
    return true;
}

// Whether a pass decision must turn into following: a sum of how little
// faster the driver is, how far the other intrudes into the chosen side,
// how slow the other is, the bend and the corridor's width, and the
// passing factor.
bool PassTooHard(AIVehicle& driver, const AIRacerRelation& r, int decision, int previous) {
    float v1, v2;
    // Speeds are compared ten nodes ahead, where the pass would take place. If either ring has no
    // such node, both values are replaced by the current speeds, so a planned speed is never set
    // against a current one.
    if (PlannedSpeed(r.own.ring, r.own.index + 10, v1) &&
        PlannedSpeed(r.other.ring, r.other.index + 10, v2)) {
        ISimable* otherSimable = r.other.vehicle != nullptr ? r.other.vehicle->GetSimable() : nullptr;
        UCOM::Object* owner =
            otherSimable != nullptr ? static_cast<const UCOM::IUnknown*>(otherSimable)->GetOwner() : nullptr;
        // Offline, a human's planned speed is scaled by the throttle, since the plan does not bind
        // the player: 40 m/s at half throttle counts as 20.
        if (owner != nullptr && otherSimable->IsPlayer() && !IsOnlineGameMode())
            if (IInput* input = owner->QueryInterface<IInput>()) v2 *= input->GetGas();
    } else {
        v1 = r.own.speed;
        v2 = r.other.speed;
    }
    // The speed advantage as a share of the driver's own speed, full at 20%: 50 against 45 gives
    // 10 * 5 / 50 = 1, and anything from 40 down gives 2. A slower driver gets 0.
    const float q = v1 != 0.0f ? std::clamp(10.0f * (v1 - v2) / v1, 0.0f, 2.0f) : 0.0f;
    const bool high = decision == AIRacerRelation::kPassHigh;
    float m = 0.0f;
    if (high && r.spanHigh < 0.0f) m = std::fabs(r.spanHigh);
    if (!high && r.spanLow > 0.0f) m = r.spanLow;
    const float t = std::min(r.windowEnd, r.contactTime);
    // An intrusion costs less the more time is left. With m = 0.5 and t = 4 the allowance is 2 and
    // w is 0.75; no intrusion gives 1.
    const float w = m == 0.0f ? 1.0f : 1.0f - std::min(m / (1.0f + 0.25f * t), 1.0f);
    // Rises from 0 at 5 m/s to 1 for a standing car, so slow obstacles are passed rather than
    // queued behind.
    const float u = Clamp01((5.0f - r.other.speed) / 5.0f);
    const float tau = driver.NodeCurvature(std::max(r.own.index, 5), 200.0f);
    const float tv = tau * r.own.speed;
    // The bend counts once more when its sign matches the chosen side: positive for high, negative
    // for low.
    const float s = ((tv > 0.0f && high) || (tv < 0.0f && !high)) ? 1.0f : 0.0f;
    const PathNode* node = driver.GetPathRing()->GetPathNode(r.own.index);
    const float c = node != nullptr ? Clamp01((node->lineHigh - node->lineLow) / 5.0f) : 0.0f;
    const float p = driver.GetGainC();
    const float sum = 2.5f * q + w + 3.0f * u + 2.0f * std::fabs(tv) + s * std::fabs(tv) + c + (p - 1.0f);
    // A higher sum means an easier pass. A driver already following needs 3.25 to pull out, while
    // any other gives up only below 2.75; the band between keeps the decision from flickering.
    return sum < (previous == AIRacerRelation::kFollow ? 3.25f : 2.75f);
}

} // namespace

void AITacticSupport::AssessRacer(AIVehicle& driver, AIRacerRelation& r) {
    const float L = CombinedHalfLength(r);
    const int previous = r.decision;
    Pose own, other;
    const bool haveOwn = OwnPose(driver, own);
    const bool haveOther = PoseOf(r.other.vehicle, other);
    if (!haveOwn) own.position = r.own.position;
    if (!haveOther) other.position = r.other.position;
    const Vector3 toOther = Sub(other.position, own.position);

    if (r.age > 0.0f) {
        // While the age is positive an earlier decision is held, and dropped only once the gap is
        // no longer above the combined half lengths.
        if (!(r.gap > L)) r.decision = AIRacerRelation::kNone;
    } else if (r.gap > L) {
        // The room wanted beside a moving car; a standing one asks for none, so only negative room
        // can then rule out a side.
        const float need = r.other.speed > 1e-6f ? driver.GetGainD() : 0.0f;
        int d;
        bool passChoice = false;
        // The other car is leaving: at 43 against 40 m/s the ratio is 0.075, above the limit of
        // 0.05, and no decision is needed.
        if ((r.other.speed - r.own.speed) / (r.own.speed + 1e-6f) > 0.05f) {
            d = AIRacerRelation::kNone;
        } else if (need > r.roomLow && need > r.roomHigh) {
            d = AIRacerRelation::kFollow;
        } else if (r.roomLow >= 1.2f * need && r.spanLow > 0.0f) {
            // The order of these tests matters. A side with 20% to spare and the other's span
            // clear of the centre wins first, low before high; only then does a side that is too
            // narrow force the opposite one.
            d = AIRacerRelation::kPassLow, passChoice = true;
        } else if (r.roomHigh >= 1.2f * need && r.spanHigh < 0.0f) {
            d = AIRacerRelation::kPassHigh, passChoice = true;
        } else if (need > r.roomLow) {
            d = AIRacerRelation::kPassHigh, passChoice = true;
        } else if (need > r.roomHigh) {
            d = AIRacerRelation::kPassLow, passChoice = true;
        } else {
            // Both sides fit, so they are scored. The later the window starts, up to a weight of
            // 0.75, the more the room counts against the present positions. With windowStart 0.5,
            // rooms 3 and 1, x = 0 and a = c, low scores 0.375 + 0.25 = 0.625 and high 0.25 +
            // 0.125 = 0.375, so low is chosen.
            const float b = std::min(r.windowStart, 0.75f);
            const float length = Vector3Length(toOther);
            const float x = length > 0.0f ? Vector3Dot(toOther, own.side) / length : 0.0f;
            const float a = r.spanLow <= 0.0f ? std::fabs(r.spanLow) : 0.0f;
            const float c = r.spanHigh >= 0.0f ? std::fabs(r.spanHigh) : 0.0f;
            const float rooms = r.roomLow + r.roomHigh;
            const float ac = a + c;
            const float lowShare = rooms > 0.0f ? r.roomLow / rooms : 0.5f;
            const float highShare = rooms > 0.0f ? r.roomHigh / rooms : 0.5f;
            float score2 = b * lowShare + (1.0f - b) * (x + (ac > 0.0f ? c / ac : 0.5f));
            float score3 = (1.0f - b) * ((ac > 0.0f ? a / ac : 0.5f) - x) + b * highShare;
            // The side chosen last time gets a 20% bonus, so near-equal scores do not make the car
            // weave.
            if (previous == AIRacerRelation::kPassLow) score2 *= 1.2f;
            if (previous == AIRacerRelation::kPassHigh) score3 *= 1.2f;
            d = score3 >= score2 ? AIRacerRelation::kPassHigh : AIRacerRelation::kPassLow;
            passChoice = true;
        }
        if (passChoice && PassTooHard(driver, r, d, previous)) d = AIRacerRelation::kFollow;
        r.decision = d;
    } else if (r.gap < -L * 0.5f) {
        r.decision = AIRacerRelation::kNone;
    } else {
        // The cars overlap along the road, so following is no option; the side comes from where
        // the other car stands now.
        r.decision =
            Vector3Dot(toOther, own.side) >= 0.0f ? AIRacerRelation::kPassLow : AIRacerRelation::kPassHigh;
        // Beside each other the window is kept short: one from 0.2 to 3.0 now ends at 0.6.
        r.windowEnd = std::min(r.windowEnd, r.windowStart + 0.4f);
    }
    if ((previous == AIRacerRelation::kFollow && IsPass(r.decision)) ||
        (IsPass(previous) && IsPass(r.decision) && previous != r.decision))
        r.age = 0.0f;

    r.fade = Clamp01(r.fade);
    const float s = Vector3Dot(toOther, own.side);
    float rel = own.speed - other.speed;
    if (!haveOwn || !haveOther) rel = r.own.speed - r.other.speed;
    // Keeps the closing speed away from zero, since it is a divisor below, without changing its
    // sign.
    if (std::fabs(rel) < 0.01f) rel = rel < 0.0f ? -0.01f : 0.01f;
    if (s < -(L + 1.0f))
        r.weight = 0.0f;
    else if (std::fabs(s) >= L + 0.5f)
        r.weight = 1.0f - Clamp01((s / rel) / 10.0f);
    else
        // In line with the other car: full weight while closing on it, none
        // while it draws away (weighting the car drawing away instead would
        // leave a faster car to run into the back of a slower one).
        r.weight = rel > 0.0f ? 1.0f : 0.0f;
    if (r.decision == AIRacerRelation::kFollow) r.weight = 1.0f;
    // Comes last so that it overrides the full weight of following. A fade of 0.2 leaves a weight
    // of 0.6, and 0.5 or more leaves none.
    if (r.age > 0.0f) {
        r.fade = std::clamp(r.fade, 0.0f, 0.5f);
        r.weight = 1.0f - 2.0f * r.fade;
    }
}

void AITacticSupport::AssessRacers(AIVehicle& driver) {
    AITrafficList& list = *driver.GetTrafficList();
    const unsigned n = list.Size();
    if (n == 0) return;
    for (unsigned i = 0; i < n; ++i)
        AssessRacer(driver, *list[i]);
    if (n < 2) return;
    // The pairs below rely on this order: a later entry is only ever adjusted to an earlier one.
    list.SortByWindowStart();
    for (unsigned i = 0; i < n; ++i) {
        const AIRacerRelation& a = *list[i];
        if (!IsPass(a.decision)) continue;
        for (unsigned k = i + 1; k < n; ++k) {
            AIRacerRelation& b = *list[k];
            if (!IsPass(b.decision) || b.windowStart > a.windowEnd) continue;
            // Spans up to 0.3 apart count as one obstacle. With a at -1.0 to 0.5 and b at 0.7 to
            // 1.5 the gap is 0.2, so b becomes -1.0 to 1.5 and takes the smaller room on each
            // side. When b's turn comes as a, the widened values pass on to later cars. The
            // decisions themselves are not taken again.
            if (b.spanHigh < a.spanLow - 0.3f || b.spanLow > a.spanHigh + 0.3f) continue;
            b.roomLow = std::min(b.roomLow, a.roomLow);
            b.roomHigh = std::min(b.roomHigh, a.roomHigh);
            b.spanLow = std::min(b.spanLow, a.spanLow);
            b.spanHigh = std::max(b.spanHigh, a.spanHigh);
        }
    }
}

// ---- strategies ------------------------------------------------------------------------

void* AIStrategy::operator new(size_t size) {
    return FastMemAlloc(size, "AIStrategy");
}
void AIStrategy::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "AIStrategy");
}

AIStrategy::AIStrategy(AIVehicle* driver, ISimable* simable) : mDriver(driver), mSimable(simable) {}

AIStrategy::~AIStrategy() {
    // The strategy owns its tactics from AddTactic on; nothing else may delete them.
    for (unsigned i = 0; i < mTactics.Size(); ++i)
        delete mTactics[i];
}

void AIStrategy::AddTactic(const char* name) {
    // The tactic receives this strategy while it is still being constructed, so its constructor
    // should do no more than store the pointer.
    AITacticParams params{mSimable, this, mDriver};
    if (AITactic* tactic = AI::Create<AITacticFactory>(name, &params)) mTactics.PushBack(tactic);
}

void AIStrategy::Update(float dt) {
    float best = 0.0f;
    AITactic* chosen = nullptr;
    for (unsigned i = 0; i < mTactics.Size(); ++i) {
        const float s = mTactics[i]->Score();
        // Strictly greater, starting from 0: a tactic scoring 0 or less is not chosen, and on a
        // tie the one added first wins.
        if (s > best) {
            best = s;
            chosen = mTactics[i];
        }
    }
    // Begin runs only on a change, after the old tactic's End, so a tactic that stays chosen keeps
    // its state between updates.
    if (chosen != nullptr && chosen != mCurrent) {
        if (mCurrent != nullptr) mCurrent->End();
        chosen->Begin();
    }
    mCurrent = chosen;
    if (mCurrent != nullptr) mCurrent->Update(dt);
}

AIGripStrategy::AIGripStrategy(AIVehicle* driver, ISimable* simable) : AIStrategy(driver, simable) {
    // The order decides ties in Update: at equal scores racing comes before passing, drafting and
    // blocking. The base constructor has already set the driver and simable that AddTactic hands
    // on.
    AddTactic("AIRaceTactic");
    AddTactic("AIPassTactic");
    AddTactic("AIDraftTactic");
    AddTactic("AIBlockTactic");
}

AIDragStrategy::AIDragStrategy(AIVehicle* driver, ISimable* simable) : AIStrategy(driver, simable) {
    // With a single tactic there is no contest, but it still has to score above 0 to run.
    AddTactic("AIDragTactic");
}

// ---- tactics' base ---------------------------------------------------------------------

void* AITactic::operator new(size_t size) {
    // The block comes from the fast memory pool under the tag that operator delete gives back; the
    // two must stay in step.
    return FastMemAlloc(size, "AITactic");
}
void AITactic::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "AITactic");
}

AITactic::AITactic(AIStrategy* strategy, AIVehicle* driver) : mStrategy(strategy), mDriver(driver) {}

IVehicle* AITactic::Vehicle() const {
    // Null when there is no driver, so callers must check the result before using it.
    return mDriver != nullptr ? mDriver->GetVehicle() : nullptr;
}
