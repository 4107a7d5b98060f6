#pragma once
// The simple rigid body: a point with a radius that drifts, spins and is
// damped but takes no collision response; it only finds which bodies it
// overlaps. It answers IRigidBody like a complex body (IsSimple tells them
// apart) and ISimpleBody for its overlap results. Every simple body is
// advanced and tested once per step by DoPass, right before the collision
// pass of the complex bodies.
//
// Overlap rows: 256 bits per simple body, rebuilt each step. In the row of a
// simple body, a complex body of index i sets bit i and another simple body
// of index j sets bit 128 + j (the spike strip reads them so); a simple body
// without an index (255) has no row and sets no bit.
#include "core/Hash.h"
#include "core/Listable.h"
#include "game/sim/SimObject.h"
#include "physics/dynamics/RigidBody.h"
#include "vehicle/behavior/Behavior.h"

#include <cstdint>

// The overlap results of a simple body.
class ISimpleBody : public UCOM::IUnknown, public UTL::Listable<ISimpleBody, 128> {
public:
    static const char* IdName() { return "ISimpleBody"; }
    explicit ISimpleBody(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ISimpleBody>()) {}

    // 256 bits: words[k] holds bits 32k..32k+31.
    struct OverlapRow {
        uint32_t words[8];
        bool Test(unsigned bit) const { return bit < 256 && (words[bit >> 5] & (1u << (bit & 31))) != 0; }
        bool Any() const {
            for (uint32_t w : words)
                if (w != 0) return true;
            return false;
        }
    };

    // flags = (flags & ~clear) | set.
    virtual void ModifyFlags(uint32_t clear, uint32_t set) = 0;
    virtual bool TestsSimpleBodies() const = 0;
    virtual bool TestsComplexBodies() const = 0;
    virtual bool IsPresent() const = 0;
    // The body's row (both slots answer the same); null without an index.
    virtual const OverlapRow* GetOverlapRow() const = 0;
    virtual const OverlapRow* GetOverlapBits() const = 0;

protected:
    ~ISimpleBody() override = default;
};

// The creation record of a simple body ("RBSimpleParams"). Null pointers
// read as zero vectors and the identity orientation.
struct RBSimpleParams : Sim::Param {
    static constexpr UCrc32 kType{"RBSimpleParams"};

    RBSimpleParams() : Sim::Param(kType, this) {}
    RBSimpleParams(const RBSimpleParams& o) : Sim::Param(kType, this) { CopyFields(o); }
    RBSimpleParams& operator=(const RBSimpleParams& o) {
        CopyFields(o);
        return *this;
    }

    const Vector3* position = nullptr;
    const Vector3* linearVelocity = nullptr;
    const Vector3* angularVelocity = nullptr;
    const Matrix4* orientation = nullptr;
    float radius = 0.0f;
    float mass = 1.0f;

private:
    void CopyFields(const RBSimpleParams& o) {
        position = o.position;
        linearVelocity = o.linearVelocity;
        angularVelocity = o.angularVelocity;
        orientation = o.orientation;
        radius = o.radius;
        mass = o.mass;
    }
};

struct SimpleBodyState {
    Quaternion orientation;
    Vector3 position;
    uint8_t active; // 0 freezes the body
    uint8_t index;  // 255: none was free
    uint16_t flags;
    Vector3 linearVelocity;
    float radius;
    Vector3 angularVelocity;
    float mass;
};

class SimpleRigidBody : public Behavior, public IRigidBody, public ISimpleBody {
public:
    static constexpr unsigned kMaxBodies = 128;
    static constexpr uint8_t kNoIndex = 255;
    // The row bit of the simple body of index 0.
    static constexpr unsigned kSimpleBitBase = 128;

    enum Flag : uint16_t {
        kNoSimpleTests = 0x1,
        kNoComplexTests = 0x2,
        kDamped = 0x4,
        kMoves = 0x8,
        kBoxAgainstComplex = 0x40,
        kOrientedBox = 0x80, // against other simple bodies
        kPresent = 0x100,
        kTurns = 0x200,
        kIgnoreSameOwnerType = 0x4000,
        kSphereAgainstComplex = 0x8000,
    };

    // The factory entry "SimpleRigidBody": null for a record of another type
    // or when every state record is taken.
    static Behavior* Create(const BehaviorParams& params);

    SimpleRigidBody(const BehaviorParams& params, const RBSimpleParams& record);
    ~SimpleRigidBody() override;

