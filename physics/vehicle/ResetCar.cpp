/*
 * Keeps a short history of good placements for one vehicle and uses it to put the car back on the
 * road. Step runs the cycle in a fixed order: it updates the stuck timer, tries a reset zone,
 * records the current placement if it qualifies, and only when nothing was recorded checks for an
 * automatic reset. Zone resets and history resets both end in Place, which moves the car, posts
 * the event, empties the history and starts the pass-through time. The cached sibling interfaces
 * may be null, so they are tested before use.
 */
#include "physics/vehicle/ResetCar.h"

#include "game/events/EventSys.h"
#include "game/events/Events.h"
#include "game/sim/SimClock.h"
#include "game/sim/Simable.h"
#include "physics/PhysicsServices.h"
#include "physics/damage/IAttachmentSystem.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/vehicle/RBVehicle.h"
#include "vehicle/behavior/IVehicle.h"
#include "vehicle/behavior/PhysicsObject.h"
#include "vehicle/chassis/IChassis.h"
#include "world/collision/WCollisionAssets.h"
#include "world/collision/WCollisionMgr.h"
#include "world/streaming/TrackPathManager.h"

#include <cmath>
#include <cstring>

namespace {

BehaviorFactory::Prototype gResetCarClass(UCrc32("ResetCar"), &ResetCar::Create);

template <class T> T* OwnerFind(const PhysicsObject* owner) {
    return owner != nullptr ? static_cast<const UCOM::Object*>(owner)->QueryInterface<T>() : nullptr;
}

float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

Behavior* ResetCar::Create(const BehaviorParams& params) {
    return params.owner != nullptr ? new ResetCar(params) : nullptr;
}

ResetCar::ResetCar(const BehaviorParams& params) : VehicleBehavior(params, 1), IResetable(params.owner) {
    mTask = AddTask(4, 1.0f, 0.0f, Sim::TASK_MODE_ELAPSED);
    mCollisionBody = OwnerFind<ICollisionBody>(GetOwnerObject());
    mChassis = OwnerFind<IChassis>(GetOwnerObject());
    mRBVehicle = OwnerFind<IRBVehicle>(GetOwnerObject());
}

ResetCar::~ResetCar() {
    if (mTask != nullptr) RemoveTask(mTask);
    // Key 0 makes the body tangible again, so a pass-through started here does not outlast this
    // behaviour.
    if (mRBVehicle != nullptr) mRBVehicle->DisableCollisions(0, 0.0f);
}

void ResetCar::Reset() {
    if (mRBVehicle != nullptr) mRBVehicle->DisableCollisions(0, 0.0f);
    ClearResetPoints();
    mStuckTime = 0.0f;
}

void ResetCar::OnBehaviorChange(const UCrc32& mechanic) {
    // The chassis and body pointers belong to sibling behaviours, so they are looked up again when
    // the matching mechanic changes; otherwise later steps would keep using the earlier sibling.
    if (mechanic == BEHAVIOR_MECHANIC_SUSPENSION) mChassis = OwnerFind<IChassis>(GetOwnerObject());
    if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) {
        mCollisionBody = OwnerFind<ICollisionBody>(GetOwnerObject());
        mRBVehicle = OwnerFind<IRBVehicle>(GetOwnerObject());
    }
}

void ResetCar::OnTask(Sim::HSIMTASK task, float dt) {
    if (task != mTask) return VehicleBehavior::OnTask(task, dt);
    if (!IsPaused()) Step(dt);
}

bool ResetCar::SetResetPoint(const Vector3& position, const Vector3& direction) {
    ClearResetPoints();
    // Flags 0 means the point is used exactly as given, without snapping to the road. It stays the
    // oldest entry until the fourth later recording overwrites its slot.
    Push(Entry{position, 0, direction, Sim::GetTime()});
    return true;
}

void ResetCar::ClearResetPoints() {
    mCount = 0;
    mNewest = -1;
}

