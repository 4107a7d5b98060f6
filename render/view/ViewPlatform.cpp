/*
 * Keeps one record of matrices and frustum planes per view and answers visibility and projection
 * queries from it. SetUpViewFromCamera fetches the lens of the view's camera and hands it to
 * SetFromCamera, which builds the projections, multiplies view by projection and extracts the
 * planes from the product. BoxVisibility, IsPointInside and ProjectToScreen only read the stored
 * results, so a view has to be set up before its answers mean anything. Points are row vectors,
 * with the translation in row 3 of a matrix.
 */
#include "render/view/ViewPlatform.h"

#include "render/handoff/RenderPlatform.h"
#include "render/handoff/ViewSetUp.h"
#include "render/resources/Views.h"

#include <cmath>
#include <cstring>

namespace render {
namespace {

eViewPlatform gRecords[kRenderViewCount];

// 360 / 65536: a 16-bit angle in degrees.
constexpr float kAngleToDegrees = 0.0054931640625f;
constexpr float kNarrowScale = 1.100000039339067f;
constexpr float kClipShift = 0.005f;

bool IsPlayerView(int view) {
    return view == 1 || view == 2 || view == 5 || view == 6 || view == 25 || view == 40;
}

// w and v scale the half angle itself, not its tangent: 30 degrees with v 0.75 gives 22.5 degrees
// vertically. After the homogeneous divide, whose divisor is the view-space z, depth runs from 0
// at nearClip to 1 at farClip. The two distances must differ, since their difference is a divisor.
void Projection(Matrix4& out, Angle16 halfAngle, float w, float v, float nearClip, float farClip) {
    out = Matrix4{};
    const Angle16 a = Angle16FromUnits(float(halfAngle) * w);
    const Angle16 b = Angle16FromUnits(float(halfAngle) * v);
    out.m[0][0] = CosAngle16(a) / SinAngle16(a);
    out.m[1][1] = -CosAngle16(b) / SinAngle16(b);
    out.m[2][2] = farClip / (farClip - nearClip);
    out.m[2][3] = 1.0f;
    out.m[3][2] = -nearClip * out.m[2][2];
}

void Planes(eViewPlatform& r) {
    const Matrix4& m = r.viewProjection;
    // The signs of the columns 0, 1 and 2 added to column 3; the near plane
    // is column 2 alone.
    static constexpr int kColumn[6] = {0, 0, 1, 1, 2, 2};
    static constexpr float kSign[6] = {1, -1, 1, -1, 1, -1};
    for (int p = 0; p < 6; ++p) {
        for (int i = 0; i < 4; ++i) {
            const float c = m.m[i][kColumn[p]] * kSign[p];
            // Clip depth starts at 0, not at minus the homogeneous coordinate, so the near
            // condition is z >= 0 with no column 3 term.
            r.planes[p][i] = p == 4 ? c : m.m[i][3] + c;
        }
        // Dividing d along with the normal makes plane results true distances. A zero normal is
        // left as it is to avoid a division by zero.
        const float length = std::sqrt(r.planes[p][0] * r.planes[p][0] + r.planes[p][1] * r.planes[p][1] +
                                       r.planes[p][2] * r.planes[p][2]);
        if (length != 0.0f)
            for (float& x : r.planes[p])
                x /= length;
    }
}

} // namespace

eViewPlatform* eViewPlatform::Get(int view) {
    return view >= 0 && view < kRenderViewCount ? &gRecords[view] : nullptr;
}

void eViewPlatform::SetFromCamera(eViewPlatform& r, eView& view, const Matrix4& camera, float nearClip,
                                  float farClip, Angle16 fieldOfView) {
    r.view = camera;
    // With row vectors these elements would feed x, y and z into the homogeneous coordinate.
    r.view.m[0][3] = r.view.m[1][3] = r.view.m[2][3] = 0.0f;

    const int id = view.id;
    const bool environment = id >= kFirstEnvironmentView && id <= kLastEnvironmentView;
    // Environment views get the same angle both ways; for others a 4:3 screen gives 0.75.
    float v = environment ? 1.0f : 1.0f / RenderPlatform::ScreenAspect();
    float w = 1.0f;
    if (IsPlayerView(id)) {
        if (RenderPlatform::IsWideScreen()) {
            v *= 1.48f;
            // The widening shrinks as the field of view grows: 10 degrees gives 1.457, 60 degrees
            // (1.175 - 0.15) * 1.24 = 1.271.
            w = (1.175f - (float(fieldOfView) * kAngleToDegrees - 10.0f) * 0.003f) * 1.24f;
        } else {
            v *= kNarrowScale;
        }
    } else if (id == kPictureInPictureView) {
        if (RenderPlatform::IsWideScreen()) {
            v *= 0.837f;
            w *= 0.985f;
        } else {
            v *= kNarrowScale;
        }
    }
    const Angle16 half = Angle16(fieldOfView >> 1);
    Projection(r.projection, half, w, v, nearClip, farClip);
    // Through this projection a point between near and far gets a slightly smaller depth than
    // through the first. viewProjection and the planes do not use it.
    Projection(r.projection2, half, w, v, nearClip + kClipShift, farClip + kClipShift);
    // Taken from the unscaled field of view, so w and v do not affect it.
    view.pixelScale = eFocalLength(fieldOfView);
    eMatrixMultiply(r.viewProjection, r.view, r.projection);
    Planes(r);
}

void eViewPlatform::SetIdentity(eViewPlatform& r) {
    r.view = Matrix4Identity();
    r.projection = Matrix4Identity();
    eMatrixMultiply(r.viewProjection, r.view, r.projection);
}

void eViewPlatform::SetFromProjection(eViewPlatform& r, const Matrix4& projection) {
    r.view = Matrix4Identity();
    r.projection = projection;
    r.projection2 = projection;
    // With an identity view the product is the projection itself, so no multiply is needed.
    r.viewProjection = projection;
    Planes(r);
}

float eFocalLength(Angle16 fieldOfView) {
    const Angle16 half = Angle16(fieldOfView >> 1);
    const float t = SinAngle16(half) / CosAngle16(half);
    // A field of view of 90 degrees gives 640 / 1 = 640.
    return t == 0.0f ? 10.0f : 640.0f / t;
}

// Sums the smaller and larger product per matrix element instead of transforming eight corners.
// With scale -2, translation 10 and a range of 1 to 3, the products -2 and -6 give 4 to 8: centre
// 6, half-extent 2. A rotated box yields its enclosing axis-aligned box.
void eTransformBox(const Matrix4& m, const float min[3], const float max[3], float centre[3], float half[3]) {
    for (int i = 0; i < 3; ++i) {
        float lower = m.m[3][i];
        float upper = m.m[3][i];
        for (int j = 0; j < 3; ++j) {
            const float a = m.m[j][i] * min[j];
            const float b = m.m[j][i] * max[j];
            lower += a < b ? a : b;
            upper += a < b ? b : a;
        }
        centre[i] = (upper + lower) * 0.5f;
        half[i] = upper - centre[i];
    }
}

int BoxVisibility(const eViewPlatform& r, const float min[3], const float max[3], const float* matrix) {
    float c[3], e[3];
    if (matrix) {
        Matrix4 m;
        std::memcpy(&m, matrix, sizeof m);
        eTransformBox(m, min, max, c, e);
    } else {
        for (int i = 0; i < 3; ++i) {
            c[i] = (max[i] + min[i]) * 0.5f;
            e[i] = max[i] - c[i];
        }
    }
    int result = 2;
    for (const float* p : r.planes) {
        const float d = p[0] * c[0] + p[1] * c[1] + p[2] * c[2] + p[3];
        const float radius = std::fabs(p[0]) * e[0] + std::fabs(p[1]) * e[1] + std::fabs(p[2]) * e[2];
        // radius is the box's reach along the plane normal: d -1 with radius 3 straddles the
        // plane. A straddle does not end the loop, because a later plane can still reject the box.
        if (d + radius < 0.0f) return 0;
        if (d - radius < 0.0f) result = 1;
    }
    return result;
}

// Answers on BoxVisibility's scale, without the partial value. id indexes the records directly, so
// it must be a valid view index.
int eView::IsPointInside(const float point[3]) const {
    for (const float* p : gRecords[id].planes)
        if (p[0] * point[0] + p[1] * point[1] + p[2] * point[2] + p[3] < 0.0f) return 0;
    return 2;
}

void eView::ProjectToScreen(float out[3], const float point[3]) const {
    const Matrix4& m = gRecords[id].viewProjection;
    float h[4];
    for (int i = 0; i < 4; ++i)
        h[i] = point[0] * m.m[0][i] + point[1] * m.m[1][i] + point[2] * m.m[2][i] + m.m[3][i];
    const float x = h[0] / h[3];
    const float y = h[1] / h[3];
    out[0] = (x + 1.0f) * 0.5f * float(RenderPlatform::ScreenWidth());
    // y is flipped: clip y 1 is the top row, and 0.5 on a 720-line screen lands on 180.
    out[1] = (y - 1.0f) * -0.5f * float(RenderPlatform::ScreenHeight());
    out[2] = h[2] / h[3];
}

// The frame's view update reaches the records through these.
void SetUpViewFromCamera(int id, float farClip) {
    eViewPlatform* record = eViewPlatform::Get(id);
    if (!record) return;
    eView& view = GetView(id);
    CameraLens lens;
    ViewCamerasService::Get().Lens(view.camera, lens);
    Matrix4 camera;
    std::memcpy(&camera, lens.matrix, sizeof camera);
    // A negative farClip selects the lens's own far distance.
    eViewPlatform::SetFromCamera(*record, view, camera, lens.nearClip,
                                 farClip < 0.0f ? lens.farClip : farClip, lens.fieldOfView);
}

void ResetViewToIdentity(int id) {
    if (eViewPlatform* record = eViewPlatform::Get(id)) eViewPlatform::SetIdentity(*record);
}

// An index without a record counts as outside.
int ViewBoxVisibleState(int id, const float min[3], const float max[3], const float* matrix) {
    const eViewPlatform* record = eViewPlatform::Get(id);
    return record ? BoxVisibility(*record, min, max, matrix) : 0;
}

} // namespace render
