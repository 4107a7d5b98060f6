/*
 * Moves a mesh of points joined by springs and records how crumpled each point is. A point's
 * velocity is not stored: it is the gap between position and previous, so code that moves a point
 * also decides its speed. The rest pose is captured late, on request, and copied back to undo
 * damage. Damage requests raise the crumple weights and leave the positions alone.
 */
#include "physics/damage/AttachRecords.h"
#include "physics/damage/RigMath.h"
#include "world/WorldServices.h"

#include <cstring>
#include <new>

using namespace Rig;

// Returns zeroed memory, or null instead of throwing when there is none.
void* AllocRigStorage(size_t bytes) {
    if (bytes == 0) bytes = 1;
    void* block = ::operator new(bytes, std::nothrow);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void FreeRigStorage(void* block) {
    ::operator delete(block);
}

namespace {

// A request's two crumple steps from its strength: A, a floor that one hard
// impact sets at once (1 at about 29 m/s), and B, the increment of repeated
// impacts (1 at about 134 m/s).
float CrumpleRamp(float strength, float scale) {
    // Strength 10 gives A = 9.553 * 0.03495 = 0.334 and B = 9.553 * 0.00748 = 0.071. Below about
    // 0.447 both are 0.
    const float x = (strength - 0.44703f) * scale;
    if (!(x > 0.0f)) return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

// Takes the larger of weight + b and a. At strength 10 a fresh point goes to 0.334, and a second
// equal hit adds 0.071 to make 0.405.
void Crumple(float& weight, float a, float b) {
    weight = weight + b > a ? weight + b : a;
}

} // namespace

void DeformMesh::Integrate(float h) {
    stepLength = h;
    float k = 1.0f - damping;
    if (!(k > 0.0f)) k = 0.0f;
    if (k > 1.0f) k = 1.0f;
    const int32_t n = points != nullptr ? pointCount : 0;
    for (int32_t i = 0; i < springCount && springs != nullptr; ++i) {
        const DeformSpring& s = springs[i];
        if (s.a >= n || s.b >= n) continue;
        Vector3& pa = points[s.a].position;
        Vector3& pb = points[s.b].position;
        const Vector3 d = Sub(pa, pb);
        const float length = Length(d);
        // Coincident points give the spring no direction: it rests this step.
        if (!(length > 0.0f)) continue;
        // Each end takes half the length error. With length 12 and rest length 10, f is 2 / 24, so
        // each end moves 1 and the spring is back at 10. A short spring gives a negative f, which
        // pushes the ends apart.
        const float f = (length - s.restLength) / (2.0f * length);
        pa = Sub(pa, Scale(d, f));
        pb = Add(pb, Scale(d, f));
    }
    // The spring pass left previous alone, so its corrections count as velocity in the step below.
    const float lift = h * h * verticalAcceleration;
    for (int32_t i = 0; i < n; ++i) {
        DeformPoint& p = points[i];
        Vector3 next = Add(p.position, Scale(Sub(p.position, p.previous), k));
        next.y += lift;
        p.previous = p.position;
        p.position = next;
    }
    stamp = static_cast<int32_t>(WorldRenderer().RenderFrameNumber());
}

void DeformMesh::PlaceRigidly(float keepVelocity, float takeMotion, const Matrix4& M) {
    if (state != kSimulated || points == nullptr) return;
    // A pending capture has to happen before the points move, or the moved pose would be saved as
    // the rest pose.
    if (capturePending) CaptureRest();
    for (int32_t i = 0; i < pointCount; ++i) {
        DeformPoint& p = points[i];
        const Vector3 moved = TransformPoint(p.position, M);
        const Vector3 v = Sub(p.position, p.previous);
        const Vector3 d = Sub(moved, p.position);
        p.position = moved;
        // With keepVelocity 1 and takeMotion 0 the points are carried along without gaining speed;
        // takeMotion 1 adds the whole move to their velocity.
        p.previous = Sub(moved, Add(Scale(v, keepVelocity), Scale(d, takeMotion)));
    }
}

void DeformMesh::RescaleStep(float oldStep, float newStep) {
    if (state != kSimulated || points == nullptr || !(oldStep > 0.0f)) return;
    const float ratio = newStep / oldStep;
    for (int32_t i = 0; i < pointCount; ++i) {
        DeformPoint& p = points[i];
        p.previous = Sub(p.position, Scale(Sub(p.position, p.previous), ratio));
    }
}

void DeformMesh::GetVelocity(Vector3& linear, Vector3& angular) const {
    linear = angular = Vector3{0.0f, 0.0f, 0.0f};
    if (points == nullptr || pointCount <= 0) return;
    // A step length of 0 is taken as 1, which avoids a division by zero and gives the mean
    // movement per step.
    const float h = stepLength != 0.0f ? stepLength : 1.0f;
    for (int32_t i = 0; i < pointCount; ++i)
        linear = Add(linear, Sub(points[i].position, points[i].previous));
    linear = Scale(linear, 1.0f / (h * float(pointCount)));
}

// Acts once per pending request. Previous is set to position before the copy, so the saved pose
// carries no velocity.
void DeformMesh::CaptureRest() {
    if (!capturePending) return;
    capturePending = 0;
    if (points != nullptr)
        for (int32_t i = 0; i < pointCount; ++i)
            points[i].previous = points[i].position;
    if (points != nullptr && restPoints != nullptr)
        std::memcpy(restPoints, points, size_t(pointCount) * sizeof(DeformPoint));
    if (springs != nullptr && restSprings != nullptr)
        std::memcpy(restSprings, springs, size_t(springCount) * sizeof(DeformSpring));
    if (records != nullptr && restRecords != nullptr)
        std::memcpy(restRecords, records, size_t(recordCount) * 32);
    stamp = 0;
}

// Whole points are copied back, so the crumple weights return to their captured values along with
// the positions.
void DeformMesh::ResetToRest() {
    if (points != nullptr && restPoints != nullptr)
        std::memcpy(points, restPoints, size_t(pointCount) * sizeof(DeformPoint));
    if (springs != nullptr && restSprings != nullptr)
        std::memcpy(springs, restSprings, size_t(springCount) * sizeof(DeformSpring));
    if (records != nullptr && restRecords != nullptr)
        std::memcpy(records, restRecords, size_t(recordCount) * 32);
    byte4 = 0;
    stamp = 0;
    word228 = 0;
}

// D takes the points into the space of the requests. The result counts hits, not points: a point
// inside two requests counts twice.
int32_t DeformMesh::ApplyDamageRequests(const DamageRequests& requests, DeformPoint* points, int32_t n,
                                        int32_t& counter, const Matrix4& D) {
    if (requests.dents.Size() == 0 && requests.crushes.Size() == 0) return 0;
    if (points == nullptr || n <= 0) return 0;
    // The scratch array has a fixed size, so points beyond kMaxPoints take no damage.
    if (n > kMaxPoints) n = kMaxPoints;
    Vector3 scratch[kMaxPoints];
    for (int32_t i = 0; i < n; ++i)
        scratch[i] = TransformPoint(points[i].position, D);
    int32_t count = 0;
    for (const CrushRequest& c : requests.crushes) {
        const float a = CrumpleRamp(c.strength, 0.034952912f), b = CrumpleRamp(c.strength, 0.007481559f);
        const Vector3 e = Scale(c.size, 0.5f);
        for (int32_t i = 0; i < n; ++i) {
            float& w = points[i].crumple;
            if (!(w < 1.0f)) continue;
            // Turns the offset into the box's own axes, so a tilted box needs just a comparison
            // with its half sizes. A point exactly on a face is outside.
            const Vector3 q = TransformPoint(Sub(scratch[i], c.centre), c.inverseOrientation);
            if (std::fabs(q.x) < e.x && std::fabs(q.y) < e.y && std::fabs(q.z) < e.z) {
                Crumple(w, a, b);
                ++count;
            }
        }
    }
    for (const DentRequest& d : requests.dents) {
        const float a = CrumpleRamp(d.strength, 0.034952912f), b = CrumpleRamp(d.strength, 0.007481559f);
        for (int32_t i = 0; i < n; ++i) {
            float& w = points[i].crumple;
            if (!(w < 1.0f)) continue;
            const Vector3 r = Sub(d.centre, scratch[i]);
            // Comparing squares saves a square root; a radius of 0 hits nothing.
            if (d.radius * d.radius > Dot(r, r)) {
                Crumple(w, a, b);
                ++count;
            }
        }
    }
    counter += count;
    return count;
}

// The arrays go first because their pointers are read from the mesh block, which is freed last.
// Null arrays are harmless to delete.
void DeformMesh::Destroy(DeformMesh* mesh) {
    if (mesh == nullptr) return;
    FreeRigStorage(mesh->points);
    FreeRigStorage(mesh->restPoints);
    FreeRigStorage(mesh->springs);
    FreeRigStorage(mesh->restSprings);
    FreeRigStorage(mesh->records);
    FreeRigStorage(mesh->restRecords);
    FreeRigStorage(mesh);
}
