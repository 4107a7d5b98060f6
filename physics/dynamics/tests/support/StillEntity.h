#pragma once
// A body at rest as the solvers see it: the tests and fuzz targets that only
// need a body's identity register one with an object.
#include "physics/dynamics/RigidBody.h"

namespace Dynamics {
namespace Test {

class StillEntity : public IEntity {
public:
    explicit StillEntity(UCOM::Object* owner) : IEntity(owner) {}

    const Vector3& GetPosition() const override { return mZero; }
    void SetPosition(const Vector3&) override {}
    const Vector3& GetAngularVelocity() const override { return mZero; }
    void SetAngularVelocity(const Vector3&) override {}
    const Vector3& GetLinearVelocity() const override { return mZero; }
    void SetLinearVelocity(const Vector3&) override {}
    const Matrix4& GetMatrix() const override { return mMatrix; }
    void SetOrientation(const Matrix4&) override {}
    const Quaternion& GetQuaternion() const override { return mOrientation; }
    void SetQuaternion(const Quaternion&) override {}
    const Vector3& GetInertia() const override { return mZero; }
    float GetMass() const override { return 1.0f; }
    const Vector3& GetCenterOfMass() const override { return mZero; }
    bool IsImmobile() const override { return false; }

private:
    Vector3 mZero{};
    Matrix4 mMatrix = Matrix4Identity();
    Quaternion mOrientation{0.0f, 0.0f, 0.0f, 1.0f};
};

} // namespace Test
} // namespace Dynamics
