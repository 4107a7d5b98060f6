/*
 * Lays a 4 x 4 grid of vertices under a car and queues it as shadow quads. Render takes the fade
 * from the car's height, has Grid place the vertices in the car's own plane, then moves them by
 * one of two ways: along the car's up axis in the front end, or onto the collision ground
 * elsewhere. Without a collider the grid outside the front end stays in the car's plane. Alpha
 * then turns the fade and the car's tilt into one opacity for all nine quads.
 */
#include "car/drawing/CarShadow.h"

#include "car/drawing/CarRenderInfo.h"
#include "game/flow/GameFlowManager.h"
#include "render/view/Poly.h"
#include "world/collision/WCollisionMgr.h"

#include <algorithm>
#include <cmath>

namespace CarShadow {

namespace {

constexpr float kQueryHeight = 1.25f;
// Limits how far a vertex may lie from the car's position, measured along the ground normal,
// before its own ground height is no longer used.
constexpr float kPlaneReach = 20.0f;
// Keeps the shadow just above the ground, so that the two surfaces do not coincide.
constexpr float kGroundLift = 0.02f;

// The ground height under a drawing-space point; false when nothing is
// found. The collision world's axes are (-y, z, x) of the drawing's.
bool GroundUnder(const WCollider* collider, const float p[3], float* height, Vector3* normal) {
    WCollisionTri tri(kQueryHeight);
    // The drawing point (1, 2, 3) is looked up as (-2, 3, 1). The normal is turned back the other
    // way below: flat ground's (0, 1, 0) becomes (0, 0, 1).
    const Vector3 query{-p[1], p[2], p[0]};
    tri.FindUnderPointWithCollider(collider, query, false);
    if (!tri.IsValid()) return false;
    *height = tri.GetHeightAt(query);
    if (normal != nullptr) {
        Vector3 n;
        tri.GetNormal(n);
        *normal = Vector3{n.z, -n.x, n.y};
    }
    // Height and normal may already have been written when this returns false, so callers must go
    // by the result.
    return std::isfinite(*height);
}

} // namespace

float Fade(float h) {
    // Written as a negated test so that a NaN height also gives 0. A height of 0.35 gives 0.5.
    if (!(h > 0.0f)) return 0.0f;
    return h >= kFadeHeight ? 1.0f : h / kFadeHeight;
}

int Alpha(bool frontEnd, float fade, float carZAxisZ) {
    // In the front end base equals top, so the tilt and fade drop out and alpha is 190. Elsewhere
    // a level car on the ground gets 180, the same car at fade 0.5 gets 90, and one lying on its
    // side gets 0.
    const float base = frontEnd ? 95.0f : 0.0f, top = frontEnd ? 95.0f : 90.0f;
    const float z = std::isfinite(carZAxisZ) ? std::fabs(carZAxisZ) : 0.0f;
    const float a = 2.0f * (base + z * (1.0f - fade) * (top - base));
    if (!(a > 0.0f)) return 0;
    return a >= 254.0f ? 254 : int(a);
}

void Grid(const Vector3& boxMin, const Vector3& boxMax, const Matrix4& car, float out[16][3],
          float uv[16][2]) {
    // The stretch is about the car's origin, not the box's centre. A box from -2 to 2 in x gives
    // columns at -2.28, -0.76, 0.76 and 2.28.
    const float x0 = 1.14f * boxMin.x, x1 = 1.14f * boxMax.x;
    const float y0 = 1.12f * boxMin.y, y1 = 1.12f * boxMax.y;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const float x = x0 + (x1 - x0) * float(col) / 3.0f, y = y0 + (y1 - y0) * float(row) / 3.0f;
            float* v = out[row * 4 + col];
            for (int c = 0; c < 3; ++c)
                v[c] = x * car.m[0][c] + y * car.m[1][c] + car.m[3][c];
            uv[row * 4 + col][0] = float(col) / 3.0f;
            uv[row * 4 + col][1] = float(row) / 3.0f;
        }
}

float Render(CarRenderInfo& car, const Matrix4& m) {
    const float position[3] = {m.m[3][0], m.m[3][1], m.m[3][2]};
    const float fade = Fade(position[2] - car.mGroundHeight);
    float grid[16][3], uv[16][2];
    Grid(car.mBoxMin, car.mBoxMax, m, grid, uv);
    const bool frontEnd = GetGameFlowState() == kGameFlowState_InFrontEnd;
    if (frontEnd) {
        // Along the car's up axis, by the shadow lift.
        float up[3] = {m.m[2][0], m.m[2][1], m.m[2][2]};
        // A zero up axis gives a zero direction, which leaves the grid where it is instead of
        // dividing by 0.
        const float length = std::sqrt(up[0] * up[0] + up[1] * up[1] + up[2] * up[2]);
        for (float& c : up)
            c = length > 0.0f ? c / length : 0.0f;
        for (float* v : grid)
            for (int c = 0; c < 3; ++c)
                v[c] -= up[c] * car.mShadowLift;
    } else if (car.mCollider != nullptr) {
        float h;
        Vector3 n{0, 0, 1};
        // Only the normal matters from this call, as h is found again for each vertex. A failed
        // search falls back to straight up.
        if (!GroundUnder(car.mCollider, position, &h, &n)) n = Vector3{0, 0, 1};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length > 0.0f) n = Vector3{n.x / length, n.y / length, n.z / length};
        for (float* v : grid) {
            const float along =
                n.x * (v[0] - position[0]) + n.y * (v[1] - position[1]) + n.z * (v[2] - position[2]);
            // The search runs first because it sets h. A vertex without ground, or too far along
            // the normal, takes the car's stored ground height without the lift.
            if (GroundUnder(car.mCollider, v, &h, nullptr) && std::fabs(along) < kPlaneReach)
                v[2] = h + kGroundLift;
            else
                v[2] = car.mGroundHeight;
        }
    }
    const int alpha = Alpha(frontEnd, fade, m.m[2][2]);
    if (car.mShadowTexture == nullptr || alpha < 1) return fade;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            render::ePoly poly;
            // The corners run round the quad's edge, not row by row: the first quad uses vertices
            // 0, 1, 5 and 4.
            const int corners[4] = {row * 4 + col, row * 4 + col + 1, (row + 1) * 4 + col + 1,
                                    (row + 1) * 4 + col};
            for (int k = 0; k < 4; ++k) {
                const int i = corners[k];
                poly.corners[k][0] = grid[i][0];
                poly.corners[k][1] = grid[i][1];
                poly.corners[k][2] = grid[i][2];
                poly.corners[k][3] = 1.0f;
                poly.uv[k][0] = uv[i][0];
                poly.uv[k][1] = uv[i][1];
                poly.colours[k][0] = poly.colours[k][1] = poly.colours[k][2] = 0x80;
                poly.colours[k][3] = uint8_t(alpha);
            }
            render::eRenderPoly(poly, car.mShadowTexture, nullptr);
        }
    return fade;
}

} // namespace CarShadow
