/*
 * Runs the body of a tractor that owns a second vehicle as its trailer. Construction spawns the
 * trailer from a collection named in the tractor's attributes and tries to couple it. Coupling
 * joins the two bodies and starts a periodic task, and each run of that task copies the brakes
 * across and checks the limits that end the coupling. mTrailer, mCoupled and mTask are separate
 * states: a trailer can remain while uncoupled, and the task can run without a successful join.
 * mTrailer is a plain pointer, so the release and detach callbacks clear it when the trailer goes.
 */
#include "vehicle/assembly/Tractor.h"

#include "ai/IInput.h"
#include "core/FastMem.h"
#include "core/Hash.h"
#include "game/events/Events.h"
#include "physics/dynamics/Joint.h"
#include "vehicle/assembly/PVehicle.h"
#include "vehicle/assembly/VehicleManagement.h"
#include "vehicle/chassis/IChassis.h"
#include "vehicle/geometry/CollisionGeometry.h"
#include "vehicle/performance/VehicleAttributes.h"

#include <cstring>

namespace {

BehaviorFactory::Prototype gRBTractorClass(UCrc32("RBTractor"), &RBTractor::Create);

const uint32_t kFifthWheel = UCrc32("5THWHEEL").GetValue();

// Null passes through: no vehicle gives no object, and InputOf in turn gives no input, so callers
// need only test the final result.
UCOM::Object* ObjectOf(const IVehicle* vehicle) {
    return vehicle != nullptr ? vehicle->UCOM::IUnknown::GetOwner() : nullptr;
}

IInput* InputOf(const IVehicle* vehicle) {
    UCOM::Object* object = ObjectOf(vehicle);
    return object != nullptr ? object->QueryInterface<IInput>() : nullptr;
}

// The model key in the first field of a car's vehicle attributes.
uint32_t ModelKeyOf(const IVehicle* vehicle) {
    if (vehicle == nullptr) return 0;
    // LayoutWord leaves its output untouched when it fails, so the key stays 0 for attributes
    // without a usable layout.
    uint32_t key = 0;
    VehicleManagement::LayoutWord(vehicle->GetVehicleAttributes(), 0, key);
    return key;
}

// A missing chassis counts as no wheels down, which lets the uncoupling timer in UpdateCoupling
// run.
int WheelsDown(const IChassis* chassis) {
    return chassis != nullptr ? chassis->GetNumWheelsOnGround() : 0;
}

} // namespace

void* RBTractor::operator new(size_t size) {
    return FastMemAlloc(size, "RBTractor");
}

void RBTractor::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "RBTractor");
}

Behavior* RBTractor::Create(const BehaviorParams& params) {
    const RBComplexParams* record = RecordOf(params);
    return record != nullptr ? new RBTractor(params, *record) : nullptr;
}

RBTractor::RBTractor(const BehaviorParams& params, const RBComplexParams& record)
    : RBVehicle(params, record), IArticulatedVehicle(params.owner), IVehicleCache(params.owner) {
    if (UCOM::Object* owner = GetOwnerObject()) mInput = owner->QueryInterface<IInput>();
    // Spawning reads this body's position and forward vector, so it comes after the base has been
    // built.
    SpawnTrailer();
}

RBTractor::~RBTractor() {
    // The joints go while both bodies still exist, before the trailer is killed. Unlike
    // SetCoupled(false), this leaves the trailer's brakes alone and posts no detach events.
    if (mCoupled != 0) {
        Dynamics::Articulation::Joint::DetachAll(static_cast<Dynamics::IEntity*>(this));
        mCoupled = 0;
    }
    KillTrailer();
    // The task is removed here so that it cannot run on a destroyed body.
    if (mTask != nullptr) RemoveTask(mTask);
    mTask = nullptr;
}

void RBTractor::SpawnTrailer() {
    IVehicle* tractor = GetVehicle();
    if (tractor == nullptr) return;
    const void* named = tractor->GetVehicleAttributes().GetAttributePointer(kTrailerKey, 0);
    if (named == nullptr) return;
    uint32_t collection = 0;
    std::memcpy(&collection, named, sizeof collection);
    if (collection == 0) return;

    // The parameters hold pointers to these two locals, so both must stay in scope until
    // CreateInstance has returned.
    const Vector3 forward = GetForwardVector();
    const Vector3 position = GetPosition();
    VehicleParams params;
    params.driverClass = static_cast<DriverClass>(4);
    params.attributes = Attrib::Instance(Physics::kPVehicleClassKey, collection);
    params.forward = &forward;
    params.position = &position;
    ISimable* made = SimableFactory::CreateInstance(UCrc32("PVehicle"), params);
    if (made == nullptr) return;
    IVehicle* trailer = static_cast<const UCOM::IUnknown*>(made)->GetOwner() != nullptr
                            ? static_cast<const UCOM::IUnknown*>(made)->GetOwner()->QueryInterface<IVehicle>()
                            : nullptr;
    // A simable that offers no vehicle interface could not be tracked through mTrailer, so it is
    // killed at once.
    if (trailer == nullptr) {
        made->Kill();
        return;
    }
    // The pointer is set before SetCoupled, which does not join anything while mTrailer is null.
    mTrailer = trailer;
    if (ISimable* own = GetOwnerSimable()) own->Attach(made);
    SetCoupled(true);
}

