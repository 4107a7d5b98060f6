/*
 * Gives trigger tests a car whose owner and body point at each other, both built on one UCOM
 * object. Code under test goes from the body to its owner to ask about the player, or from the
 * owner back to the body for position, transform and velocities. A test steers the outcome by
 * writing the public fields; many of the other interface methods are inert stubs.
 */
#pragma once
// A rigid body with a simulated owner for the trigger tests: the owner has a
// handle, answers whether a player owns it, and gives the body back as its
// rigid body.
#include "game/sim/Simable.h"
#include "physics/dynamics/tests/support/StubRigidBody.h"

namespace TriggerTest {

class Owner : public ISimable {
public:
    explicit Owner(UCOM::Object* object) : ISimable(object) {}
    int GetSimableType() const override { return 1; }
    void Kill() override {}
    bool Attach(UCOM::IUnknown*) override { return false; }
    bool Detach(UCOM::IUnknown*) override { return false; }
    const Sim::Attachments* GetAttachments() const override { return nullptr; }
    bool AttachEntity(Sim::IEntity*) override { return false; }
    void DetachEntity() override {}
    IPlayer* GetPlayer() const override { return nullptr; }
    // One flag answers both player questions, so the two can't differ in a test.
    bool IsPlayer() const override { return player; }
    bool IsOwnedByPlayer() const override { return player; }
    Sim::IEntity* GetEntity() const override { return nullptr; }
    void DebugRigidBody() override {}
    HSIMABLE GetOwnerHandle() const override { return nullptr; }
    ISimable* GetOwner() const override { return nullptr; }
    bool IsOwnedBy(const ISimable*) const override { return false; }
    void SetOwner(const ISimable*) override {}
    // `attributes` and `ground` are null until a test sets them, which it must do before running
    // code that asks for either.
    const Attrib::Instance& GetAttributes() const override { return *attributes; }
    WCollisionTri& GetGroundTriangle() override { return *ground; }
    const WCollisionTri& GetGroundTriangle() const override { return *ground; }
    IRigidBody* GetRigidBody() override { return body; }
    const IRigidBody* GetRigidBody() const override { return body; }
    bool IsRigidBodySimple() const override { return body != nullptr && body->IsSimple(); }
    bool IsRigidBodyComplex() const override { return body != nullptr && !body->IsSimple(); }
    // This and the transform and velocity getters need `body` set; the two kind queries above
    // accept a null body and answer false.
    const Vector3& GetPosition() const override { return body->GetPosition(); }
    void GetTransform(Matrix4& out) const override { out = body->GetMatrix4(); }
    void GetLinearVelocity(Vector3& out) const override { out = body->GetLinearVelocity(); }
    void GetAngularVelocity(Vector3& out) const override { out = body->GetAngularVelocity(); }
    uint32_t GetWorldID() const override { return MakeWorldID(0); }
    EventSequencer::IEngine* GetEventSequencer() override { return nullptr; }
    EventSequencer::IEngine* ProcessStimulus(uint32_t) override { return nullptr; }
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
    void SetCause(HCAUSE, float) override {}
    HCAUSE GetCause() const override { return nullptr; }
    float GetCauseTime() const override { return 0.0f; }

    bool player = false;
    IRigidBody* body = nullptr;
    const Attrib::Instance* attributes = nullptr;
    WCollisionTri* ground = nullptr;
};

class Body : public StubRigidBody {
public:
    explicit Body(UCOM::Object* object, Owner* owner) : StubRigidBody(object), mOwner(owner) {}
    ISimable* GetOwner() const override { return mOwner; }
    float GetRadius() const override { return radius; }
    uint32_t GetPresenceMask() const override { return presence; }
    bool IsActive() const override { return active; }

    float radius = 1.0f;
    uint32_t presence = 0x40;
    bool active = true;

private:
    Owner* mOwner;
};

// An object that owns a simulated owner and its body.
struct Car {
    // The owner is built before the body, so it learns of it only here.
    Car() { owner.body = &body; }
    // Declaration order matters: the object comes before the two that take its address, the owner
    // before the body. The pointers lead into this Car, so it must stay in place while in use.
    UCOM::Object object;
    Owner owner{&object};
    Body body{&object, &owner};
};

} // namespace TriggerTest
