#pragma once
// The physics object: the base of every simulated physical thing (vehicles,
// props, explosions). It answers to the rest of the system through ISimable,
// IBody and IAttachable, holds its behaviours (one per mechanic), is stepped
// once per simulation step on task list 4 (its own update, then its
// behaviours in priority order), keeps a body connection to the world's body
// service while it has a rigid body, and dies in two stages: Kill marks it
// dead and hands it to the deferred-deletion pass of the simulation, which
// deletes it later. A killed object finishes the step it is in, then neither
// steps nor loads behaviours.
#include "attrib/Instance.h"
#include "core/Hash.h"
#include "core/Matrix.h"
#include "core/UCOM.h"
#include "game/sim/Attachable.h"
#include "game/sim/GarbageNode.h"
#include "game/sim/SimObject.h"
#include "game/sim/Simable.h"
#include "vehicle/behavior/Behavior.h"
#include "world/collision/WCollisionMgr.h"

#include <cstddef>
#include <cstdint>

namespace Sim {
class Connection;
class IEntity;
} // namespace Sim

// The body of a simulated object as the world and the renderer read it.
class IBody : public UCOM::IUnknown {
public:
    static const char* IdName() { return "IBody"; }
    explicit IBody(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IBody>()) {}

    virtual void GetTransform(Matrix4& out) const = 0;
    virtual void GetLinearVelocity(Vector3& out) const = 0;
    virtual void GetAngularVelocity(Vector3& out) const = 0;
    // The rigid body's half extents, zero without one.
    virtual void GetDimension(Vector3& out) const = 0;
    virtual const Attrib::Instance& GetAttributes() const = 0;
    virtual uint32_t GetWorldID() const = 0;

protected:
    ~IBody() override = default;
};

class PhysicsObject : public Sim::Object,
                      public ISimable,
                      public IBody,
                      public IAttachable,
                      public Behavior::Container,
                      public UTL::GarbageNode<PhysicsObject, kMaxSimables> {
public:
    // The task list physics objects step on.
    static constexpr unsigned kTaskList = 4;

    // Binds the given instance's collection; no owner. `worldId` 0 gives the
    // handle with kSimableWorldIdBit.
    PhysicsObject(const Attrib::Instance& attributes, int simableType, uint32_t worldId,
                  unsigned extraInterfaces);
    // Binds the collection named by the keys of the two names.
    PhysicsObject(const char* className, const char* collectionName, int simableType, HSIMABLE ownerHandle,
                  uint32_t worldId);
    ~PhysicsObject() override;

    // ---- the object's own operations
    // Serves the body connection: the rigid body's transform and velocity.
    bool OnService(Sim::Connection* connection, Sim::Packet* packet) override;
    // Resets every behaviour, in priority order.
    virtual void Reset();
    // Rebinds the attributes when the instance has a collection.
    virtual void SetAttributes(const Attrib::Instance& attributes);
    // The subclass's own step, run before the behaviours'.
    virtual void OnTaskUpdate(float dt) = 0;
    // Caches the rigid body when RIGIDBODY changed (opening the body
    // connection at the first one), then tells every behaviour.
    virtual void OnBehaviorChange(const UCrc32& mechanic);
    // The step, on the object's own task only; nothing once dead.
    void OnTask(Sim::HSIMTASK task, float dt) override;

    // ---- behaviours
    // Loads the class `signature` for the mechanic: the loaded behaviour when
    // it is already of that class; otherwise the old one goes first. Null on
    // a dead object, for the null signature or an unregistered class.
    Behavior* LoadBehavior(const UCrc32& mechanic, const UCrc32& signature, const Sim::Param& params);
    void UnloadBehavior(const UCrc32& mechanic);
    // Unloads every behaviour, in mechanic key order.
    void UnloadAllBehaviors();
    // Pauses or resumes a behaviour; OnPause / OnUnPause only on a change.
    void PauseBehavior(const UCrc32& mechanic, bool pause);
    // Resets a behaviour; false when none is loaded for the mechanic.
    bool ResetBehavior(const UCrc32& mechanic);

    // Sends the world the body's transform once, without a connection (a
    // placed body); false when the world's body service refused it.
    bool SendBodyPacket() const;

    bool IsDead() const { return mDead != 0; }
    Sim::HSIMTASK GetTaskHandle() const { return mTaskHandle; }
    Sim::Connection* GetBodyConnection() const { return mBodyConnection; }

    // ---- ISimable
    int GetSimableType() const override { return mSimableType; }
    void Kill() override;
    bool Attach(UCOM::IUnknown* object) override;
    bool Detach(UCOM::IUnknown* object) override;
    const Sim::Attachments* GetAttachments() const override { return mAttachments; }
    bool AttachEntity(Sim::IEntity* entity) override;
    void DetachEntity() override;
    IPlayer* GetPlayer() const override { return mPlayer; }
    bool IsPlayer() const override { return mPlayer != nullptr; }
    bool IsOwnedByPlayer() const override;
    Sim::IEntity* GetEntity() const override { return mEntity; }
    void DebugRigidBody() override;
    HSIMABLE GetOwnerHandle() const override { return mOwnerHandle; }
    ISimable* GetOwner() const override { return FindInstance(mOwnerHandle); }
    bool IsOwnedBy(const ISimable* simable) const override;
    void SetOwner(const ISimable* simable) override;
    const Attrib::Instance& GetAttributes() const override { return mAttributes; }
    WCollisionTri& GetGroundTriangle() override { return mGroundTriangle; }
    const WCollisionTri& GetGroundTriangle() const override { return mGroundTriangle; }
    IRigidBody* GetRigidBody() override { return mRigidBody; }
    const IRigidBody* GetRigidBody() const override { return mRigidBody; }
    bool IsRigidBodySimple() const override;
    bool IsRigidBodyComplex() const override { return !IsRigidBodySimple(); }
    const Vector3& GetPosition() const override;
    void GetTransform(Matrix4& out) const override;
    void GetLinearVelocity(Vector3& out) const override;
    void GetAngularVelocity(Vector3& out) const override;
    uint32_t GetWorldID() const override { return mWorldId; }
    EventSequencer::IEngine* GetEventSequencer() override { return nullptr; }
    EventSequencer::IEngine* ProcessStimulus(uint32_t key) override;
    void SetCause(HCAUSE cause, float time) override;
    HCAUSE GetCause() const override;
    float GetCauseTime() const override;

    // ---- IBody
    void GetDimension(Vector3& out) const override;

    // ---- IAttachable
    bool IsAttached(const UCOM::IUnknown* object) const override;
    void OnAttached(IAttachable* other) override;
    void OnDetached(IAttachable* other) override;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

private:
    void Construct(uint32_t worldId);
    Sim::IEntity* EntityOf(const UCOM::IUnknown* object) const;

    uint8_t mDead = 0;
    WCollisionTri mGroundTriangle;
    int mSimableType;
    HSIMABLE mOwnerHandle = nullptr;
    Attrib::Instance mAttributes;
    IRigidBody* mRigidBody = nullptr;
    Sim::HSIMTASK mTaskHandle = nullptr;
    Sim::IEntity* mEntity = nullptr;
    IPlayer* mPlayer = nullptr;
    Sim::Connection* mBodyConnection = nullptr;
    uint32_t mWorldId = 0;
    Sim::Attachments* mAttachments = nullptr;
};
