/*
 * Fills the plain words of a collision record from vectors, shapes and solver results, then posts
 * it as an event. A caller starts from the zeroed NewReport, adds the parts it has and ends with
 * PostReport; a part that is not put stays zero. Both shape writers go through PutShape, which
 * keeps the two parties' layouts alike.
 */
#include "physics/CollisionReport.h"

#include "core/Console.h"
#include "game/sim/Simable.h"
#include "physics/dynamics/DynamicsMath.h"
#include "physics/shapes/CollisionShape.h"

namespace Physics {

Sim::Collision::Info NewReport() {
    return Sim::Collision::Info{};
}

void Put(float out[3], const Vector3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

uint32_t HandleWord(const ISimable* owner) {
    return owner != nullptr ? ISimable::HandleValue(owner->GetInstanceHandle()) : 0u;
}

uint32_t SurfaceWord(SurfaceAttributes surface) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(surface));
}

namespace {

// A box's orientation from its axes; a sphere has none.
Quaternion ShapeOrientation(const CollisionShape& shape) {
    // The identity rotation, which is also the answer for a shape that is not a box.
    Quaternion q{0.0f, 0.0f, 0.0f, 1.0f};
    if (shape.type != CollisionShape::kBox) return q;
    // The box's axes become the rows of a rotation matrix; the translation stays that of the
    // identity and plays no part.
    Matrix4 m = Matrix4Identity();
    for (int r = 0; r < 3; ++r) {
        m.m[r][0] = shape.axes[r].x;
        m.m[r][1] = shape.axes[r].y;
        m.m[r][2] = shape.axes[r].z;
    }
    MatrixToQuaternion(m, q);
    return q;
}

void PutShape(const CollisionShape& shape, uint32_t id, float centre[3], uint32_t& primitiveId,
              float orientation[4], float halfExtents[3], uint32_t& type) {
    Put(centre, Vector3{shape.centre.x, shape.centre.y, shape.centre.z});
    primitiveId = id;
    const Quaternion q = ShapeOrientation(shape);
    orientation[0] = q.x;
    orientation[1] = q.y;
    orientation[2] = q.z;
    orientation[3] = q.w;
    Put(halfExtents, shape.halfExtents);
    type = shape.type;
}

} // namespace

void PutFirstShape(Sim::Collision::Info& info, const CollisionShape& shape, uint32_t primitiveId) {
    PutShape(shape, primitiveId, info.firstShapeCentre, info.firstPrimitiveId, info.firstShapeOrientation,
             info.firstShapeHalfExtents, info.firstShapeType);
}

void PutSecondShape(Sim::Collision::Info& info, const CollisionShape& shape, uint32_t primitiveId) {
    PutShape(shape, primitiveId, info.secondShapeCentre, info.secondPrimitiveId, info.secondShapeOrientation,
             info.secondShapeHalfExtents, info.secondShapeType);
}

void PutSolverOutputs(Sim::Collision::Info& info, const Dynamics::SolverBody& first) {
    Put(info.normalRelativeVelocity, first.normalRelativeVelocity);
    Put(info.tangentialRelativeVelocity, first.tangentialRelativeVelocity);
    // Only the size of the impulse is reported: a normal impulse of (3, 0, 4) gives 5.
    info.impulse = DynamicsMath::Length(first.normalImpulse);
}

bool PostReport(const Sim::Collision::Info& info) {
    // A null event means that the queue took nothing. The report is then dropped with a console
    // line and is not tried again here.
    if (ECollision::Post(info) != nullptr) return true;
    ConsolePrintf("RigidBody: the event queue is full, a collision report is lost\n");
    return false;
}

} // namespace Physics
