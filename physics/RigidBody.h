#pragma once
// The complex rigid body: the behaviour that gives a physics object (a car, a
// prop) a simulated body with mass, inertia, force and torque accumulators,
// collision primitives (boxes and spheres, and point clouds for the ground),
// and a collider of the world around it. Every other part reads and drives it
// through IRigidBody, ICollisionBody and Dynamics::IEntity.
//
// A body's own task does nothing: the collision pass (DoCollisionPass) steps
// every body together once per simulation step: integration of the forces
// gathered since the last pass, contacts between bodies found by a
// sort-and-sweep broad phase, contacts with the world, drag, sleep, and last
// the joints. Every resolved contact is reported as a collision event.
//
// At most 128 bodies exist: their state records come from a pool of 128 and
// each takes the first free index of a 128-entry table (the broad phase and
// the simulated-body queries index by it).
#include "attrib/Gen.h"
#include "attrib/Key.h"
#include "core/Hash.h"
#include "game/sim/SimObject.h"
#include "physics/dynamics/Boundable.h"
#include "physics/dynamics/RigidBody.h"
#include "physics/dynamics/RigidBodySpecs.h"
#include "physics/dynamics/Solver.h"
#include "physics/shapes/CollisionShape.h"
#include "vehicle/behavior/Behavior.h"
#include "world/collision/WCollisionMgr.h"

#include <cstdint>

namespace CollisionGeometry {
class Collection;
}
namespace Sim {
namespace Collision {
struct Info;
}
} // namespace Sim

namespace Physics {
struct BroadPhaseEntry;
}

// The creation record of a complex body ("RBComplexParams"). Null pointers
// read as zero vectors and the identity orientation.
struct RBComplexParams : Sim::Param {
    static constexpr UCrc32 kType{"RBComplexParams"};

    RBComplexParams() : Sim::Param(kType, this) {}
    RBComplexParams(const RBComplexParams& other) : Sim::Param(kType, this) { CopyFields(other); }
    RBComplexParams& operator=(const RBComplexParams& other) {
        CopyFields(other);
        return *this;
    }

    const Vector3* position = nullptr;
    const Vector3* linearVelocity = nullptr;
    const Vector3* angularVelocity = nullptr;
    const Matrix4* orientation = nullptr;
    float mass = 1.0f;
    const Vector3* inertia = nullptr;
    const Vector3* dimension = nullptr; // half extents
    uint8_t hasVelocity = 0;            // 0: the body starts asleep
    const CollisionGeometry::Collection* bounds = nullptr;
    uint32_t exclusionMask = 0; // world query mask; bit 0x20 turns a car's race contacts off

private:
    void CopyFields(const RBComplexParams& o) {
        position = o.position;
        linearVelocity = o.linearVelocity;
        angularVelocity = o.angularVelocity;
        orientation = o.orientation;
        mass = o.mass;
        inertia = o.inertia;
        dimension = o.dimension;
        hasVelocity = o.hasVelocity;
        bounds = o.bounds;
        exclusionMask = o.exclusionMask;
    }
};

// The state record of a complex body (one of a pool of 128).
struct RigidBodyState {
    enum Flag : uint32_t {
        kHidden = 0x1,
        kAnchored = 0x2,
        kWorldResponse = 0x4, // responded to a world or world-object contact in this step
        kBodyTouch = 0x8,     // touched another body or a world object in this step
        kLinearDrag = 0x20,
        kAwake = 0x40, // collides with world objects and barriers
        kLinearLock = 0x80,
        kExclusive = 0x100,
        kAngularDrag = 0x800,
        kKinematic = 0x1000,
        kInactive = 0x4000,
        kTrianglesResolved = 0x8000,
    };
    enum Mode : uint8_t { kActive = 0, kAsleep = 1, kModelingOff = 2 };

