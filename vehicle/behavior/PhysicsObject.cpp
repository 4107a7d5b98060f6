/*
 * Builds, steps and tears down a physics object and answers its queries about body, entity and
 * owner. Construction adds a task; each tick of it reaches OnTask, which runs the subclass update
 * and then the behaviours. Loading or unloading a behaviour ends in OnBehaviorChange, which
 * refreshes the cached rigid body that the position, transform and velocity getters read. Kill
 * sets the flag that OnTask and LoadBehavior check, and the destructor later releases what is
 * still held. Behaviour notices can load or unload behaviours again, so the loading code looks its
 * state up afresh after them.
 */
#include "vehicle/behavior/PhysicsObject.h"

#include "core/FastMem.h"
#include "game/events/Collision.h"
#include "game/events/EventSequencer.h"
#include "game/sim/Activity.h"
#include "game/sim/Connection.h"
#include "game/sim/Player.h"
#include "game/sim/SimClock.h"
#include "physics/dynamics/RigidBody.h"
#include "world/WorldConnPackets.h"

#include <new>

namespace {

// Owner chains are followed at most this far: a chain that loops without
// coming back to its start ends here.
constexpr unsigned kMaxOwnerSteps = kMaxSimables;

// Needs static storage, because GetPosition returns a reference to it when there is no rigid body.
const Vector3 kZero{0.0f, 0.0f, 0.0f};

// The key of a simulated object in the collision listener registry is its
// handle; the objects given to the registry are ISimables.
uint32_t SimableKey(const void* object) {
    // The cast from void* adjusts nothing, so the registry must hold the ISimable pointer itself;
    // with several bases, a pointer to the whole object may have another address.
    return object != nullptr
               ? ISimable::HandleValue(static_cast<const ISimable*>(object)->GetInstanceHandle())
               : 0u;
}

// Its constructor runs during static initialization and installs the resolver.
struct InstallCollisionKeys {
    InstallCollisionKeys() { Sim::Collision::SetObjectKeyResolver(&SimableKey); }
} gInstallCollisionKeys;

} // namespace

void* PhysicsObject::operator new(size_t size) {
    return FastMemAlloc(size, "PhysicsObject");
}

// The virtual destructor makes size that of the most derived class, matching what operator new was
// asked for.
void PhysicsObject::operator delete(void* block, size_t size) {
    FastMemFree(block, size, "PhysicsObject");
}

// The three counted interfaces are ISimable, IBody and IAttachable; a subclass that adds its own
// passes their number in extraInterfaces.
PhysicsObject::PhysicsObject(const Attrib::Instance& attributes, int simableType, uint32_t worldId,
                             unsigned extraInterfaces)
    : Sim::Object(3 + extraInterfaces), ISimable(this), IBody(this), IAttachable(this),
      mGroundTriangle(0.025f), mSimableType(simableType), mAttributes(attributes.GetCollection()) {
    Construct(worldId);
}

// The fixed 13 equals the other constructor's count with extraInterfaces at 10, since 3 + 10 = 13.
PhysicsObject::PhysicsObject(const char* className, const char* collectionName, int simableType,
                             HSIMABLE ownerHandle, uint32_t worldId)
    : Sim::Object(13), ISimable(this), IBody(this), IAttachable(this), mGroundTriangle(0.025f),
      mSimableType(simableType), mOwnerHandle(ownerHandle),
      mAttributes(Attrib::StringToKey(className), Attrib::StringToKey(collectionName)) {
    Construct(worldId);
}

void PhysicsObject::Construct(uint32_t worldId) {
    void* block = FastMemAlloc(sizeof(Sim::Attachments), "Sim::Attachments");
    // Placement new into a FastMem block, so the destructor has to call ~Attachments by hand and
    // free the block with the same size.
    mAttachments = new (block) Sim::Attachments(static_cast<IAttachable*>(this));
    mWorldId = MakeWorldID(worldId);
    mTaskHandle = AddTask(kTaskList, 1.0f, 0.0f, Sim::TASK_MODE_RATE);
}

