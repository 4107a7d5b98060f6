#pragma once
// The platform half of every view: its matrices and frustum planes, set up
// from the view's camera each frame with the wide-screen field-of-view rules,
// and the tests and projections made with them.
#include "core/Angle16.h"
#include "core/Matrix.h"

namespace render {

struct eView;

struct eViewPlatform {
    Matrix4 view;
    Matrix4 projection;
    Matrix4 viewProjection;
    // The projection with near and far moved out by 0.005.
    Matrix4 projection2;
    // Left, right, bottom, top, near, far: {a, b, c, d}, inside when ≥ 0.
    float planes[6][4];

    // The record of a view (47 in all); null for another index.
    static eViewPlatform* Get(int view);
    static void SetFromCamera(eViewPlatform& record, eView& view, const Matrix4& camera, float nearClip,
                              float farClip, Angle16 fieldOfView);
    static void SetIdentity(eViewPlatform& record);
    // An identity view matrix with the projection (both projections), the
    // product and the planes rebuilt: the shadow projections.
    static void SetFromProjection(eViewPlatform& record, const Matrix4& projection);
};
static_assert(sizeof(eViewPlatform) == 4 * 64 + 6 * 16);

// 640 / tan(half the field of view), or 10 when the tangent is 0.
float eFocalLength(Angle16 fieldOfView);
// The centre and half-extent of the box (min, max) placed by the matrix.
void eTransformBox(const Matrix4& matrix, const float min[3], const float max[3], float centre[3],
                   float halfExtent[3]);
// 0 outside, 1 partly inside, 2 inside the record's planes (matrix: the
// box's placement, null for world space).
int BoxVisibility(const eViewPlatform& record, const float min[3], const float max[3], const float* matrix);

} // namespace render
