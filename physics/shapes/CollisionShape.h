#pragma once
// The narrow-phase record shared by every body, prop and wall test: an
// oriented box or a sphere in world space with the distance its centre moved
// in the current step. A test writes its single contact (point, normal,
// depth, which shape carries the point) back into the result shape.
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

struct CollisionShape {
    // Shape types; they index the pair table of Collide.
    enum : uint16_t { kNone = 0, kBox = 1, kSphere = 2, kTypeCount = 3 };

    // Depth of a shape that has not (yet) touched anything.
    static constexpr float kNoContactDepth = -100000.0f;

    bVector3 centre;        // w is 1 for a sphere
    bVector3 axes[3];       // unit axes of a box (rows 0..2 of its orientation)
    bVector3 scaledAxes[3]; // each axis times the half extent along it
    bVector3 contactPoint;  // result of the last test
    bVector3 normal;        // result: points from the second shape towards the first
    Vector3 halfExtents;    // a sphere holds its radius in all three
    uint16_t type;          // kNone, kBox or kSphere
    uint16_t pointOnFirst;  // 1 when the contact point moves with the first shape
    Vector3 motion;         // how far the centre moved in this step
    float depth;            // signed separation; negative when overlapping

    CollisionShape(const Matrix4& matrix, const Vector3& centre, const Vector3& halfExtents, int type,
                   const Vector3& motion) {
        Init(matrix, centre, halfExtents, type, motion);
    }

    // Fills the shape. A box takes its axes from matrix rows 0..2; a sphere
    // takes the largest half extent as its radius. Any other type gives an
    // empty shape (kNone) that never touches anything.
    void Init(const Matrix4& matrix, const Vector3& centre, const Vector3& halfExtents, int type,
              const Vector3& motion);

    // Tests first against second and writes the contact into result, which
    // callers pass as the first shape. Returns true when the shapes touch;
    // otherwise result keeps depth kNoContactDepth and flag 0.
    static bool Collide(const CollisionShape& first, const CollisionShape& second, CollisionShape& result);

    // Moves the shape by v, counting it as motion of this step.
    void Translate(const Vector3& v);

    float Radius() const { return halfExtents.x; }
};

// The point where the segment start..end crosses the plane through
// pointOnPlane with normal n. False when the segment runs along the plane
// (|n·(end - start)| <= 1e-6) or crosses it outside the segment.
bool SegmentPlaneIntersect(const Vector3& n, const Vector3& pointOnPlane, const Vector3& start,
                           const Vector3& end, Vector3& out);

// For a point inside the sphere, the distance along the unit direction from
// the point to the sphere's surface; 0 for a point not inside.
float RaySphereExit(const Vector3& centre, const Vector3& direction, const Vector3& point, float radius);