    Quaternion orientation;
    Vector3 position;
    uint32_t previousFlags;
    Vector3 linearVelocity;
    float mass;
    Vector3 angularVelocity;
    float inverseMass;
    Vector3 inertia;
    uint32_t flags;
    Vector3 force;
    int8_t groundContactCount;
    uint8_t mode;
    uint8_t index; // 255: none was free
    uint8_t reserved;
    Vector3 torque;
    float radius; // length of the creation dimension
    Matrix4 matrix;
};

class RigidBody : public Behavior,
                  public IRigidBody,
                  public ICollisionBody,
                  public Dynamics::IEntity,
                  public WCollisionMgr::ICollisionHandler,
                  public CollisionGeometry::IBoundable {
public:
    static constexpr unsigned kMaxBodies = 128;
    static constexpr uint8_t kNoIndex = 255;
    static constexpr unsigned kMaxTriangleContacts = 16;
    static constexpr uint32_t kSphereShapeKey = Attrib::StringToKey("SPHERE");

    // A collision primitive.
    struct Primitive {
        enum Flag : uint32_t {
            kWorld = 0x1,     // collides with the world
            kBodies = 0x2,    // collides with bodies
            kTriangles = 0x4, // its corners are tested against ground triangles
            kExcluded = 0x8,  // ignored by every test
            kSphere = 0x10,
        };
        enum Type : uint32_t { kBox = 1, kSphereType = 2 };

        Primitive* next;
        Primitive* previous;
        Quaternion localOrientation;
        Vector3 halfExtents; // a sphere holds its radius in all three
        uint32_t type;
        Vector3 localPosition;
        uint32_t userWord;     // the owner key of the bounds that added it
        Vector3 worldPosition; // centre at the start of the step
        uint32_t flags;
        SurfaceAttributes surface;
        uint32_t id;
    };

    // A point cloud tested against ground triangles like box corners.
    struct Mesh {
        enum Flag : uint16_t { kExcluded = 0x1, kOwnsVertices = 0x2 };
        Mesh* next;
        Mesh* previous;
        const bVector3* vertices;
        uint16_t count;
        uint16_t flags;
        uint32_t ownerKey;
        uint32_t userWord;
    };

    // The factory entry "RigidBody": null for a record of another type or
    // when every state record is taken.
    static Behavior* Create(const BehaviorParams& params);

    RigidBody(const BehaviorParams& params, const RBComplexParams& record);
    ~RigidBody() override;

    // ---- the collision pass
    static void DoCollisionPass(float dt);
    // The number of live complex bodies; the body with an index.
    static unsigned GetCount();
    static RigidBody* GetByIndex(unsigned index);
    // The live bodies in list order.
    static RigidBody* GetFirst();
    RigidBody* GetNext() const { return mNext; }
    // True while a state record is free.
    static bool HasFreeState();
    // Finds candidate pairs and collides them (the sweep on one axis).
    static void SweepPairs(bool useX);
    // Tests every primitive pair of two bodies and resolves the contacts.
    static void CollidePair(RigidBody* a, RigidBody* b);

    // ---- Behavior
    void Reset() override;

    // ---- IRigidBody
    ISimable* GetOwner() const override { return GetOwnerSimable(); }
    bool IsSimple() const override { return false; }
    unsigned GetIndex() const override { return mState->index; }
    int GetOwnerType() const override { return int(mOwnerType); }
    float GetRadius() const override { return mState->radius; }
    float GetMass() const override { return mState->mass; }
    float GetInverseMass() const override { return mState->inverseMass; }
    const Vector3& GetPosition() const override { return mState->position; }
    const Vector3& GetLinearVelocity() const override { return mState->linearVelocity; }
    const Vector3& GetAngularVelocity() const override { return mState->angularVelocity; }
    float GetSpeed() const override;
    float GetSpeedXZ() const override;
    Vector3 GetForwardVector() const override { return Row(2); }
    Vector3 GetRightVector() const override { return Row(0); }
    Vector3 GetUpVector() const override { return Row(1); }
    Matrix4 GetMatrix4() const override { return mState->matrix; }
    const Quaternion& GetOrientation() const override { return mState->orientation; }
    Vector3 GetDimension() const override { return mGround.dimension; }
    Vector3 GetExtents() const override { return mGround.dimension; }
    uint32_t GetPresenceMask() const override;
    WCollider* GetCollider() const override { return mGround.collider; }
    void GetPointVelocity(const Vector3& point, Vector3& out) const override;
    void SetPosition(const Vector3& position) override { mState->position = position; }
    void SetLinearVelocity(const Vector3& velocity) override { mState->linearVelocity = velocity; }
    void SetAngularVelocity(const Vector3& velocity) override { mState->angularVelocity = velocity; }
    void SetRadius(float radius) override { mState->radius = radius; }
    void SetMass(float mass) override;
    void SetOrientation(const Matrix4& matrix) override;
    void SetQuaternion(const Quaternion& orientation) override;
    void ModifyXPos(float delta) override { mState->position.x += delta; }
    void ModifyYPos(float delta) override { mState->position.y += delta; }
    void ModifyZPos(float delta) override { mState->position.z += delta; }
    bool IsDynamic() const override { return !HasFlag(RigidBodyState::kKinematic); }
    void SetKinematic() override;
    void SetDynamic() override;
    bool IsActive() const override { return !HasFlag(RigidBodyState::kInactive); }
    void SetActive(bool on) override;
    void Resolve(const Vector3& force, const Vector3& torque) override;
    void ResolveForceAtPoint(const Vector3& force, const Vector3& point) override;
    void ResolveForce(const Vector3& force) override;
    void ResolveTorqueAtPoint(const Vector3& force, const Vector3& point) override;
    void ResolveTorque(const Vector3& torque) override;
    void ResetTo(const Matrix4& matrix, const Vector3& position) override;
    void AddVelocity(const Vector3& direction, float amount) override;
    void ConvertLocalToWorld(Vector3& v, bool isPoint) const override;
    void ConvertWorldToLocal(Vector3& v, bool isPoint) const override;

    // ---- ICollisionBody
    void Damp(float amount) override;
    void SetExclusive(bool on) override { SetFlag(RigidBodyState::kExclusive, on); }
    bool IsModeling() const override { return mState->mode != RigidBodyState::kModelingOff; }
    void DisableModeling() override { mState->mode = RigidBodyState::kModelingOff; }
    void EnableModeling() override;
    bool IsPresent() const override { return !HasFlag(RigidBodyState::kHidden); }
    void Hide() override { SetFlag(RigidBodyState::kHidden, true); }
    void Show() override { SetFlag(RigidBodyState::kHidden, false); }
    bool IsSleeping() const override { return mState->mode == RigidBodyState::kAsleep; }
    void SetCenterOfMass(const Vector3& centre) override { mCenterOfMass = centre; }
    const Vector3& GetCenterOfMass() const override { return mCenterOfMass; }
    bool HasContact() const override;
    bool HasWorldContact() const override { return HasFlag(RigidBodyState::kWorldResponse); }
    bool HasBodyContact() const override { return HasFlag(RigidBodyState::kBodyTouch); }
    bool HasTriangleTest() const override { return HasFlag(RigidBodyState::kTrianglesResolved); }
    void EnableCollisionWith(uint32_t ownerKey, bool on) override;
    bool ComputeCenterOfMass() override;
    const RigidBodySpecs* GetSpecs() const override { return mSpecsLayout; }
    const Vector3& GetTriangleInertiaScale() const override;
    bool IsAnchored() const override { return HasFlag(RigidBodyState::kAnchored); }
    void SetAnchored(bool on, float strength) override;
    bool IsLinearLocked() const override { return HasFlag(RigidBodyState::kLinearLock); }
    void SetLinearLocked(bool on) override { SetFlag(RigidBodyState::kLinearLock, on); }
    void SetInertia(const Vector3& moments) override { mState->inertia = moments; }
    const Vector3& GetInertia() const override { return mState->inertia; }
    float GetUprightness() const override;
    bool HasGroundContacts() const override { return mState->groundContactCount > 0; }
    int GetGroundContactCount() const override { return mState->groundContactCount; }
    const RigidBodyGround& GetGround() const override { return mGround; }
    void SetForce(const Vector3& force) override { mState->force = force; }
    void SetTorque(const Vector3& torque) override { mState->torque = torque; }
    const Vector3& GetForce() const override { return mState->force; }
    const Vector3& GetTorque() const override { return mState->torque; }
    float GetGravity() const override { return mSpecsLayout->gravity; }
    const Vector3& GetForwardRow() const override { return RowRef(2); }
    const Vector3& GetRightRow() const override { return RowRef(0); }
    const Vector3& GetUpRow() const override { return RowRef(1); }
    const Matrix4& GetWorldMatrix() const override { return mState->matrix; }
    uint32_t SetExclusionMask(uint32_t mask) override;
    int ForEachPrimitive(PrimitiveCallback callback, void* user) const override;
    bool GetPrimitive(uint32_t id, Matrix4* matrix, uint32_t* userWord, Vector3* halfExtents,
                      uint32_t* type) const override;
    void BeginPrimitiveEdit() override {}
    void SetPrimitive(uint32_t id, const Matrix4* matrix, const Vector3* halfExtents) override;
    void EndPrimitiveEdit() override;

    // ---- Dynamics::IEntity
    const Matrix4& GetMatrix() const override { return mState->matrix; }
    const Quaternion& GetQuaternion() const override { return mState->orientation; }
    bool IsImmobile() const override;

    // ---- WCollisionMgr::ICollisionHandler
    bool OnWCollide(const WCollisionInfo& info, const bVector3& point, void* primitive) override;

    // ---- CollisionGeometry::IBoundable
    const CollisionGeometry::Collection* GetCollection() const override { return mBounds; }
    void AddBounds(const CollisionGeometry::BoundsDescription& bounds) override;
    void AddMesh(uint32_t userWord, const bVector3* vertices, unsigned count, uint32_t ownerKey,
                 const Attrib::Collection* surface, bool keep) override;

    // ---- the body's own operations
    // The body's primitives and point clouds in list order.
    const Primitive* GetFirstPrimitive() const { return mPrimitives; }
    const Primitive* NextPrimitive(const Primitive* p) const {
        return p->next != mPrimitives ? p->next : nullptr;
    }
    unsigned GetPrimitiveCount() const { return mPrimitiveCount; }
    const Mesh* GetFirstMesh() const { return mMeshes; }
    const Mesh* NextMesh(const Mesh* m) const { return m->next != mMeshes ? m->next : nullptr; }
    float GetBoundingRadius() const { return mBoundingRadius; }
    const Matrix4& GetWorldInverseInertia() const { return mWorldInverseInertia; }
    uint32_t GetStateFlags() const { return mState->flags; }
    int GetMode() const { return mState->mode; }
    float GetAnchorStrength() const { return mAnchorStrength; }
    uint32_t GetExclusionMask() const { return mExclusionMask; }
    const Dynamics::FrictionPair& GetBodyFriction() const { return mBodyFriction; }
    // Refreshes the collider around the body and finds the ground below it.
    void UpdateCollider();
    // The world shape of a primitive now, with its motion in this step.
    void GetPrimitiveShape(const Primitive& primitive, CollisionShape& out) const;
    // Clears the anchor of an anchored body and tells its owner's event
    // sequencer that it was knocked loose.
    void ReleaseAnchor();

    // ---- steps the pass runs (derived bodies override some)
    virtual void Integrate(float dt);
    virtual void UpdateStep(float dt);
    // Collides the body with the world, applies drag and the sleep test;
    // true when the body went to sleep (or, asleep, found ground).
    virtual bool CollideWithWorld(float dt);
    virtual void PrepareWorldContact(SurfaceAttributes surface, const Dynamics::Contact& contact,
                                     Dynamics::SolverBody& solver);
    virtual void PrepareBodyContact(const RigidBody& other, const Dynamics::Contact& contact,
                                    Dynamics::SolverBody& solver);
    virtual void OnTriangleContact(SurfaceAttributes surface, unsigned count,
                                   const Dynamics::Contact& contact, Dynamics::SolverBody& solver);
    virtual void OnTriangleContactSolved(SurfaceAttributes surface, unsigned count,
                                         const Dynamics::Contact& contact, Dynamics::SolverBody& solver);
    virtual bool CanCollideWith(const RigidBody& other);
    virtual bool ShouldSleep() const;
    // Resolves a contact with a moving surface or barrier; the normal impulse.
    virtual float ResolveSurfaceContact(const Vector3& normal, const Vector3& point,
                                        Sim::Collision::Info* report, SurfaceAttributes primitiveSurface,
                                        SurfaceAttributes surface, const Vector3& surfaceVelocity);
    virtual bool ShouldTestPair(const RigidBody& other) const;
    virtual bool WantsObjectCollisions() const;
    virtual bool WantsWorldCollisions() const;
    virtual bool WantsBodyCollisions() const;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

protected:
    RigidBodyState& State() { return *mState; }
    const RigidBodyState& State() const { return *mState; }
    bool HasFlag(uint32_t flag) const { return (mState->flags & flag) != 0; }
    void SetFlag(uint32_t flag, bool on) {
        if (on)
            mState->flags |= flag;
        else
            mState->flags &= ~flag;
    }
    // Any IRigidBody force wakes the body and releases its anchor; false
    // while modelling is off (the force is ignored).
    bool WakeForForce();
    // The centre of mass in world axes, relative to the position.
    Vector3 WorldCenterOfMassOffset() const;
    const Attrib::Instance& GetSpecsInstance() const { return mSpecs; }
    // A solver view of the body.
    void MakeSolverBody(Dynamics::SolverBody& out) const { Dynamics::SolverBody::FromEntity(*this, out); }

private:
    friend struct Physics::BroadPhaseEntry;
    friend class RigidBodyPass;

    Vector3 Row(int r) const {
        return Vector3{mState->matrix.m[r][0], mState->matrix.m[r][1], mState->matrix.m[r][2]};
    }
    const Vector3& RowRef(int r) const { return *reinterpret_cast<const Vector3*>(&mState->matrix.m[r][0]); }
    void BindSpecs();
    void BuildPrimitives(const RBComplexParams& record);
    Primitive* AddPrimitive(uint32_t type, const Vector3& halfExtents, const Vector3& localPosition,
                            const Quaternion& localOrientation, uint32_t flags, uint32_t userWord,
                            SurfaceAttributes surface);
    Primitive* FindPrimitive(uint32_t id) const;
    void RecomputeBoundingRadius();
    void RebuildWorldInverseInertia();
    void LinkIntoList();
    void UnlinkFromList();
    void ApplyDrag();

    // World contacts.
    void CollideWorld(float dt);
    void CollideTriangles(float dt);
    void CollideTrianglesByQuery();
    void CollideBarriers(float dt);
    void CollideWorldObjects(float dt);
    bool ResolveObjectContact(Sim::Collision::Info& report, const Vector3& normal, const Vector3& point,
                              const CollisionShape& objectShape, const Vector3& objectVelocity,
                              SurfaceAttributes primitiveSurface, SurfaceAttributes objectSurface);
    struct TriangleContact;
    void ResolveTriangleContacts(TriangleContact* contacts, unsigned count);
    bool OnCollision(const WCollisionInfo& info, const bVector3& point, Primitive* primitive);

    // Body contacts.
    static void ResolvePairContact(RigidBody* a, RigidBody* b, const CollisionShape& shapeA,
                                   const CollisionShape& shapeB, const Primitive& pa, const Primitive& pb,
                                   const Vector3& normal, const Vector3& point, float depth,
                                   bool pointOnFirst);
    static bool SeparatePair(bool bImmovable, RigidBody* b, RigidBody* a, bool aImmovable,
                             const Vector3& normal, Vector3& point, float depth, bool pointOnFirst);

    RigidBody* mNext = nullptr;
    RigidBody* mPrevious = nullptr;
    RigidBodyState* mState = nullptr;
    Attrib::Instance mSpecs;
    const RigidBodySpecs* mSpecsLayout = nullptr;
    Vector3 mTriangleInertiaScale{};
    Matrix4 mWorldInverseInertia;
    RigidBodyGround mGround;
    Vector3 mCenterOfMass{};
    const CollisionGeometry::Collection* mBounds = nullptr;
    Physics::BroadPhaseEntry* mBroadPhase = nullptr;
    uint32_t mExclusionMask = 0;
    uint32_t mOwnerType = 0;
    float mAnchorStrength = 0.0f;
    Primitive* mPrimitives = nullptr; // circular; spheres at the front, boxes at the back
    float mBoundingRadius = 0.0f;
    uint32_t mPrimitiveCount = 0;
    Mesh* mMeshes = nullptr; // circular
    uint32_t mMeshCount = 0;
    uint32_t mMeshVertexTotal = 0;
    // The friction pairs of the specs, read once.
    Dynamics::FrictionPair mSurfaceFriction{};
    Dynamics::FrictionPair mBodyFriction{};
    Dynamics::FrictionPair mTriangleFriction{};
};