PhysicsObject::~PhysicsObject() {
    // Goes first, while attachments, connection and attributes still exist for the notices it
    // sends. In a destructor those notices run this class's OnBehaviorChange, not a subclass's
    // override.
    UnloadAllBehaviors();
    if (mTaskHandle != nullptr) RemoveTask(mTaskHandle);
    mTaskHandle = nullptr;
    // Must precede the freeing of mAttachments, because Detach does nothing without it.
    DetachEntity();
    if (mAttachments != nullptr) {
        mAttachments->~Attachments();
        FastMemFree(mAttachments, sizeof(Sim::Attachments), "Sim::Attachments");
        mAttachments = nullptr;
    }
    // Already null if Kill closed it; an object deleted without Kill closes it here.
    if (mBodyConnection != nullptr) CloseConnection(mBodyConnection);
    mBodyConnection = nullptr;
    // The same handle value that SimableKey yields for this object.
    Sim::Collision::RemoveListenersForKey(HandleValue(GetInstanceHandle()));
    ClearOrder();
    mAttributes.ChangeCollection(nullptr);
    DeleteAll(); // behaviours loaded while the others were unloaded
    mRigidBody = nullptr;
}

// ---- the object's own operations -------------------------------------------------------

bool PhysicsObject::OnService(Sim::Connection* connection, Sim::Packet* packet) {
    if (connection == nullptr || connection != mBodyConnection || packet == nullptr) return false;
    // The name is checked before the downcast, which itself verifies nothing.
    if (!(packet->PacketName() == UCrc32("Pkt_Body_Service"))) return false;
    auto* service = static_cast<WorldConn::Pkt_Body_Service*>(packet);
    GetTransform(service->mMatrix);
    GetLinearVelocity(service->mVelocity);
    return true;
}

void PhysicsObject::Reset() {
    Walk([](Behavior* b) { b->Reset(); });
}

void PhysicsObject::SetAttributes(const Attrib::Instance& attributes) {
    // An instance without a collection leaves the present binding in place.
    if (attributes.GetCollection() != nullptr) mAttributes.ChangeCollection(attributes.GetCollection());
}

void PhysicsObject::OnBehaviorChange(const UCrc32& mechanic) {
    if (mechanic == BEHAVIOR_MECHANIC_RIGIDBODY) {
        // Asked again on both load and unload, so the cache follows the body now present. It must
        // be set before GetTransform below, which would otherwise give the identity.
        mRigidBody = static_cast<const UCOM::Object*>(this)->QueryInterface<IRigidBody>();
        // Replacing one rigid body by another keeps the connection that is already open.
        if (mRigidBody != nullptr && mBodyConnection == nullptr) {
            Matrix4 transform;
            GetTransform(transform);
            const WorldConn::Pkt_Body_Open open(transform, mWorldId);
            mBodyConnection = OpenConnection(open.ConnectionClass().GetValue(), open);
        }
    }
    // Comes last so that behaviours reading the object's rigid body in their notice see the
    // refreshed one.
    Walk([&mechanic](Behavior* b) { b->OnBehaviorChange(mechanic); });
}

bool PhysicsObject::SendBodyPacket() const {
    Matrix4 transform;
    GetTransform(transform);
    const WorldConn::Pkt_Body_Send packet(transform, mWorldId);
    return Sim::SendPacket(WorldConn::kWorldService, packet);
}

void PhysicsObject::OnTask(Sim::HSIMTASK task, float dt) {
    // A killed object keeps its task until the destructor removes it, so ticks can still arrive
    // here.
    if (task != mTaskHandle || mDead != 0) return;
    OnTaskUpdate(dt);
    Simulate(dt);
}

// ---- behaviours ------------------------------------------------------------------------

Behavior* PhysicsObject::LoadBehavior(const UCrc32& mechanic, const UCrc32& signature,
                                      const Sim::Param& params) {
    if (mDead != 0) return nullptr;
    // With the same class already loaded, params are ignored and the behaviour is not rebuilt.
    if (Behavior* loaded = FindBehavior(mechanic); loaded != nullptr && loaded->GetSignature() == signature)
        return loaded;
    // The old behaviour goes before the new one is made. If creation then fails, the mechanic
    // stays empty; a null signature therefore amounts to an unload.
    UnloadBehavior(mechanic);
    if (signature.IsNull()) return nullptr;
    // Holds pointers to the caller's arguments, valid only during this call; a behaviour must copy
    // what it wants to keep.
    const BehaviorParams record{&params, this, &signature, &mechanic};
    Behavior* behavior = CreateBehavior(signature, record);
    if (behavior == nullptr) return nullptr;
    if (Behavior* other = FindBehavior(mechanic)) {
        // The notices of the unload loaded the mechanic again: that one stays.
        delete behavior;
        return other;
    }
    // Filed before the notice, so the new behaviour can be found while the others are told of it.
    File(behavior);
    OnBehaviorChange(mechanic);
    return behavior;
}

