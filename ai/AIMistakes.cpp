// Driving mistakes: braking late into bends, leaning on a car alongside,
// nudging the car ahead, and fumbling the staging of a drag race. Every roll
// period (5 to 7 s) fixes which are possible; within it the one scoring
// highest runs.
#include "ai/AIFactories.h"
#include "ai/AIPathGeometry.h"
#include "ai/AIServices.h"
#include "ai/AIStrategy.h"
#include "ai/AIVehicle.h"
#include "core/FastMem.h"
#include "core/Random.h"
#include "game/sim/SimClock.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "world/collision/WVectorOps.h"

#include <algorithm>
#include <cmath>

using namespace AITacticSupport;
using WVectorOps::Add;
using WVectorOps::Scale;
using WVectorOps::Sub;

namespace {

AIMistakeContainer* MakeGripContainer(AIMistakeContainerParams* p) {
    return p != nullptr ? new AIGripMistakeContainer(p->vehicle) : nullptr;
}
AIMistakeContainer* MakeDragContainer(AIMistakeContainerParams* p) {
    return p != nullptr ? new AIDragMistakeContainer(p->vehicle) : nullptr;
}
template <class T> AIMistake* MakeMistake(AIMistakeParams* p) {
    return p != nullptr ? new T(p->vehicle) : nullptr;
}

AIMistakeContainerFactory::Prototype sGrip(AI::ClassKey("AIGripMistakeContainer"), &MakeGripContainer);
AIMistakeContainerFactory::Prototype sDrag(AI::ClassKey("AIDragMistakeContainer"), &MakeDragContainer);
AIMistakeFactory::Prototype sLate(AI::ClassKey("AILateBrakeMistake"), &MakeMistake<AILateBrakeMistake>);
AIMistakeFactory::Prototype sSide(AI::ClassKey("AISideBumpingMistake"), &MakeMistake<AISideBumpingMistake>);
AIMistakeFactory::Prototype sBack(AI::ClassKey("AIBackBumpingMistake"), &MakeMistake<AIBackBumpingMistake>);
AIMistakeFactory::Prototype sTooMuch(AI::ClassKey("AIBrakeTooMuchMistake"),
                                     &MakeMistake<AIBrakeTooMuchMistake>);
AIMistakeFactory::Prototype sStaging(AI::ClassKey("AIDragStagingMistake"),
                                     &MakeMistake<AIDragStagingMistake>);

// The two bumping mistakes and the staging bounds read tuning A, the two braking mistakes tuning
// B. A null driver gives 0.
float TuningA(const AIVehicle* driver, uint32_t key) {
    return driver != nullptr ? AITacticTuning::Read(driver->GetTuningA(), key, 0.0f) : 0.0f;
}
float TuningB(const AIVehicle* driver, uint32_t key) {
    return driver != nullptr ? AITacticTuning::Read(driver->GetTuningB(), key, 0.0f) : 0.0f;
}

} // namespace

// ---- containers ------------------------------------------------------------------------

void* AIMistakeContainer::operator new(size_t size) {
    return FastMemAlloc(size, "AIMistakeContainer");
}
void AIMistakeContainer::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "AIMistakeContainer");
}

// Starting at the present time makes the first Update that gets past CanMakeMistakes roll at once.
AIMistakeContainer::AIMistakeContainer(AIVehicle* driver) : nextRollTime(Sim::GetTime()), mDriver(driver) {}

AIMistakeContainer::~AIMistakeContainer() {
    for (unsigned i = 0; i < mMistakes.Size(); ++i)
        delete mMistakes[i];
}

// A name without a registered class adds nothing. The order of the calls matters, since Update
// settles equal scores in favour of the earlier mistake.
void AIMistakeContainer::AddMistake(const char* name) {
    AIMistakeParams params{mDriver};
    if (AIMistake* mistake = AI::Create<AIMistakeFactory>(name, &params)) mMistakes.PushBack(mistake);
}

