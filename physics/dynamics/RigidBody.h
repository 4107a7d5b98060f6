#pragma once
// The interfaces through which every other part reads and drives a rigid
// body: IRigidBody (position, velocities, mass, orientation, forces) and
// Dynamics::IEntity (the view the contact and joint solvers take), and
// ICollisionBody (how a complex body collides: modelling, sleep, anchors,
// contacts, ground, primitives). A rigid body registers them with the
// physics object that owns it, so siblings find them through the owner's
// interface list. Accessors answer references into the body's state unless
// they say they give a copy.
#include "core/Listable.h"
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "core/UCOM.h"
#include "core/Vector.h"

#include <cstdint>

class ISimable;
class WCollider;
struct RigidBodySpecs;

// Every live IRigidBody (complex and simple) is listed in one registry.
class IRigidBody : public UCOM::IUnknown, public UTL::Listable<IRigidBody, 256> {
public:
    static const char* IdName() { return "IRigidBody"; }
    explicit IRigidBody(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IRigidBody>()) {}

    // The owner's ISimable.
    virtual ISimable* GetOwner() const = 0;
    virtual bool IsSimple() const = 0;
    // Index byte in the body table (255: none).
    virtual unsigned GetIndex() const = 0;
    // The owner's simulated-object type (1 vehicle, 2 prop, 3 explosion).
    virtual int GetOwnerType() const = 0;
    virtual float GetRadius() const = 0;
    virtual float GetMass() const = 0;
    virtual float GetInverseMass() const = 0;
    virtual const Vector3& GetPosition() const = 0;
    virtual const Vector3& GetLinearVelocity() const = 0;
    virtual const Vector3& GetAngularVelocity() const = 0;
    // Length of the linear velocity, and of its horizontal part.
    virtual float GetSpeed() const = 0;
    virtual float GetSpeedXZ() const = 0;
    // Copies of the orientation's rows 2, 0 and 1.
    virtual Vector3 GetForwardVector() const = 0;
    virtual Vector3 GetRightVector() const = 0;
    virtual Vector3 GetUpVector() const = 0;
    // Copy of the orientation matrix (rows right, up, forward).
    virtual Matrix4 GetMatrix4() const = 0;
    virtual const Quaternion& GetOrientation() const = 0;
    // Copies of the body's half extents (both slots answer the same).
    virtual Vector3 GetDimension() const = 0;
    virtual Vector3 GetExtents() const = 0;
    // The kinds of trigger the body can set off; 0 while hidden or asleep.
    virtual uint32_t GetPresenceMask() const = 0;
    virtual WCollider* GetCollider() const = 0;
    // Velocity of the body at a world point.
    virtual void GetPointVelocity(const Vector3& point, Vector3& out) const = 0;
    virtual void SetPosition(const Vector3& position) = 0;
    virtual void SetLinearVelocity(const Vector3& velocity) = 0;
    virtual void SetAngularVelocity(const Vector3& velocity) = 0;
    virtual void SetRadius(float radius) = 0;
    virtual void SetMass(float mass) = 0;
    virtual void SetOrientation(const Matrix4& matrix) = 0;
    virtual void SetQuaternion(const Quaternion& orientation) = 0;
    virtual void ModifyXPos(float delta) = 0;
    virtual void ModifyYPos(float delta) = 0;
    virtual void ModifyZPos(float delta) = 0;
    virtual bool IsDynamic() const = 0;
    virtual void SetKinematic() = 0;
    virtual void SetDynamic() = 0;
    virtual bool IsActive() const = 0;
    virtual void SetActive(bool on) = 0;
    // Force and torque accumulators for the current step.
    virtual void Resolve(const Vector3& force, const Vector3& torque) = 0;
    virtual void ResolveForceAtPoint(const Vector3& force, const Vector3& point) = 0;
    virtual void ResolveForce(const Vector3& force) = 0;
    virtual void ResolveTorqueAtPoint(const Vector3& force, const Vector3& point) = 0;
    virtual void ResolveTorque(const Vector3& torque) = 0;
    // Puts the body at rest at a pose.
    virtual void ResetTo(const Matrix4& matrix, const Vector3& position) = 0;
    virtual void AddVelocity(const Vector3& direction, float amount) = 0;
    virtual void ConvertLocalToWorld(Vector3& v, bool isPoint) const = 0;
    virtual void ConvertWorldToLocal(Vector3& v, bool isPoint) const = 0;
    // A debugging hook that no body acts on.
    virtual void Debug() {}
    // Answers false in every body.
    virtual bool Reserved() const { return false; }

protected:
    ~IRigidBody() override = default;
};

// The ground below a complex body as its last query found it, with the
// body's half extents and its world collider.
struct RigidBodyGround {
    Vector3 normal; // upward unit normal, (0, 1, 0) until ground was found
    float distance; // signed distance from the body's position down to the plane
    Vector3 dimension;
    WCollider* collider;
};