void ResetCar::Push(const Entry& entry) {
    // mNewest is -1 when empty, so the first entry lands in slot 0. After five pushes the newest
    // is slot 0 again and the oldest is slot 1.
    mNewest = (mNewest + 1) % kRingSize;
    mRing[mNewest] = entry;
    if (mCount < kRingSize) ++mCount;
}

bool ResetCar::AllWheelsDown() const {
    return mChassis != nullptr && mChassis->GetNumWheelsOnGround() == mChassis->GetNumWheels();
}

void ResetCar::Step(float dt) {
    ISimable* simable = GetOwnerSimable();
    const IRigidBody* body = OwnerFind<IRigidBody>(GetOwnerObject());
    if (simable == nullptr) return;
    // Stuck: tipped over with a wheel off the ground, while the automatic
    // reset is on.
    bool stuck = false;
    if (Physics::ReadDataInt(kAutomaticResetItem) != 0 && mChassis != nullptr && !AllWheelsDown() &&
        mCollisionBody != nullptr && mCollisionBody->IsModeling() && body != nullptr) {
        const Vector3 u = body->GetUpVector();
        const Vector3& n = mCollisionBody->GetGround().normal;
        // For unit vectors 0.5 is a 60 degree tilt. Testing against the ground normal as well as
        // the vertical keeps a car that merely follows a steep slope from counting as tipped over.
        stuck = Dot(u, n) < 0.5f && u.y < 0.5f;
    }
    // A single step that is not stuck drops the time to zero, so only an unbroken spell can reach
    // kStuckTime.
    mStuckTime = stuck ? mStuckTime + dt : 0.0f;

    // After a zone reset the transform has just changed and the ring is empty, so the step ends
    // here.
    if (ResetToZone(kResetToPointZone)) return;

    Matrix4 transform;
    simable->GetTransform(transform);
    const Vector3 position{transform.m[3][0], transform.m[3][1], transform.m[3][2]};
    bool far = mCount == 0;
    if (!far) {
        const Vector3& last = mRing[mNewest].position;
        const Vector3 d{position.x - last.x, position.y - last.y, position.z - last.z};
        // Squared distances are compared, which saves a root: 1.5 m from the newest entry gives
        // 2.25, below 4, and nothing is recorded.
        far = Dot(d, d) >= kMinSpacing * kMinSpacing;
    }
    // With 0 wheels SurfaceCheck fails as soon as the ground triangle is the empty surface,
    // whatever the wheels touch. Flag 1 marks the entry for snapping when it is used.
    if (far && SurfaceCheck(0) && AllWheelsDown() && Finite(position)) {
        Push(Entry{position, 1, Vector3{transform.m[2][0], transform.m[2][1], transform.m[2][2]},
                   Sim::GetTime()});
        return;
    }
    if (AutomaticResetDue()) ResetVehicle(false);
}

// Fails when the car's ground is the empty surface and at least `wheels`
// wheels stand on it too.
bool ResetCar::SurfaceCheck(int wheels) const {
    if (mChassis == nullptr) return true;
    const ISimable* simable = GetOwnerSimable();
    const Attrib::Collection* none = NoSurfaceInstance().GetCollection();
    if (simable == nullptr || none == nullptr || simable->GetGroundTriangle().surface != none) return true;
    int onNone = 0;
    for (int i = 0; i < mChassis->GetNumWheels(); ++i)
        if (mChassis->GetWheelSurface(i).GetCollection() == none) ++onNone;
    // With wheels = 2, one wheel on the empty surface still passes and two fail.
    return onNone < wheels;
}