void AIMistakeContainer::Update(float dt) {
    // Mistakes use their driver without a null test. Both containers answer false here for a null
    // driver or vehicle, which keeps Score, Begin and Update from running without one.
    if (!CanMakeMistakes()) return;
    const float now = Sim::GetTime();
    if (now >= nextRollTime) {
        nextRollTime = now + 5.0f + RandomFloat(2.0f);
        for (unsigned i = 0; i < mMistakes.Size(); ++i) {
            AIMistake* m = mMistakes[i];
            // The running mistake stays enabled without a roll, so a new period does not cut it
            // off by chance; its own score or a rival's decides.
            if (m == current) {
                m->enabled = 1;
                continue;
            }
            m->enabled = RandomFloat(1.0f) <= m->Chance() ? 1 : 0;
        }
    }
    float best = 0.0f;
    AIMistake* chosen = nullptr;
    for (unsigned i = 0; i < mMistakes.Size(); ++i) {
        AIMistake* m = mMistakes[i];
        if (m->enabled == 0) continue;
        // Score does more than measure: the bumping mistakes store their target in it, so it has
        // to run before Begin and Update, which use that target.
        const float s = m->Score(dt);
        // The strict test means a score of 0 never runs and a tie goes to the earlier mistake:
        // side bumping at 1.0 beats late braking at 0.5, and also back bumping at 1.0.
        if (s > best) {
            best = s;
            chosen = m;
        }
    }
    if (chosen != nullptr && chosen != current) {
        if (current != nullptr) current->End();
        chosen->Begin();
    }
    current = chosen;
    if (current != nullptr) current->Update(dt);
}

// The mistake that was running is disabled until the next roll, where it must win its chance again
// because it is no longer current. A collision at 100 s puts that roll at 101 s; others already
// enabled may still start before then.
void AIMistakeContainer::OnCollision(float now) {
    if (current != nullptr) {
        current->End();
        current->enabled = 0;
        current = nullptr;
    }
    nextRollTime = now + 1.0f;
}

AIGripMistakeContainer::AIGripMistakeContainer(AIVehicle* driver) : AIMistakeContainer(driver) {
    AddMistake("AILateBrakeMistake");
    AddMistake("AISideBumpingMistake");
    AddMistake("AIBackBumpingMistake");
    AddMistake("AIBrakeTooMuchMistake");
}

bool AIGripMistakeContainer::CanMakeMistakes() const {
    if (AI::CinematicService::Get().IsCinematicRunning()) return false;
    const IVehicle* vehicle = mDriver != nullptr ? mDriver->GetVehicle() : nullptr;
    if (vehicle == nullptr || vehicle->IsForceStopped()) return false;
    // The driver cannot be null here, because a null driver gives a null vehicle and has already
    // returned.
    return !HasFinished(*mDriver);
}

AIDragMistakeContainer::AIDragMistakeContainer(AIVehicle* driver) : AIMistakeContainer(driver) {
    AddMistake("AIDragStagingMistake");
}

bool AIDragMistakeContainer::CanMakeMistakes() const {
    if (AI::CinematicService::Get().IsCinematicRunning()) return false;
    const IVehicle* vehicle = mDriver != nullptr ? mDriver->GetVehicle() : nullptr;
    if (vehicle == nullptr) return false;
    // A staged car counts even while it is force-stopped, since the staging mistake scores only on
    // a staged car.
    return !vehicle->IsForceStopped() || vehicle->IsStaged();
}

// ---- mistakes --------------------------------------------------------------------------

void* AIMistake::operator new(size_t size) {
    return FastMemAlloc(size, "AIMistake");
}
void AIMistake::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "AIMistake");
}

bool AIMistake::IsCurrent() const {
    const AIMistakeContainer* container = mDriver != nullptr ? mDriver->GetMistakeContainer() : nullptr;
    // The container sets current after Begin returns, so a mistake that asks this inside its own
    // Begin still gets false.
    return container != nullptr && container->current == this;
}

float AILateBrakeMistake::Chance() const {
    return TuningB(mDriver, AITacticTuning::kLateBrakeChance);
}