// How a complex body collides. Every live one is listed in its registry.
class ICollisionBody : public UCOM::IUnknown, public UTL::Listable<ICollisionBody, 256> {
public:
    static const char* IdName() { return "ICollisionBody"; }
    explicit ICollisionBody(UCOM::Object* owner)
        : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<ICollisionBody>()) {}

    // Called back by ForEachPrimitive with each primitive id; false stops.
    using PrimitiveCallback = bool (*)(uint32_t primitiveId, void* user);

    virtual const Vector3& GetPosition() const = 0;
    virtual const Vector3& GetLinearVelocity() const = 0;
    virtual const Vector3& GetAngularVelocity() const = 0;
    virtual Vector3 GetDimension() const = 0;
    // Multiplies both velocities and both accumulators by 1 - amount.
    virtual void Damp(float amount) = 0;
    // Two bodies that are both exclusive never collide with each other.
    virtual void SetExclusive(bool on) = 0;
    virtual bool IsModeling() const = 0;
    virtual void DisableModeling() = 0;
    virtual void EnableModeling() = 0;
    virtual bool IsPresent() const = 0;
    virtual void Hide() = 0;
    virtual void Show() = 0;
    virtual bool IsSleeping() const = 0;
    // Centre of mass in body axes.
    virtual void SetCenterOfMass(const Vector3& centre) = 0;
    virtual const Vector3& GetCenterOfMass() const = 0;
    // Contacts of the current step: with the world or a world object, with
    // another body or world object, with ground triangles.
    virtual bool HasContact() const = 0;
    virtual bool HasWorldContact() const = 0;
    virtual bool HasBodyContact() const = 0;
    virtual bool HasTriangleTest() const = 0;
    // Switches the primitives and point clouds added under an owner key in
    // or out of every test; nothing for the null key.
    virtual void EnableCollisionWith(uint32_t ownerKey, bool on) = 0;
    // The volume-weighted centre of the primitives that collide with bodies;
    // false, leaving the centre of mass zero, when they have no volume.
    virtual bool ComputeCenterOfMass() = 0;
    virtual const RigidBodySpecs* GetSpecs() const = 0;
    virtual const Vector3& GetTriangleInertiaScale() const = 0;
    // An anchored body feels no gravity and stands immovable in contacts
    // until an impulse above its strength knocks it loose.
    virtual bool IsAnchored() const = 0;
    virtual void SetAnchored(bool on, float strength) = 0;
    // Contact impulses change only the angular velocity of a locked body.
    virtual bool IsLinearLocked() const = 0;
    virtual void SetLinearLocked(bool on) = 0;
    virtual void SetInertia(const Vector3& moments) = 0;
    virtual const Vector3& GetInertia() const = 0;
    // The up axis against the ground normal (1 upright, -1 upside down).
    virtual float GetUprightness() const = 0;
    virtual bool HasGroundContacts() const = 0;
    virtual int GetGroundContactCount() const = 0;
    virtual const RigidBodyGround& GetGround() const = 0;
    // Overwrite an accumulator, without waking the body.
    virtual void SetForce(const Vector3& force) = 0;
    virtual void SetTorque(const Vector3& torque) = 0;
    virtual const Vector3& GetForce() const = 0;
    virtual const Vector3& GetTorque() const = 0;
    virtual float GetGravity() const = 0;
    // The orientation's rows 2, 0 and 1 in place.
    virtual const Vector3& GetForwardRow() const = 0;
    virtual const Vector3& GetRightRow() const = 0;
    virtual const Vector3& GetUpRow() const = 0;
    virtual const Matrix4& GetWorldMatrix() const = 0;
    // Returns the old mask.
    virtual uint32_t SetExclusionMask(uint32_t mask) = 0;
    // Calls back with each primitive id in list order until the callback
    // answers false; returns the number of calls.
    virtual int ForEachPrimitive(PrimitiveCallback callback, void* user) const = 0;
    // Fills each output given: the primitive's local matrix, user word, half
    // extents and type. False, filling nothing, for an id the body lacks.
    virtual bool GetPrimitive(uint32_t id, Matrix4* matrix, uint32_t* userWord, Vector3* halfExtents,
                              uint32_t* type) const = 0;
    virtual void BeginPrimitiveEdit() = 0;
    // Sets the primitive's local placement and half extents (each when
    // given); nothing for an id the body lacks.
    virtual void SetPrimitive(uint32_t id, const Matrix4* matrix, const Vector3* halfExtents) = 0;
    virtual void EndPrimitiveEdit() = 0;

protected:
    ~ICollisionBody() override = default;
};

namespace Dynamics {

// The body as the solvers see it.
class IEntity : public UCOM::IUnknown {
public:
    static const char* IdName() { return "Dynamics::IEntity"; }
    explicit IEntity(UCOM::Object* owner) : UCOM::IUnknown(owner, UCOM::InterfaceIdOf<IEntity>()) {}

    virtual const Vector3& GetPosition() const = 0;
    virtual void SetPosition(const Vector3& position) = 0;
    virtual const Vector3& GetAngularVelocity() const = 0;
    virtual void SetAngularVelocity(const Vector3& velocity) = 0;
    virtual const Vector3& GetLinearVelocity() const = 0;
    virtual void SetLinearVelocity(const Vector3& velocity) = 0;
    virtual const Matrix4& GetMatrix() const = 0;
    // Takes the orientation from the matrix and then the matrix itself.
    virtual void SetOrientation(const Matrix4& matrix) = 0;
    virtual const Quaternion& GetQuaternion() const = 0;
    virtual void SetQuaternion(const Quaternion& orientation) = 0;
    // Inertia moments about the body axes.
    virtual const Vector3& GetInertia() const = 0;
    virtual float GetMass() const = 0;
    // Centre of mass in body axes.
    virtual const Vector3& GetCenterOfMass() const = 0;
    // True when the body acts as immovable in contacts.
    virtual bool IsImmobile() const = 0;

protected:
    ~IEntity() override = default;
};

} // namespace Dynamics