void RBTractor::KillTrailer() {
    if (mTrailer == nullptr) return;
    if (ISimable* simable = mTrailer->GetSimable()) simable->Kill();
    mTrailer = nullptr;
}

// The downcast relies on the trailer's IBoundable being a RigidBody; a trailer without that
// interface gives null.
RigidBody* RBTractor::TrailerBody() const {
    UCOM::Object* object = ObjectOf(mTrailer);
    CollisionGeometry::IBoundable* bounds =
        object != nullptr ? object->QueryInterface<CollisionGeometry::IBoundable>() : nullptr;
    return static_cast<RigidBody*>(bounds);
}

// Both directions can be repeated. A second coupling adds neither a joint nor a task, and a second
// uncoupling posts no events.
void RBTractor::SetCoupled(bool on) {
    if (on) {
        RigidBody* trailerBody = TrailerBody();
        if (mTrailer != nullptr && mCoupled == 0 && trailerBody != nullptr &&
            CollisionGeometry::JoinAtMount(CollisionGeometry::Lookup(ModelKeyOf(GetVehicle())), this,
                                           CollisionGeometry::Lookup(ModelKeyOf(mTrailer)), trailerBody,
                                           kFifthWheel, &mOwnAnchor, &mTrailerAnchor)) {
            mCoupled = 1;
            PlaceTrailer();
        }
        // The task starts even when the join failed; UpdateCoupling then holds the trailer's
        // brakes at zero and stops there.
        if (mTask == nullptr) mTask = AddTask(kTaskList, kTaskRate);
        return;
    }
    if (mCoupled != 0 && mTrailer != nullptr) {
        // The last brake values copied by UpdateCoupling would otherwise stay on the trailer,
        // since the task that refreshes them is removed below.
        if (IInput* input = InputOf(mTrailer)) {
            input->SetBrake(0.0f);
            input->SetHandbrake(0.0f);
        }
        Dynamics::Articulation::Joint::DetachAll(static_cast<Dynamics::IEntity*>(this));
        mCoupled = 0;
        const ISimable* own = GetOwnerSimable();
        const ISimable* theirs = mTrailer->GetSimable();
        EJointDetached::Post(own != nullptr ? own->GetInstanceHandle() : HSIMABLE{});
        EJointDetached::Post(theirs != nullptr ? theirs->GetInstanceHandle() : HSIMABLE{});
    }
    if (mTask != nullptr) {
        RemoveTask(mTask);
        mTask = nullptr;
    }
}

// Puts the trailer where the two anchors meet, facing the same way as the tractor, and restarts
// the uncoupling timer. It fails without a coupled trailer.
bool RBTractor::PlaceTrailer() {
    if (mTrailer == nullptr || mCoupled == 0) return false;
    mUncoupleTimer = 0.0f;
    const Matrix4 m = GetMatrix4();
    // With both bodies turned alike, the offset between their origins is the difference of the
    // anchors in local axes. An own anchor of (0, 1, -2) and a trailer anchor of (0, 1, 4) give
    // (0, 0, -6), which is then rotated into the world and added to the tractor's position.
    const Vector3 d{mOwnAnchor.x - mTrailerAnchor.x, mOwnAnchor.y - mTrailerAnchor.y,
                    mOwnAnchor.z - mTrailerAnchor.z};
    Vector3 w;
    Vector3Rotate(d, m, w);
    const Vector3& p = GetPosition();
    return mTrailer->Place(Vector3{p.x + w.x, p.y + w.y, p.z + w.z}, GetForwardVector(), true);
}

void RBTractor::OnTask(Sim::HSIMTASK task, float dt) {
    if (task == mTask) {
        UpdateCoupling(dt);
        return;
    }
    RBVehicle::OnTask(task, dt);
}