float AILateBrakeMistake::Score(float) {
    // Caps the mistake at about 15 s of its own running time, which Update adds up.
    if (IsCurrent() && time > 15.0f) return 0.0f;
    const PathRing& ring = *mDriver->GetPathRing();
    const IRigidBody* body = mDriver->GetRigidBody();
    if (ring.GetCount() == 0 || body == nullptr) return 0.0f;
    const PathNode& first = ring.Node(0);
    const float lateral = first.Lateral(body->GetPosition());
    // The car must be between the road's edges at the first path node; off the road there is no
    // late braking.
    if (!(lateral > first.roadMin && lateral < first.roadMax)) return 0.0f;
    float sum = 0.0f;
    for (int i : {12, 24, 36, 48})
        sum += std::fabs(mDriver->NodeCurvature(i, 200.0f));
    return sum > 0.02f ? 0.5f : 0.0f;
}

void AILateBrakeMistake::Update(float dt) {
    time += dt;
    // No brake is touched here. The mistake works through the speed model alone, asking for a
    // traction scale of 4 and a grip scale of 2.5.
    mDriver->RaiseGainA(4.0f);
    mDriver->RaiseGainB(2.5f);
}

float AISideBumpingMistake::Chance() const {
    // Halved, so a tuning value of 0.4 passes about one roll in five.
    return TuningA(mDriver, AITacticTuning::kSideBumpChance) * 0.5f;
}

float AISideBumpingMistake::Score(float) {
    Pose own;
    if (!OwnPose(*mDriver, own)) return 0.0f;
    if (IsCurrent()) {
        Pose p;
        // Once running, the target may be up to 3 ahead or behind, against 2 to start, and its
        // speed is no longer compared. The wider limit keeps the mistake from switching on and off
        // at the edge.
        return PoseOf(target, p) && std::fabs(Vector3Dot(Sub(p.position, own.position), own.forward)) < 3.0f
                   ? 1.0f
                   : 0.0f;
    }
    const IVehicleAI* best = nullptr;
    float bestT = 0.0f;
    const AIAvoidableList& near = mDriver->GetNeighbours();
    for (const AIAvoidableNode* n = near.First(); n != nullptr; n = near.Next(n)) {
        const IVehicleAI* other = DriverOf(n->avoidable);
        Pose p;
        if (other == nullptr || other == mDriver || !PoseOf(other, p)) continue;
        const float t = std::fabs(Vector3Dot(Sub(p.position, own.position), own.forward));
        // Only distance along the car's own forward direction counts, not the sideways gap. Of two
        // cars 1.5 and 0.5 along, the second becomes the target if the speeds are within 10.
        if (t < 2.0f && std::fabs(p.speed - own.speed) < 10.0f && (best == nullptr || t < bestT)) {
            best = other;
            bestT = t;
        }
    }
    target = best;
    return best != nullptr ? 1.0f : 0.0f;
}

void AISideBumpingMistake::Begin() {
    Pose p;
    // Kept as the reference for Update, which follows the target only when it has dropped below
    // this speed.
    targetSpeedAtStart = PoseOf(target, p) ? p.speed : 0.0f;
}

void AISideBumpingMistake::Update(float) {
    Pose own, other;
    if (!OwnPose(*mDriver, own) || !PoseOf(target, other)) return;
    if (AIRacerRelation* r = mDriver->GetTrafficList()->Find(target)) {
        r->decision = AIRacerRelation::kNone;
        if (other.speed < targetSpeedAtStart) {
            r->decision = AIRacerRelation::kFollow;
            // The weight falls from 1 to 0 as the relation's age reaches 0.05: at 0.02 it is 0.6.
            r->weight = 1.0f - std::min(r->age / 0.05f, 1.0f);
        }
    }
    const float s = Vector3Dot(Sub(other.position, own.position), own.side);
    const PathRing* theirs = target->GetPathRing();
    const PathRing& mine = *mDriver->GetPathRing();
    // Above 5 nodes are required on both paths because index 5 is used below. Within 3 sideways
    // the road position is left as it is.
    if (std::fabs(s) > 3.0f && theirs != nullptr && theirs->GetCount() > 5 && mine.GetCount() > 5) {
        const PathNode& node = theirs->Node(5);
        // The sign follows the side the target is on, so the aim point moves 3 along the node's
        // direction for a target on the positive side and 3 against it otherwise.
        const float shift = s > 0.0f ? 3.0f : -3.0f;
        Vector3 aim = node.Point3();
        aim.x += node.dirX * shift;
        aim.z += node.dirZ * shift;
        mDriver->SetGainE(CorridorFractionAt(*mDriver, aim, 5, 0.5f));
    }
}