void PhysicsObject::UnloadBehavior(const UCrc32& mechanic) {
    // Taken out before deletion, so the notice that follows is sent when the old behaviour is
    // gone.
    Behavior* behavior = Withdraw(mechanic);
    if (behavior == nullptr) return;
    delete behavior;
    OnBehaviorChange(mechanic);
}

void PhysicsObject::UnloadAllBehaviors() {
    UCrc32 mechanic;
    bool first = true;
    // Continues from the last key instead of holding an iterator, because a notice may change the
    // set. A behaviour loaded under a key already passed is left behind; the destructor catches it
    // with DeleteAll.
    while (NextMechanic(mechanic, first, mechanic)) {
        first = false;
        delete Withdraw(mechanic);
        OnBehaviorChange(mechanic);
    }
}

void PhysicsObject::PauseBehavior(const UCrc32& mechanic, bool pause) {
    Behavior* behavior = FindBehavior(mechanic);
    // The calls below use the pointer unchecked, so a false result has to cover a missing
    // behaviour as well as an unchanged flag.
    if (!SetPausedFlag(behavior, pause)) return;
    if (pause)
        behavior->OnPause();
    else
        behavior->OnUnPause();
}

bool PhysicsObject::ResetBehavior(const UCrc32& mechanic) {
    Behavior* behavior = FindBehavior(mechanic);
    if (behavior == nullptr) return false;
    behavior->Reset();
    return true;
}

// ---- ISimable --------------------------------------------------------------------------

void PhysicsObject::Kill() {
    if (mDead != 0) return;
    // Set before the release, so a repeated Kill returns at once. Behaviours stay loaded until the
    // destructor.
    mDead = 1;
    ReleaseGC();
    if (mBodyConnection != nullptr) CloseConnection(mBodyConnection);
    mBodyConnection = nullptr;
}

Sim::IEntity* PhysicsObject::EntityOf(const UCOM::IUnknown* object) const {
    if (object == nullptr || object->UCOM::IUnknown::GetOwner() == nullptr) return nullptr;
    // The qualified call reaches the UCOM object; ISimable has a GetOwner of its own that returns
    // the owning simable.
    return object->UCOM::IUnknown::GetOwner()->QueryInterface<Sim::IEntity>();
}

bool PhysicsObject::Attach(UCOM::IUnknown* object) {
    if (mAttachments == nullptr || object == nullptr) return false;
    Sim::IEntity* entity = EntityOf(object);
    if (entity != nullptr && entity == mEntity) return false;
    // One entity at a time: the old one leaves before the new one is tried, and is not restored if
    // that attach fails.
    if (entity != nullptr && mEntity != nullptr) DetachEntity();
    const bool attached = mAttachments->Attach(object);
    // Also records the entity when Attach returned false because the object was attached already.
    if (entity != nullptr && (attached || mAttachments->IsAttached(object))) {
        mEntity = entity;
        // Null when the entity's object has no IPlayer, which makes IsPlayer false.
        mPlayer = entity->UCOM::IUnknown::GetOwner()->QueryInterface<IPlayer>();
    }
    return attached;
}

bool PhysicsObject::Detach(UCOM::IUnknown* object) {
    if (mAttachments == nullptr) return false;
    Sim::IEntity* entity = EntityOf(object);
    const bool detached = mAttachments->Detach(object);
    // The entity is forgotten even if the attachments reported nothing detached.
    if (entity != nullptr && entity == mEntity) {
        mEntity = nullptr;
        mPlayer = nullptr;
    }
    return detached;
}

bool PhysicsObject::AttachEntity(Sim::IEntity* entity) {
    if (entity == nullptr) {
        DetachEntity();
        // False here means that no entity was attached, even though the detach was carried out.
        return false;
    }
    return Attach(entity);
}

void PhysicsObject::DetachEntity() {
    if (mEntity != nullptr) Detach(mEntity);
    // Repeats the clearing for the case where Detach returned early for lack of attachments.
    mEntity = nullptr;
    mPlayer = nullptr;
}

// Climbs from the direct owner, so a player's own object without an owner gives false. For a prop
// owned by a car that a player-owned trailer tows by ownership, each owner is tested in turn until
// IsPlayer holds.
bool PhysicsObject::IsOwnedByPlayer() const {
    const ISimable* self = this;
    HSIMABLE handle = mOwnerHandle;
    for (unsigned step = 0; step < kMaxOwnerSteps && handle != nullptr; ++step) {
        const ISimable* owner = FindInstance(handle);
        if (owner == nullptr) return false;
        if (owner->IsPlayer()) return true;
        const HSIMABLE next = owner->GetOwnerHandle();
        // Ends at a root, at an object that owns itself, or when the chain is back at this object.
        if (next == nullptr || next == owner->GetInstanceHandle() || owner == self) return false;
        handle = next;
    }
    return false;
}

