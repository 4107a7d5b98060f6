#pragma once
// Ball joints between two bodies, each side a lever {anchor in the body's own
// axes, the body, fixed flag}, with optional angular limits that keep the
// heading of one body relative to the other within two angles. Joints see
// bodies only through Dynamics::IEntity. A body belongs to at most one joint:
// creating a joint first destroys every joint of either body. All joints sit
// in one list in creation order and are found by id.
//
// Once per step, at the end of the rigid-body pass, every joint is enforced:
// the anchors are brought together by moving and turning the bodies
// directly, the relative velocity at the anchor is removed by impulses that
// use each body's inertia about the anchor, and each limit turns the bodies
// back and removes the velocity that drives them past it.
//
// The registry is game-thread only. Joints and their limits come from the
// small-block allocator.
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

#include <cstddef>
#include <cstdint>

namespace Dynamics {

class IEntity;

namespace Articulation {

struct Lever {
    Vector3 anchor; // in the entity's body axes
    IEntity* entity;
    uint8_t fixed; // this side is never moved by the joint
};

// An angular limit: the heading of the other lever's body, seen from a frame
// of the base lever's body, stays within [-lower, upper].
struct Constraint {
    enum Type : int { kHeading = 0, kTiltedHeading = 1, kLevelHeading = 2 };

    Quaternion reference; // from the matrix given at creation
    Vector3 upperNormal;  // the upper limit plane: (-cos u, 0, sin u)
    Vector3 upperPoint;   //                       (L sin u, 0, L cos u)
    Vector3 lowerNormal;  // the lower limit plane: (cos l, 0, sin l)
    Vector3 lowerPoint;   //                       (-L sin l, 0, L cos l)
    Lever* base;
    Lever* other;
    Vector3 axis;    // the limited axis, of length L, in the other body's axes
    float upper;     // turns
    float lower;     // turns
    uint8_t enabled; // 1 at creation
    int type;
};

class Joint {
public:
    enum : uint32_t {
        kFixedB = 0x1, // lever B is never moved
        kFixedA = 0x2, // lever A is never moved
    };

    // Joins two entities at an anchor each; returns the new joint's id. Every
    // joint of either entity is destroyed first. 0, making nothing, when an
    // entity is missing.
    static uint32_t Create(IEntity* entityA, const Vector3& anchorA, IEntity* entityB, const Vector3& anchorB,
                           uint32_t flags);
    // Adds an angular limit to a joint (nothing when no joint has the id). The
    // lever of `entity` is the base (lever B when the entity is not lever
    // A's); limits in degrees.
    static void AddConstraint(uint32_t jointId, IEntity* entity, const Matrix4& reference, float upperDegrees,
                              float lowerDegrees, const Vector3& axis, int type);
    static Joint* Find(uint32_t id);
    // True when the entity is either side of any joint.
    static bool IsBodyJointed(const IEntity* entity);
    // True when one joint has both entities (either may be either side).
    static bool AreJointed(const IEntity* a, const IEntity* b);
    // Destroys every joint that uses the entity.
    static void DetachAll(const IEntity* entity);
    // Destroys every joint.
    static void DestroyAll();
    // Enforces every joint, in creation order.
    static void SolveAll();
    static unsigned Count();

    uint32_t GetId() const { return mId; }
    const Lever& GetLeverA() const { return mA; }
    const Lever& GetLeverB() const { return mB; }
    unsigned GetConstraintCount() const { return mNumConstraints; }
    // Limit i in the order added, or null.
    const Constraint* GetConstraint(unsigned i) const;
    bool Uses(const IEntity* entity) const {
        return entity != nullptr && (mA.entity == entity || mB.entity == entity);
    }

    // Brings the anchors together, removes their relative velocity and
    // enforces the limits; nothing when both levers are fixed.
    void Solve();

    virtual ~Joint();
    // Does nothing in a plain joint.
    virtual void Reserved() {}

    Joint(const Joint&) = delete;
    Joint& operator=(const Joint&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

private:
    struct ConstraintNode {
        ConstraintNode* next;
        Constraint constraint;
    };

    Joint(uint32_t id, IEntity* a, const Vector3& anchorA, IEntity* b, const Vector3& anchorB,
          uint32_t flags);
    static void Destroy(Joint* joint);

    Joint* mNext = nullptr;
    Joint* mPrevious = nullptr;
    Lever mA;
    Lever mB;
    uint32_t mId;
    ConstraintNode* mConstraints = nullptr;
    unsigned mNumConstraints = 0;
};

} // namespace Articulation
} // namespace Dynamics
