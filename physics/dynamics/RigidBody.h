#pragma once
// The interfaces through which every other part reads and drives a rigid
// body: IRigidBody (position, velocities, mass, orientation, forces) and
// Dynamics::IEntity (the view the contact and joint solvers take). A rigid
// body registers both with the physics object that owns it, so siblings find
// them through the owner's interface list. Accessors answer references into
// the body's state unless they say they give a copy.
#include "core/Matrix.h"
#include "core/Quaternion.h"
#include "core/UCOM.h"
#include "core/Vector.h"

#include <cstdint>

class ISimable;
class WCollider;

class IRigidBody : public UCOM::IUnknown {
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