bool ResetCar::AutomaticResetDue() const {
    if (Physics::CarReplayService::Get().IsReplaying() || mCount == 0) return false;
    const ISimable* simable = GetOwnerSimable();
    if (simable != nullptr && Physics::ResetWorldService::Get().HasRacerFinished(*simable)) return false;
    const IVehicle* vehicle = GetVehicle();
    // Driver class 0 over the empty surface is reset without waiting and whatever the data item
    // says; the stuck reset needs both the item and the elapsed time.
    if (vehicle != nullptr && vehicle->GetDriverClass() == 0 && !SurfaceCheck(2)) return true;
    return Physics::ReadDataInt(kAutomaticResetItem) != 0 && mStuckTime > kStuckTime;
}

bool ResetCar::ResetToZone(int type) {
    const ISimable* simable = GetOwnerSimable();
    if (simable == nullptr) return false;
    const Vector3& p = simable->GetPosition();
    const bVector3 render = SimToRenderAxes(p);
    const TrackPathZone* zone = TrackPathManager::Get().FindZone(&render, type, nullptr);
    if (zone == nullptr) return false;
    float v[4];
    std::memcpy(v, zone->users4, sizeof v);
    // The zone stores position and direction as pairs in render axes. Values 10, 20, 0, 1 become
    // position (-20, 0, 10) and direction (-1, 0, 0).
    const Vector3 position{-v[1], 0.0f, v[0]};
    const Vector3 direction{-v[3], 0.0f, v[2]};
    // Written as a negated comparison so that a NaN direction is rejected along with one of nearly
    // zero length.
    if (!(Dot(direction, direction) > 0.000001f * 0.000001f) || !Finite(position)) return false;
    return Place(position, direction, type == kGuidedResetZone);
}

void ResetCar::SnapToRoad(Entry& entry) const {
    Vector3 point, direction;
    if (!Physics::ResetWorldService::Get().FindRoadPoint(entry.position, entry.direction, point, direction))
        return;
    const float length = std::sqrt(Dot(direction, direction));
    // On any unusable result the entry keeps its recorded position and direction.
    if (!Finite(point) || !(length > 0.0f) || !std::isfinite(length)) return;
    entry.position = point;
    entry.direction = Vector3{direction.x / length, direction.y / length, direction.z / length};
}

bool ResetCar::ResetVehicle(bool manual) {
    if (manual && ResetToZone(kGuidedResetZone)) return true;
    if (ISimable* simable = GetOwnerSimable()) Physics::ResetWorldService::Get().OnCarReset(*simable);
    if (!HasResetPoint()) return false;
    // A manual request is refused while the pass-through of an earlier reset still runs.
    if (manual && mRBVehicle != nullptr && mRBVehicle->GetCollisionsOffKey() != 0) return false;
    // Takes the oldest entry: slot 0 until the ring is full, then the slot after the newest. It is
    // a copy because Place empties the ring.
    Entry entry = mRing[mCount < kRingSize ? 0 : (mNewest + 1) % kRingSize];
    if (entry.flags & 1u) SnapToRoad(entry);
    if (!Place(entry.position, entry.direction, manual)) return false;
    ClearResetPoints();
    // The placement just used goes back in as the only entry, so another reset has somewhere to go
    // before the car has recorded anything new.
    Push(entry);
    return true;
}

bool ResetCar::Place(const Vector3& position, const Vector3& direction, bool manual) {
    IVehicle* vehicle = GetVehicle();
    ISimable* simable = GetOwnerSimable();
    if (vehicle == nullptr || simable == nullptr) return false;
    // Read before the move, since the event carries both the old and the new position.
    const Vector3 old = simable->GetPosition();
    if (!vehicle->Place(position, direction, true)) return false;
    EventSys::Post<EVehicleReset>(EventSys::kSimulationQueue, simable->GetInstanceHandle(), old, position);
    ClearResetPoints();
    mStuckTime = 0.0f;
    if (mRBVehicle != nullptr)
        mRBVehicle->DisableCollisions(manual ? kManualPassThrough : kAutomaticPassThrough, kPassThroughTime);
    if (IAttachmentSystem* rig = OwnerFind<IAttachmentSystem>(GetOwnerObject())) rig->SnapToOwner();
    return true;
}