bool PhysicsObject::IsOwnedBy(const ISimable* simable) const {
    if (simable == nullptr) return false;
    const HSIMABLE wanted = simable->GetInstanceHandle();
    const ISimable* self = this;
    HSIMABLE handle = mOwnerHandle;
    for (unsigned step = 0; step < kMaxOwnerSteps && handle != nullptr; ++step) {
        // Compared before the lookup, so a direct owner matches by handle alone. If A is owned by
        // B and B by C, A.IsOwnedBy(C) matches at step 1.
        if (handle == wanted) return true;
        const ISimable* owner = FindInstance(handle);
        if (owner == nullptr) return false;
        const HSIMABLE next = owner->GetOwnerHandle();
        if (next == nullptr || next == owner->GetInstanceHandle() || owner == self) return false;
        handle = next;
    }
    return false;
}

void PhysicsObject::SetOwner(const ISimable* simable) {
    // Kept as a handle, not a pointer, and looked up at each use.
    mOwnerHandle = simable != nullptr ? simable->GetInstanceHandle() : nullptr;
}

void PhysicsObject::DebugRigidBody() {
    if (mRigidBody != nullptr) mRigidBody->Debug();
}

bool PhysicsObject::IsRigidBodySimple() const {
    // False without a body, so IsRigidBodyComplex is then true.
    return mRigidBody != nullptr && mRigidBody->IsSimple();
}

const Vector3& PhysicsObject::GetPosition() const {
    return mRigidBody != nullptr ? mRigidBody->GetPosition() : kZero;
}

void PhysicsObject::GetTransform(Matrix4& out) const {
    if (mRigidBody == nullptr) {
        out = Matrix4Identity();
        return;
    }
    out = mRigidBody->GetMatrix4();
    const Vector3& p = mRigidBody->GetPosition();
    // The position goes in the fourth row: (1, 2, 3) gives the row 1, 2, 3, 1.
    out.m[3][0] = p.x;
    out.m[3][1] = p.y;
    out.m[3][2] = p.z;
    out.m[3][3] = 1.0f;
}

void PhysicsObject::GetLinearVelocity(Vector3& out) const {
    out = mRigidBody != nullptr ? mRigidBody->GetLinearVelocity() : kZero;
}

void PhysicsObject::GetAngularVelocity(Vector3& out) const {
    out = mRigidBody != nullptr ? mRigidBody->GetAngularVelocity() : kZero;
}

EventSequencer::IEngine* PhysicsObject::ProcessStimulus(uint32_t key) {
    // Null in this class, so a stimulus has no effect unless a subclass supplies an engine.
    EventSequencer::IEngine* engine = GetEventSequencer();
    if (engine != nullptr) engine->ProcessStimulus(key, Sim::GetTime(), nullptr, 2);
    return engine;
}

void PhysicsObject::SetCause(HCAUSE cause, float time) {
    // Without a cause holder the cause is dropped, and the getters below give null and 0.
    if (ICauseHolder* holder = GetCauseHolder()) holder->SetCause(cause, time);
}

HCAUSE PhysicsObject::GetCause() const {
    const ICauseHolder* holder = GetCauseHolder();
    return holder != nullptr ? holder->GetCause() : nullptr;
}

float PhysicsObject::GetCauseTime() const {
    const ICauseHolder* holder = GetCauseHolder();
    return holder != nullptr ? holder->GetCauseTime() : 0.0f;
}

// ---- IBody -----------------------------------------------------------------------------

void PhysicsObject::GetDimension(Vector3& out) const {
    out = mRigidBody != nullptr ? mRigidBody->GetDimension() : kZero;
}

// ---- IAttachable -----------------------------------------------------------------------

bool PhysicsObject::IsAttached(const UCOM::IUnknown* object) const {
    return Sim::Attachments::IsAttached(mAttachments, object);
}

void PhysicsObject::OnAttached(IAttachable* other) {
    Walk([other](Behavior* b) { b->OnOwnerAttached(other); });
}

void PhysicsObject::OnDetached(IAttachable* other) {
    Walk([other](Behavior* b) { b->OnOwnerDetached(other); });
}