    // Advances every simple body and rebuilds every overlap row.
    static void DoPass(float dt);
    static unsigned GetCount();
    static SimpleRigidBody* GetByIndex(unsigned index);
    static bool HasFreeState();

    // ---- Behavior
    void Reset() override {}

    // ---- IRigidBody
    ISimable* GetOwner() const override { return GetOwnerSimable(); }
    bool IsSimple() const override { return true; }
    unsigned GetIndex() const override { return mState->index; }
    int GetOwnerType() const override { return int(mOwnerType); }
    float GetRadius() const override { return mState->radius; }
    float GetMass() const override { return mState->mass; }
    float GetInverseMass() const override { return 1.0f / mState->mass; }
    const Vector3& GetPosition() const override { return mState->position; }
    const Vector3& GetLinearVelocity() const override { return mState->linearVelocity; }
    const Vector3& GetAngularVelocity() const override { return mState->angularVelocity; }
    float GetSpeed() const override;
    float GetSpeedXZ() const override;
    Vector3 GetForwardVector() const override;
    Vector3 GetRightVector() const override;
    Vector3 GetUpVector() const override;
    Matrix4 GetMatrix4() const override;
    const Quaternion& GetOrientation() const override { return mState->orientation; }
    Vector3 GetDimension() const override;
    Vector3 GetExtents() const override { return GetDimension(); }
    uint32_t GetPresenceMask() const override;
    WCollider* GetCollider() const override { return nullptr; }
    void GetPointVelocity(const Vector3& point, Vector3& out) const override;
    void SetPosition(const Vector3& position) override { mState->position = position; }
    void SetLinearVelocity(const Vector3& velocity) override { mState->linearVelocity = velocity; }
    void SetAngularVelocity(const Vector3& velocity) override { mState->angularVelocity = velocity; }
    void SetRadius(float radius) override { mState->radius = radius; }
    void SetMass(float mass) override { mState->mass = mass; }
    void SetOrientation(const Matrix4& matrix) override;
    void SetQuaternion(const Quaternion& orientation) override { mState->orientation = orientation; }
    void ModifyXPos(float delta) override { mState->position.x += delta; }
    void ModifyYPos(float delta) override { mState->position.y += delta; }
    void ModifyZPos(float delta) override { mState->position.z += delta; }
    bool IsDynamic() const override { return mState->active != 0; }
    void SetKinematic() override { mState->active = 0; }
    void SetDynamic() override { mState->active = 1; }
    bool IsActive() const override { return true; }
    void SetActive(bool) override {}
    void Resolve(const Vector3& force, const Vector3&) override { ResolveForce(force); }
    void ResolveForceAtPoint(const Vector3& force, const Vector3&) override { ResolveForce(force); }
    void ResolveForce(const Vector3& force) override;
    void ResolveTorqueAtPoint(const Vector3&, const Vector3&) override {}
    void ResolveTorque(const Vector3&) override {}
    void ResetTo(const Matrix4& matrix, const Vector3& position) override;
    void AddVelocity(const Vector3& direction, float amount) override;
    void ConvertLocalToWorld(Vector3& v, bool isPoint) const override;
    void ConvertWorldToLocal(Vector3& v, bool isPoint) const override;

    // ---- ISimpleBody
    void ModifyFlags(uint32_t clear, uint32_t set) override;
    bool TestsSimpleBodies() const override { return (mState->flags & kNoSimpleTests) == 0; }
    bool TestsComplexBodies() const override { return (mState->flags & kNoComplexTests) == 0; }
    bool IsPresent() const override { return (mState->flags & kPresent) != 0; }
    const OverlapRow* GetOverlapRow() const override;
    const OverlapRow* GetOverlapBits() const override { return GetOverlapRow(); }

    uint16_t GetFlags() const { return mState->flags; }
    bool IsFrozen() const { return mState->active == 0; }

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

private:
    void Integrate(float dt);
    static void OverlapSimple(SimpleRigidBody& p, SimpleRigidBody& s);
    static void OverlapComplex(SimpleRigidBody& p, float dt);
    void SetBit(unsigned bit);
    // The bit another body's row gives this one; false without an index.
    bool RowBit(unsigned& bit) const;

    SimpleRigidBody* mNext = nullptr;
    SimpleRigidBody* mPrevious = nullptr;
    SimpleBodyState* mState = nullptr;
    uint32_t mOwnerType = 0;
};
