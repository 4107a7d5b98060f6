/*
 * Implements the simable interface with fixed answers, so that a test can give the race and the
 * scripts a real handle without a simulation behind it. Most queries answer null, zero or false
 * and the setters do nothing. What a test can change is the public player flag, which IsPlayer
 * reports.
 */
#pragma once
// A simulated object for the script tests that only carries its handle.
#include "game/sim/Simable.h"

// Bases are constructed before members, so an owner held as a member of TestSimable would not be
// constructed yet when ISimable receives its address. Keeping it in a base that is listed first
// solves this.
struct TestOwned {
    UCOM::Object owner; // built before the interfaces that register with it
};

// A simulated object that only carries its handle.
class TestSimable final : private TestOwned, public ISimable {
public:
    TestSimable() : ISimable(&owner) {}
    ~TestSimable() override = default;
    int GetSimableType() const override { return 0; }
    void Kill() override {}
    // Attaching is refused, which fits GetAttachments having nothing to show.
    bool Attach(UCOM::IUnknown*) override { return false; }
    bool Detach(UCOM::IUnknown*) override { return false; }
    const Sim::Attachments* GetAttachments() const override { return nullptr; }
    bool AttachEntity(Sim::IEntity*) override { return false; }
    void DetachEntity() override {}
    IPlayer* GetPlayer() const override { return nullptr; }
    bool IsPlayer() const override { return player; }
    bool IsOwnedByPlayer() const override { return false; }
    Sim::IEntity* GetEntity() const override { return nullptr; }
    void DebugRigidBody() override {}
    HSIMABLE GetOwnerHandle() const override { return nullptr; }
    ISimable* GetOwner() const override { return nullptr; }
    bool IsOwnedBy(const ISimable*) const override { return false; }
    void SetOwner(const ISimable*) override {}
    const Attrib::Instance& GetAttributes() const override {
        return *static_cast<const Attrib::Instance*>(nullptr);
    }
    WCollisionTri& GetGroundTriangle() override { return *static_cast<WCollisionTri*>(nullptr); }
    const WCollisionTri& GetGroundTriangle() const override {
        return *static_cast<const WCollisionTri*>(nullptr);
    }
    IRigidBody* GetRigidBody() override { return nullptr; }
    const IRigidBody* GetRigidBody() const override { return nullptr; }
    bool IsRigidBodySimple() const override { return false; }
    bool IsRigidBodyComplex() const override { return false; }
    // The position is never written after its initialisation, so each simable stands at the
    // origin.
    const Vector3& GetPosition() const override { return mPosition; }
    // The caller's matrix is left untouched, as are the vectors of the two velocity getters below,
    // so a caller keeps whatever it passed in.
    void GetTransform(Matrix4&) const override {}
    void GetLinearVelocity(Vector3&) const override {}
    void GetAngularVelocity(Vector3&) const override {}
    uint32_t GetWorldID() const override { return 0; }
    EventSequencer::IEngine* GetEventSequencer() override { return nullptr; }
    EventSequencer::IEngine* ProcessStimulus(uint32_t) override { return nullptr; }
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
    void SetCause(HCAUSE, float) override {}
    HCAUSE GetCause() const override { return nullptr; }
    float GetCauseTime() const override { return 0.0f; }
    bool player = false;

private:
    Vector3 mPosition{};
};