namespace Physics {

// The "rigidbodyspecs" attribute class.
inline constexpr uint32_t kRigidBodySpecsClassKey = Attrib::StringToKey("rigidbodyspecs");
using RigidBodySpecsInstance = Attrib::Gen::TypedInstance<kRigidBodySpecsClassKey, sizeof(RigidBodySpecs)>;
// The owner attribute that names a body's specs (a reference, or an array of
// references of which the first counts).
inline constexpr uint32_t kRigidBodySpecsRefKey = Attrib::StringToKey("rigidbodyspecs");
// The friction arrays of the specs.
inline constexpr uint32_t kSurfaceFrictionKey = Attrib::StringToKey("surface_friction");
inline constexpr uint32_t kBodyFrictionKey = Attrib::StringToKey("body_friction");
inline constexpr uint32_t kTriangleFrictionKey = Attrib::StringToKey("triangle_friction");
// The friction multipliers of a surface collection.
inline constexpr uint32_t kContactFrictionScaleKey = Attrib::StringToKey("contact_friction_scale");
inline constexpr uint32_t kGroundFrictionScaleKey = Attrib::StringToKey("ground_friction_scale");

// Binds the specs collection the owner's attributes name (the first when
// they name several), or the class's "default" collection.
void BindRigidBodySpecs(const Attrib::Instance& ownerAttributes, Attrib::Instance& out);
// A specs friction array as it stands: element 0 static, element 1 kinetic;
// a missing array gives zeros and a one-element array a kinetic 0.
Dynamics::FrictionPair ReadFrictionPair(const Attrib::Instance& specs, uint32_t key);
// The pair of a world contact: the kinetic coefficient no larger than the
// static one, both times a surface's multiplier.
inline Dynamics::FrictionPair WorldFriction(const Dynamics::FrictionPair& raw, float scale) {
    return Dynamics::FrictionPair{(raw.kinetic < raw.statik ? raw.kinetic : raw.statik) * scale,
                                  raw.statik * scale};
}
// A surface's friction multiplier; the default surface stands in for a
// missing one, and a missing value reads 0.
float SurfaceFrictionScale(SurfaceAttributes surface, uint32_t key);
// The surface to use for a contact: the given one or the default surface.
SurfaceAttributes SurfaceOrDefault(SurfaceAttributes surface);

} // namespace Physics
