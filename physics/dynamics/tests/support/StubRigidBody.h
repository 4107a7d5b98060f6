/*
 * Lets code that takes an IRigidBody run in a test without a simulation behind it. The public
 * fields are the whole state: a test sets them directly or through the setters, and the getters
 * read them back. Nothing links one field to another, so a test that needs matching values must
 * set each of them itself.
 */
#pragma once
// A rigid body over plain fields, for tests: what it is told it keeps, what
// it is asked it answers from those fields, and forces, contacts and
// conversions do nothing. A test derives from it and answers differently
// only where it looks.
#include "physics/dynamics/RigidBody.h"

class StubRigidBody : public IRigidBody {
public:
    explicit StubRigidBody(UCOM::Object* owner) : IRigidBody(owner) {}

    ISimable* GetOwner() const override { return nullptr; }
    bool IsSimple() const override { return simple; }
    unsigned GetIndex() const override { return 0; }
    int GetOwnerType() const override { return 1; }
    float GetRadius() const override { return 1.0f; }
    float GetMass() const override { return mass; }
    // Matches the default mass of 1000 and does not follow the field; a test with another mass
    // that reads the inverse must override this.
    float GetInverseMass() const override { return 0.001f; }
    const Vector3& GetPosition() const override { return position; }
    const Vector3& GetLinearVelocity() const override { return velocity; }
    const Vector3& GetAngularVelocity() const override { return spin; }
    // Computed from velocity on each call, so it follows the field, unlike the constant
    // GetSpeedXZ.
    float GetSpeed() const override { return Vector3Length(velocity); }
    float GetSpeedXZ() const override { return 0.0f; }
    Vector3 GetForwardVector() const override { return Row(2); }
    Vector3 GetRightVector() const override { return Row(0); }
    Vector3 GetUpVector() const override { return Row(1); }
    Matrix4 GetMatrix4() const override { return matrix; }
    const Quaternion& GetOrientation() const override { return orientation; }
    Vector3 GetDimension() const override { return dimension; }
    Vector3 GetExtents() const override { return dimension; }
    uint32_t GetPresenceMask() const override { return 0x40; }
    WCollider* GetCollider() const override { return nullptr; }
    // The point is ignored and spin adds nothing: the whole body moves at its linear velocity.
    void GetPointVelocity(const Vector3&, Vector3& out) const override { out = velocity; }
    void SetPosition(const Vector3& p) override { position = p; }
    void SetLinearVelocity(const Vector3& v) override { velocity = v; }
    void SetAngularVelocity(const Vector3& v) override { spin = v; }
    void SetRadius(float) override {}
    // The mass changes only by writing the field, not through this call.
    void SetMass(float) override {}
    // The matrix and the quaternion are stored apart; setting one leaves the other, and the
    // direction vectors follow the matrix alone.
    void SetOrientation(const Matrix4& m) override { matrix = m; }
    void SetQuaternion(const Quaternion& q) override { orientation = q; }
    void ModifyXPos(float d) override { position.x += d; }
    void ModifyYPos(float d) override { position.y += d; }
    void ModifyZPos(float d) override { position.z += d; }
    bool IsDynamic() const override { return true; }
    void SetKinematic() override {}
    void SetDynamic() override {}
    bool IsActive() const override { return true; }
    void SetActive(bool) override {}
    void Resolve(const Vector3&, const Vector3&) override {}
    void ResolveForceAtPoint(const Vector3&, const Vector3&) override {}
    void ResolveForce(const Vector3&) override {}
    void ResolveTorqueAtPoint(const Vector3&, const Vector3&) override {}
    void ResolveTorque(const Vector3&) override {}
    // Velocity, spin and the quaternion keep their values across a reset.
    void ResetTo(const Matrix4& m, const Vector3& p) override {
        matrix = m;
        position = p;
    }
    void AddVelocity(const Vector3&, float) override {}
    // The vector is left as passed in, so local and world coordinates coincide whatever the matrix
    // holds.
    void ConvertLocalToWorld(Vector3&, bool) const override {}
    void ConvertWorldToLocal(Vector3&, bool) const override {}

    // The rows of the matrix serve as the body's axes. With the default identity, right is (1, 0,
    // 0), up is (0, 1, 0) and forward is (0, 0, 1). r must be a valid row, as it is not checked.
    Vector3 Row(int r) const { return Vector3{matrix.m[r][0], matrix.m[r][1], matrix.m[r][2]}; }

    bool simple = false;
    float mass = 1000.0f;
    Vector3 position{};
    Vector3 velocity{};
    Vector3 spin{};
    // Answers both GetDimension and GetExtents, so the two always agree unless a test overrides
    // one.
    Vector3 dimension{1.0f, 0.5f, 2.0f};
    Quaternion orientation{0, 0, 0, 1};
    Matrix4 matrix = Matrix4Identity();
};