void RBTractor::UpdateCoupling(float dt) {
    // An inactive trailer gets no brake update and its timer stands still.
    if (mTrailer == nullptr || !mTrailer->IsActive()) return;
    if (IInput* trailerInput = InputOf(mTrailer)) {
        const bool follow = mCoupled != 0 && mInput != nullptr;
        trailerInput->SetBrake(follow ? mInput->GetBrake() : 0.0f);
        trailerInput->SetHandbrake(follow ? mInput->GetHandbrake() : 0.0f);
    }
    if (mCoupled == 0) return;
    const RigidBody* trailer = TrailerBody();
    const Vector3 ownUp = GetUpVector();
    // Without a trailer body the tractor's own up vector stands in, so only the tractor's tilt can
    // exceed the limits.
    const Vector3 theirUp = trailer != nullptr ? trailer->GetUpVector() : ownUp;
    const UCOM::Object* trailerObject = ObjectOf(mTrailer);
    const IChassis* trailerChassis = trailerObject != nullptr ? trailerObject->QueryInterface<IChassis>() : nullptr;
    // Either vehicle with fewer than two wheels down runs the timer, and one step with both on
    // their wheels clears it, so separate short hops do not add up.
    if (WheelsOnGround() < 2 || WheelsDown(trailerChassis) < 2)
        mUncoupleTimer += dt;
    else
        mUncoupleTimer = 0.0f;
    // For unit vectors, 0.75 is a tilt of about 41 degrees and 0.8 an angle of about 37 degrees
    // between the two. Turning about the up axis changes neither value. SetCoupled(false) also
    // removes the task now running.
    if (ownUp.y < kMinUpright || theirUp.y < kMinUpright || Vector3Dot(ownUp, theirUp) < kMinUpAgreement ||
        mUncoupleTimer > kMaxAirborneSeconds)
        SetCoupled(false);
}

// The answer depends on the pointer alone, so an uncoupled trailer is kept as well.
bool RBTractor::CanRelease(const IVehicle& vehicle, const IVehicleCache*) const {
    return &vehicle != mTrailer;
}

void RBTractor::OnVehicleReleased(const IVehicle& vehicle) {
    if (&vehicle == mTrailer) mTrailer = nullptr;
}

void RBTractor::OnOwnerDetached(IAttachable* object) {
    if (mTrailer != nullptr && object != nullptr) {
        ISimable* simable = mTrailer->GetSimable();
        // The casts go through PhysicsObject to reach its IAttachable base, so that the addresses
        // compared belong to the same subobject.
        if (simable != nullptr && object == static_cast<IAttachable*>(static_cast<PhysicsObject*>(simable))) {
            simable->Kill();
            mTrailer = nullptr;
        }
    }
    RBVehicle::OnOwnerDetached(object);
}

void RBTractor::OnBehaviorChange(const UCrc32& mechanic) {
    RBVehicle::OnBehaviorChange(mechanic);
    // The cached input pointer is fetched again because the input behavior it came from may have
    // been replaced.
    if (mechanic == BEHAVIOR_MECHANIC_INPUT) {
        UCOM::Object* owner = GetOwnerObject();
        mInput = owner != nullptr ? owner->QueryInterface<IInput>() : nullptr;
    }
}

bool RBTractor::ShouldTestPair(const RigidBody& other) const {
    if (mCoupled != 0 && mTrailer != nullptr && other.GetOwner() == mTrailer->GetSimable()) return false;
    return RBVehicle::ShouldTestPair(other);
}

void RBTractor::PrepareBodyContact(const RigidBody& other, const Dynamics::Contact& contact,
                                   Dynamics::SolverBody& solver) {
    RBVehicle::PrepareBodyContact(other, contact, solver);
    GiveWayToImmobile(other, solver);
}

void RBTractor::ResetTo(const Matrix4& matrix, const Vector3& position) {
    // The tractor moves first, because PlaceTrailer works from its new matrix and position.
    RBVehicle::ResetTo(matrix, position);
    if (mTrailer != nullptr) {
        // Coupling anew places the trailer itself; one already coupled is
        // placed again behind the moved tractor.
        const bool wasCoupled = mCoupled != 0;
        SetCoupled(true);
        if (wasCoupled) PlaceTrailer();
    }
}

void RBTractor::DisableCollisions(uint32_t key, float seconds) {
    RBVehicle::DisableCollisions(key, seconds);
    if (mCoupled == 0) return;
    UCOM::Object* object = ObjectOf(mTrailer);
    if (IRBVehicle* trailer = object != nullptr ? object->QueryInterface<IRBVehicle>() : nullptr)
        trailer->DisableCollisions(key, seconds);
}