float AIBackBumpingMistake::Chance() const {
    return TuningA(mDriver, AITacticTuning::kBackBumpChance) * 0.5f;
}

AIRacerRelation* AIBackBumpingMistake::Candidate() const {
    AIRacerRelation* best = nullptr;
    AITrafficList& list = *mDriver->GetTrafficList();
    for (unsigned i = 0; i < list.Size(); ++i) {
        AIRacerRelation& r = *list[i];
        // The bound shrinks to the best gap so far, which leaves the nearest car ahead: gaps of 7,
        // 4 and 12 give 4. The span must also lie on both sides of zero.
        const float bound = best != nullptr ? best->gap : 10.0f;
        if (r.gap > 0.0f && r.gap < bound && r.spanLow < 0.0f && r.spanHigh > 0.0f) best = &r;
    }
    return best;
}

float AIBackBumpingMistake::BumpTest(const IVehicleAI* other, float x) const {
    if (x < 0.0f || x > 10.0f) return 0.0f;
    Pose own, p;
    if (!OwnPose(*mDriver, own) || !PoseOf(other, p)) return 0.0f;
    // The sideways tolerance grows with distance: 1 at no gap, 1.5 at 5 and 2 at 10.
    return std::fabs(Vector3Dot(Sub(p.position, own.position), own.side)) < x / 10.0f + 1.0f ? 1.0f : 0.0f;
}

float AIBackBumpingMistake::Score(float) {
    const AIRacerRelation* candidate = Candidate();
    if (IsCurrent()) {
        Pose own, p;
        float r = 0.0f;
        if (OwnPose(*mDriver, own) && PoseOf(target, p))
            r = BumpTest(target, Vector3Dot(Sub(p.position, own.position), own.forward));
        if (candidate != nullptr && candidate->other.vehicle != target &&
            BumpTest(candidate->other.vehicle, candidate->gap) > r)
            return 0.0f;
        return r;
    }
    // After End has stamped the time, no new target is taken for 2 s.
    if (candidate == nullptr || Sim::GetTime() - lastEnd <= 2.0f) return 0.0f;
    target = candidate->other.vehicle;
    return BumpTest(target, candidate->gap);
}

void AIBackBumpingMistake::End() {
    lastEnd = Sim::GetTime();
}

void AIBackBumpingMistake::Update(float) {
    if (AIRacerRelation* r = mDriver->GetTrafficList()->Find(target)) {
        r->decision = AIRacerRelation::kFollow;
        r->weight = 1.0f - std::min(r->age / 0.05f, 1.0f);
        // Takes the road position from where the other car is, at this car's own path index, so
        // the driver lines up with it.
        mDriver->SetGainE(CorridorFractionAt(*mDriver, r->other.position, r->own.index, 0.5f));
    }
    // Raised even when the target has no relation in the traffic list; the scales are far milder
    // than those of late braking.
    mDriver->RaiseGainB(1.1f);
    mDriver->RaiseGainA(1.1f);
}

float AIBrakeTooMuchMistake::Chance() const {
    return TuningB(mDriver, AITacticTuning::kBrakeTooMuchChance);
}

float AIDragStagingMistake::Score(float) {
    const IVehicle* vehicle = mDriver->GetVehicle();
    // Scores for just as long as the car is staged.
    return vehicle != nullptr && vehicle->IsStaged() ? 1.0f : 0.0f;
}

void AIDragStagingMistake::Begin() {
    // Without tuning the bounds are the attributes' defaults: no change.
    const float lo = AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kDragStagingLow, 1.0f);
    const float hi = AITacticTuning::Read(mDriver->GetTuningA(), AITacticTuning::kDragStagingHigh, 1.0f);
    // Drawn once per Begin, not on each step. Bounds of 0.8 and 1.2 with a draw of 0.25 give 0.9.
    mDriver->SetStagingValue(lo + (hi - lo) * RandomFloat(1.0f));
}

void AIDragStagingMistake::End() {
    // Puts back 1, the same value Begin arrives at when both bounds are 1.
    mDriver->SetStagingValue(1.0f);
}
