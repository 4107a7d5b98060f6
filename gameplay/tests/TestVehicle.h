/*
 * The outer object holds the state, and its two faces read and write that one copy. Placing
 * through the vehicle face moves the position that both faces then report, so code that asks
 * either one sees the same spot. A test sets the loading flag and the unseen time before running
 * the code under test, and afterwards reads the placement, speed, activation and kill count.
 */
#pragma once
// A vehicle for character tests: one object carrying a simulated-object
// interface that only answers its handle, world id and position, and a
// vehicle interface at rest whose loading, unseen time and placement the
// test sets and reads.
#include "attrib/Instance.h"
#include "core/Matrix.h"
#include "game/sim/Simable.h"
#include "vehicle/behavior/tests/support/StubVehicle.h"
#include "world/collision/WCollisionMgr.h"

class TestSimable final : public ISimable {
public:
    explicit TestSimable(UCOM::Object* owner) : ISimable(owner) {}
    int GetSimableType() const override { return 0; }
    // Counts the calls and leaves the object alive, so a test can still read the car after a
    // despawn and can tell one kill from two.
    void Kill() override { ++kills; }
    bool Attach(UCOM::IUnknown*) override { return false; }
    bool Detach(UCOM::IUnknown*) override { return false; }
    const Sim::Attachments* GetAttachments() const override { return nullptr; }
    bool AttachEntity(Sim::IEntity*) override { return false; }
    void DetachEntity() override {}
    IPlayer* GetPlayer() const override { return nullptr; }
    bool IsPlayer() const override { return false; }
    bool IsOwnedByPlayer() const override { return false; }
    Sim::IEntity* GetEntity() const override { return nullptr; }
    void DebugRigidBody() override {}
    HSIMABLE GetOwnerHandle() const override { return nullptr; }
    ISimable* GetOwner() const override { return nullptr; }
    bool IsOwnedBy(const ISimable*) const override { return false; }
    void SetOwner(const ISimable*) override {}
    const Attrib::Instance& GetAttributes() const override { return attributes; }
    WCollisionTri& GetGroundTriangle() override { return ground; }
    const WCollisionTri& GetGroundTriangle() const override { return ground; }
    IRigidBody* GetRigidBody() override { return nullptr; }
    const IRigidBody* GetRigidBody() const override { return nullptr; }
    bool IsRigidBodySimple() const override { return false; }
    bool IsRigidBodyComplex() const override { return false; }
    const Vector3& GetPosition() const override { return position; }
    // The matrix is separate from position: placing the car moves position and leaves this one at
    // identity. A test that needs the two to agree sets both.
    void GetTransform(Matrix4& out) const override { out = transform; }
    void GetLinearVelocity(Vector3& out) const override { out = Vector3{}; }
    void GetAngularVelocity(Vector3& out) const override { out = Vector3{}; }
    uint32_t GetWorldID() const override { return MakeWorldID(0); }
    EventSequencer::IEngine* GetEventSequencer() override { return nullptr; }
    EventSequencer::IEngine* ProcessStimulus(uint32_t) override { return nullptr; }
    ICauseHolder* GetCauseHolder() override { return nullptr; }
    const ICauseHolder* GetCauseHolder() const override { return nullptr; }
    void SetCause(HCAUSE, float) override {}
    HCAUSE GetCause() const override { return nullptr; }
    float GetCauseTime() const override { return 0.0f; }

    int kills = 0;
    Vector3 position{};
    Matrix4 transform = Matrix4Identity();
    Attrib::Instance attributes;
    WCollisionTri ground{0.025f};
};

class TestVehicle final : public UCOM::Object {
public:
    class Vehicle final : public StubVehicle {
    public:
        explicit Vehicle(TestVehicle* owner) : StubVehicle(owner), mOwner(owner) {}
        ISimable* GetSimable() override { return &mOwner->simable; }
        const ISimable* GetSimable() const override { return &mOwner->simable; }
        const Vector3& GetPosition() const override { return mOwner->simable.position; }
        const Attrib::Instance& GetVehicleAttributes() const override { return mOwner->simable.attributes; }
        bool IsLoading() const override { return mOwner->loading; }
        float GetOffScreenTime() const override { return mOwner->unseen; }
        // Accepts whatever point it is given, so placement cannot fail here. The point is stored
        // twice: simable.position makes later position queries follow the car, while placedAt
        // keeps the last placed point even if a test moves the car afterwards.
        bool Place(const Vector3& p, const Vector3& f, bool) override {
            mOwner->placedAt = p;
            mOwner->placedFacing = f;
            mOwner->simable.position = p;
            return true;
        }
        void Activate() override { mOwner->active = true; }
        void SetSpeed(float s) override { mOwner->speed = s; }
        uint32_t GetCollectionKey() const override { return mOwner->key; }
        void SetDriverClass(DriverClass c) override { mOwner->driverClass = c; }

    private:
        // A raw pointer to the enclosing object, which must therefore stay at one address for as
        // long as its vehicle face is in use.
        TestVehicle* mOwner;
    };

    explicit TestVehicle(uint32_t collectionKey = 0) : key(collectionKey) {}

    TestSimable simable{this};
    Vehicle vehicle{this};
    uint32_t key;
    bool loading = false;
    float unseen = 0.0f;
    bool active = false;
    float speed = 0.0f;
    // Starts at -1, so a test can tell a class that was never set from class 0.
    int driverClass = -1;
    Vector3 placedAt{}, placedFacing{};
};
