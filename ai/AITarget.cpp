/*
 * Keeps aim points current relative to their owners. Construction links a target into one
 * intrusive list and destruction unlinks it. The setters clear the old state, store the new one
 * and run Update, which derives distance and unit direction. After InstallAITargets, the
 * simulation hook and the vehicle service reach the static passes over that list.
 */
#include "ai/AITarget.h"

#include "core/FastMem.h"
#include "game/sim/SimSystem.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/assembly/VehicleServices.h"

#include <cmath>

namespace {

AITarget* gFirst = nullptr;
AITarget* gLast = nullptr;

// True while the simable is one of the live simulated objects.
bool IsLive(const ISimable* simable) {
    return simable != nullptr && ISimable::FindInstance(simable->GetInstanceHandle()) == simable;
}

} // namespace

void* AITarget::operator new(size_t size) {
    return FastMemAlloc(size, "AITarget");
}

void AITarget::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "AITarget");
}

AITarget::AITarget(ISimable* owner) : mOwner(owner) {
    // Appending at the tail makes list order creation order.
    mPrev = gLast;
    (gLast != nullptr ? gLast->mNext : gFirst) = this;
    gLast = this;
}

// A missing neighbour means this target is an end of the list, so gFirst or gLast is changed
// instead; removing the sole target leaves both null.
AITarget::~AITarget() {
    (mPrev != nullptr ? mPrev->mNext : gFirst) = mNext;
    (mNext != nullptr ? mNext->mPrev : gLast) = mPrev;
}

AITarget* AITarget::First() {
    return gFirst;
}

void AITarget::Clear() {
    mSet = false;
    mTag = 0;
    mTargetSimable = nullptr;
    mPoint = mDirection = mToTarget = Vector3{};
    mDistance = 0.0f;
}

void AITarget::SetTargetSimable(ISimable* simable) {
    if (simable == mTargetSimable) return;
    Clear();
    if (!IsLive(simable)) return;
    mTargetSimable = simable;
    mSet = true;
    Update();
}

void AITarget::SetTargetPoint(const Vector3& point) {
    Clear();
    mPoint = point;
    mSet = true;
    Update();
}

void AITarget::SetTargetPointDir(const Vector3& point, const Vector3& direction, int32_t tag) {
    Clear();
    mPoint = point;
    mDirection = direction;
    mTag = tag;
    mSet = true;
    Update();
}

void AITarget::Update() {
    if (!mSet) return;
    if (mTargetSimable != nullptr) {
        mPoint = mTargetSimable->GetPosition();
        // Without a rigid body the direction keeps its earlier value.
        if (const IRigidBody* body = mTargetSimable->GetRigidBody()) mDirection = body->GetForwardVector();
    }
    // With no owner, distance and direction to the target stay at the zeros Clear left.
    if (mOwner == nullptr) return;
    const Vector3& from = mOwner->GetPosition();
    const Vector3 d{mPoint.x - from.x, mPoint.y - from.y, mPoint.z - from.z};
    mDistance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // An owner exactly on the point gets a zero vector rather than a division by zero. An offset
    // of (3, 0, 4) gives distance 5 and direction (0.6, 0, 0.8).
    mToTarget = mDistance > 0.0f ? Vector3{d.x / mDistance, d.y / mDistance, d.z / mDistance} : Vector3{};
}

void AITarget::UpdateTargetsOf(const ISimable* simable) {
    for (AITarget* t = gFirst; t != nullptr; t = t->mNext)
        if (t->mTargetSimable == simable || t->mOwner == simable) t->Update();
}

void AITarget::UpdateAllTargets() {
    for (AITarget* t = gFirst; t != nullptr; t = t->mNext)
        t->Update();
}

namespace {

class TargetsOfVehicles final : public VehicleTargets {
public:
    void UpdateTargetsOf(ISimable& vehicle) override { AITarget::UpdateTargetsOf(&vehicle); }
};

void UpdateAllTargetsHook(float) {
    AITarget::UpdateAllTargets();
}

} // namespace

void InstallAITargets() {
    static TargetsOfVehicles targets;
    VehicleTargetsService::Install(&targets);
    Sim::SetHook(Sim::HOOK_TARGETS, &UpdateAllTargetsHook);
}
