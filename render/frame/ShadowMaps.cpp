/*
 * Prepares and records the shadow-map pass. UpdateShadowViews reads the option, places a camera
 * towards the sun and computes the light's projections, leaving the results in file-level state
 * that the accessors expose. BuildShadowPasses then copies the light direction and bias into a
 * begin record and appends the clear, the casters and an end record, so UpdateShadowViews should
 * run first for the matrices to be current. The second half holds the matrix arithmetic as
 * templates, run in float for the pass and in double through a separate entry point. When an input
 * is missing or degenerate, the previous projections stay in use.
 */
#include "render/frame/ShadowMaps.h"

#include "game/flow/GameFlowManager.h"
#include "platform/gfx/GfxTypes.h"
#include "render/device/RenderDeviceContext.h"
#include "render/effects/DrawState.h"
#include "render/effects/EffectStateManager.h"
#include "render/effects/EffectSystem.h"
#include "render/effects/eEffect.h"
#include "render/frame/FrameBuild.h"
#include "render/frame/FramePasses.h"
#include "render/frame/FrameServices.h"
#include "render/frame/RenderTargets.h"
#include "render/frame/ShadowMapMeshes.h"
#include "render/handoff/RenderPlatform.h"
#include "render/lighting/TimeOfDay.h"
#include "render/resources/Views.h"
#include "render/view/MatrixFunctions.h"
#include "render/view/ViewPlatform.h"
#include "world/WorldRender.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace render {

namespace {

constexpr int kShadowOption = 14;
constexpr int kSunView = 27;
constexpr int kShadowProjectionView = 29;
constexpr int kLightProjectionView = 31;
// The camera stands 2000 units from the player's eye, so the near and far planes below cover 350
// units on the sun's side of it and 250 beyond.
constexpr float kSunDistance = 2000.0f;
// A full turn is 65536, so 910 is about 5 degrees; at 2000 units that spans roughly 175 units.
constexpr uint16_t kSunFieldOfView = 910;
constexpr float kSunNear = 1650.0f;
constexpr float kSunFar = 2250.0f;
constexpr uint32_t kShadowScenery = 0x200;

int32_t gSize = 0;
float gValues[6] = {0, 0, 0, 0, 0, 0};
float gLightDirection[4] = {0, 0, 1, 0};
Matrix4 gProjection = Matrix4Identity();
Matrix4 gLight = Matrix4Identity();
Matrix4 gBias = Matrix4Identity();
Matrix4 gSunProjection = Matrix4Identity();
// Set by the first successful computation and kept through later failures, so readers go on
// getting the last good matrix.
bool gHaveProjection = false;
// Render thread: between the shadow-begin and shadow-end records.
bool gDrawing = false;

bool ShadowsOn() {
    return RenderPlatform::GetOption(kShadowOption) != 0;
}

// Refuses infinite and NaN components. On false the output may be partly written.
bool SunDirection(float out[3]) {
    const TimeOfDayLighting* lighting = GetTimeOfDayLighting();
    if (!lighting) return false;
    for (int i = 0; i < 3; ++i) {
        out[i] = lighting->sunDirection[i];
        if (!std::isfinite(out[i])) return false;
    }
    return true;
}

// Carries the values themselves, so the render thread does not read the globals while the game
// thread updates them for another frame.
struct ShadowBeginPayload {
    uint32_t zero[2];
    float lightDirection[4];
    float bias[16];
};
struct ShadowEndPayload {
    uint32_t zero[2];
};

// Render states are 32-bit words, and the depth biases are floats passed by their bits: 0.4f goes
// in as 0x3ECCCCCD, not as a rounded integer.
uint32_t FloatWord(float value) {
    return std::bit_cast<uint32_t>(value);
}

// The shadow pass's device state; the road reads the light and the bias
// matrix for the whole frame.
void DoShadowBegin(void* record) {
    const auto& p = PayloadOf<ShadowBeginPayload>(record);
    // Set ahead of the device test, as DoShadowEnd clears it ahead of its own, so the pair stays
    // balanced without a device.
    gDrawing = true;
    RefreshPresentationState();
    if (eEffect* road = GetEffect(EEFFECT_ROAD)) {
        road->SetVector(EffectParam::cvLightDirection, p.lightDirection);
        if (road->IsBound(EffectParam::cmShadowMapBiasMatrix))
            road->SetMatrixTransposed(EffectParam::cmShadowMapBiasMatrix, p.bias);
    }
    ResetSamplerStateCache();
    platform::gfx::IGfxDevice* device = RenderDevice();
    if (!device) return;
    SetRenderStateCached(device, platform::gfx::kRsMultisampleAntialias, 0);
    device->SetPixelShader(nullptr);
    SetRenderStateCached(device, platform::gfx::kRsZEnable, 1);
    SetEffectPassMode(kPassShadows);
    // Both biases push the stored depth away from the light, the first in proportion to the
    // surface's slope, which keeps lit surfaces from shadowing themselves.
    SetRenderStateCached(device, platform::gfx::kRsSlopeScaleDepthBias, FloatWord(0.4f));
    SetRenderStateCached(device, platform::gfx::kRsDepthBias, FloatWord(0.00001f));
}

void DoShadowEnd(void*) {
    gDrawing = false;
    platform::gfx::IGfxDevice* device = RenderDevice();
    if (!device) return;
    SetRenderStateCached(device, platform::gfx::kRsMultisampleAntialias, 1);
    SetRenderStateCached(device, platform::gfx::kRsZEnable, 1);
    device->SetPixelShader(nullptr);
    // Zero has the same bits as 0.0f. Without this the later passes would draw with the shadow
    // pass's bias.
    SetRenderStateCached(device, platform::gfx::kRsSlopeScaleDepthBias, 0);
    SetRenderStateCached(device, platform::gfx::kRsDepthBias, 0);
}

} // namespace

// The merged static casters start with an empty list: a section's meshes
// are made when it loads.
void CreateShadowMapSections() {
    DestroyShadowMapMeshes();
}

bool IsDrawingShadowMap() {
    return gDrawing;
}

platform::gfx::IBaseTexture* CurrentShadowMapTexture() {
    const RenderTargetEntry* entry = GetRenderTarget(kTargetShadowMap);
    return entry ? entry->texture : nullptr;
}

// Null until a projection has been computed. The pointer is to file-level storage, whose contents
// change with the next successful update.
const float* ShadowProjectionMatrix() {
    return gHaveProjection ? &gProjection.m[0][0] : nullptr;
}

const float* ShadowMapViewProjection() {
    // View 29 draws the map through an identity view matrix.
    return gHaveProjection ? &gProjection.m[0][0] : nullptr;
}

const float* ShadowPassValues() {
    return gValues;
}

const float* ShadowLightDirection() {
    return gLightDirection;
}

const float* ShadowBiasMatrix() {
    return &gBias.m[0][0];
}

const float* SunCameraProjection() {
    return &gSunProjection.m[0][0];
}

// Called for the views and again for the pass, so the size and the values follow the option as it
// stands at each.
void UpdateShadowParameters() {
    gSize = ShadowMapSize(RenderPlatform::GetOption(kShadowOption));
    ShadowParameters(gSize, gValues);
}

// Without a player camera or a usable sun direction it returns early and the sun view keeps its
// last placement.
void PlaceSunCamera() {
    const eView& player = GetView(kPlayer1View);
    if (!player.camera) return;
    float eye[3], forward[3], sun[3];
    ViewCamerasService::Get().EyeAndForward(player.camera, eye, forward);
    if (!SunDirection(sun)) return;
    // The direction points from the ground to the sun, so adding it moves the eye up towards the
    // sun; the camera then looks back at the player's eye.
    const float sunEye[3] = {eye[0] + kSunDistance * sun[0], eye[1] + kSunDistance * sun[1],
                             eye[2] + kSunDistance * sun[2]};
    // Straight down the up axis has no look-at with that up: the sun
    // straight overhead looks down with y as its up.
    const float horizontal = sun[0] * sun[0] + sun[1] * sun[1];
    // A sun of (0, 0, 1) has no horizontal part and takes y as up; (0.6, 0, 0.8) gives 0.36 and
    // takes z.
    const float up[3] = {0.0f, horizontal > 1e-8f ? 0.0f : 1.0f, horizontal > 1e-8f ? 1.0f : 0.0f};
    Matrix4 camera;
    eMatrixLookAt(camera, sunEye, eye, up);
    FrameCamerasService::Get().SetFaceCamera(kSunView, camera, kSunNear, kSunFar, kSunFieldOfView,
                                             FrameAnimationService::Get().CinematicCameraFlag());
    // The view's own matrices are filled here as well, since the sun projection is read back from
    // them on the next line.
    if (eViewPlatform* record = eViewPlatform::Get(kSunView)) {
        eViewPlatform::SetFromCamera(*record, GetView(kSunView), camera, kSunNear, kSunFar,
                                     Angle16(kSunFieldOfView));
        gSunProjection = record->projection;
    }
}

// Updates the road's light direction first and the matrices after it, so a failed computation
// still leaves the new direction beside the old matrices.
void ComputeShadowProjections() {
    const eView& player = GetView(kPlayer1View);
    const eViewPlatform* view = eViewPlatform::Get(kPlayer1View);
    float sun[3];
    if (!player.camera || !view || !SunDirection(sun)) return;
    CameraLens lens;
    ViewCamerasService::Get().Lens(player.camera, lens);
    // The light direction the road is given: never flatter than z 0.1.
    float l[3] = {sun[0], sun[1], std::max(sun[2], 0.1f)};
    // A sun on the horizon at (1, 0, 0) is lifted to (1, 0, 0.1) and comes out near (0.995, 0,
    // 0.0995).
    const float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    if (length > 0.0f)
        for (int i = 0; i < 3; ++i)
            gLightDirection[i] = l[i] / length;
    gLightDirection[3] = 0.0f;
    LiSPSMMatrices m;
    // Gets the sun as it was read, because the computation applies the same floor to z itself. A
    // size not yet set counts as 1024, since zero would be refused.
    if (!ComputeLiSPSM(view->view, uint16_t(lens.fieldOfView), float(RenderPlatform::ScreenWidth()),
                       float(RenderPlatform::ScreenHeight()), sun, gSize > 0 ? gSize : 1024, false, &m))
        return;
    gProjection = m.projection;
    gLight = m.light;
    gBias = m.bias;
    gHaveProjection = true;
    // Both projections also go into view records, so that passes drawing through those views pick
    // them up.
    if (eViewPlatform* record = eViewPlatform::Get(kShadowProjectionView))
        eViewPlatform::SetFromProjection(*record, m.projection);
    if (eViewPlatform* record = eViewPlatform::Get(kLightProjectionView))
        eViewPlatform::SetFromProjection(*record, m.light);
}

// The size comes first because the bias matrix depends on it.
void UpdateShadowViews() {
    if (!ShadowsOn()) return;
    UpdateShadowParameters();
    PlaceSunCamera();
    ComputeShadowProjections();
}

// Casters are chosen through the sun's view but drawn through the shadow projection's view. The
// records run in the order they are appended, so the begin and end records must enclose all the
// others.
void BuildShadowPasses(RenderCommandBuffer& frame, VisibilitySet& set) {
    if (!ShadowsOn()) return;
    UpdateShadowParameters();
    ShadowBeginPayload begin{};
    std::memcpy(begin.lightDirection, gLightDirection, sizeof begin.lightDirection);
    std::memcpy(begin.bias, &gBias.m[0][0], sizeof begin.bias);
    AppendRecord(frame, "ShadowBegin", &DoShadowBegin, begin);
    // Outside the race the map is only cleared to white: everything is lit.
    AppendViewTargetRecord(frame, kShadowProjectionView, 0xFFFFFFFFu);
    if (GetGameFlowState() == kGameFlowState_Racing) {
        AppendOverriddenList(frame, kShadowProjectionView, "RenderLiSPSMAlphaTex", nullptr,
                             "smackableShadows");
        set.SubmitView(GetView(kSunView), kShadowScenery);
        AppendOverriddenList(frame, kShadowProjectionView, "RenderLiSPSMAlphaTex", nullptr, "worldShadows");
        // The merged casters are drawn right after the scenery's own list, into the same target.
        AppendShadowMeshRecord(frame, &GetViewRenderState(kShadowProjectionView));
        FrameCars& cars = FrameCarsService::Get();
        if (cars.CarShadowsOn()) {
            // Polygons queued while the cars draw their shadows fall under a marker of their own.
            const int marker = OpenPolygonMarker();
            cars.DrawCarShadows(GetView(kSunView));
            ClosePolygonMarker(marker);
            AppendOverriddenList(frame, kShadowProjectionView, "RenderLiSPSM", "RenderLiSPSMMatrixPalette",
                                 "carShadows");
        }
    }
    // Appended outside the race too, since the begin record always needs its state undone.
    AppendRecord(frame, "ShadowEnd", &DoShadowEnd, ShadowEndPayload{});
}

// Puts back the starting values, after which the projection accessors return null until the next
// successful computation.
void ResetShadowMapState() {
    gSize = 0;
    std::fill(std::begin(gValues), std::end(gValues), 0.0f);
    gLightDirection[0] = gLightDirection[1] = gLightDirection[3] = 0.0f;
    gLightDirection[2] = 1.0f;
    gProjection = gLight = gBias = gSunProjection = Matrix4Identity();
    gHaveProjection = false;
    gDrawing = false;
}

} // namespace render

namespace render {

namespace {

// Elements are [row][column] and points are row vectors, so translation sits in row 3.
template <typename T> struct M4 { T m[4][4]; };

template <typename T> M4<T> Identity() {
    M4<T> r{};
    for (int i = 0; i < 4; ++i)
        r.m[i][i] = T(1);
    return r;
}

// With row vectors the left factor applies first: Mul(a, b) means a, then b.
template <typename T> M4<T> Mul(const M4<T>& a, const M4<T>& b) {
    M4<T> r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            T s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

template <typename T> M4<T> From(const Matrix4& m) {
    M4<T> r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = T(m.m[i][j]);
    return r;
}

// The general inverse by cofactors; false when singular.
template <typename T> bool Invert(const M4<T>& a, M4<T>* out) {
    // Read as a flat array, element row * 4 + column, so m[5] is [1][1]. The cofactors fill a
    // separate array, and the output is written only on success.
    const T* m = &a.m[0][0];
    T inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const T det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Written as a negated comparison so that a NaN determinant is refused as well.
    if (!(std::fabs(double(det)) > 1e-30) || !std::isfinite(double(det))) return false;
    for (int i = 0; i < 16; ++i)
        (&out->m[0][0])[i] = inv[i] / det;
    return true;
}

template <typename T> struct V3 { T x, y, z; };
template <typename T> V3<T> Cross(const V3<T>& a, const V3<T>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Leaves the vector unchanged when its length is zero or not finite.
template <typename T> bool Normalise(V3<T>& v) {
    const T l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(l > T(0)) || !std::isfinite(double(l))) return false;
    v = {v.x / l, v.y / l, v.z / l};
    return true;
}
// Use w of 1 for points and 0 for directions, which drops the translation. There is no divide by
// w, so it suits only matrices without perspective.
template <typename T> V3<T> Transform(const V3<T>& p, const M4<T>& m, T w) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + w * m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + w * m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + w * m.m[3][2]};
}

// The point where three planes (a, b, c, d: ax + by + cz + d = 0) meet.
template <typename T> bool Meet(const T p[4], const T q[4], const T r[4], V3<T>* out) {
    // Each plane's d weights the cross product of the other two normals, and the sum is divided by
    // the triple product. The planes x = 1, y = 2 and z = 3 have d of -1, -2 and -3 and give (1,
    // 2, 3). Planes that share no single point have a triple product near zero and are refused.
    const V3<T> n1{p[0], p[1], p[2]}, n2{q[0], q[1], q[2]}, n3{r[0], r[1], r[2]};
    const V3<T> c23 = Cross(n2, n3), c31 = Cross(n3, n1), c12 = Cross(n1, n2);
    const T det = n1.x * c23.x + n1.y * c23.y + n1.z * c23.z;
    if (!(std::fabs(double(det)) > 1e-20)) return false;
    out->x = -(p[3] * c23.x + q[3] * c31.x + r[3] * c12.x) / det;
    out->y = -(p[3] * c23.y + q[3] * c31.y + r[3] * c12.y) / det;
    out->z = -(p[3] * c23.z + q[3] * c31.z + r[3] * c12.z) / det;
    return true;
}

template <typename T> struct LiSPSM { M4<T> projection, light, bias; };

// Goes from the camera's frustum through a light-aligned basis to a warped and a plain projection
// that share their first and last steps. The output can be partly written when a late check fails,
// so callers copy from it only on true.
template <typename T>
bool Compute(const Matrix4& viewMatrix, uint16_t fov, float width, float height, const float sun[3],
             int32_t size, bool transposed, LiSPSM<T>* out) {
    if (!(width > 0.0f) || !(height > 0.0f) || size <= 0) return false;
    const M4<T> V = From<T>(viewMatrix);
    // 1. The focus frustum (near 0.01, far 10) and its corners.
    const T f = T(fov) * T(6.283185307179586) / T(65536);
    M4<T> focus{};
    focus.m[0][0] = T(1) / std::tan(f / T(2));
    focus.m[1][1] = T(-1) / std::tan(f * (T(height) / T(width)) / T(2));
    // These are 10 / 9.99 and that times -0.01, which take z from 0.01 to 10 onto 0 to 1 after the
    // divide by w.
    focus.m[2][2] = T(1.001001);
    focus.m[2][3] = T(1);
    focus.m[3][2] = T(-0.01001001);
    if (!std::isfinite(double(focus.m[0][0])) || !std::isfinite(double(focus.m[1][1]))) return false;
    T planes[6][4];
    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < 2; ++s) {
            T* p = planes[2 * k + s];
            // A plane is the w column plus or minus the column of one axis, so planes 2k and 2k +
            // 1 are the two opposite sides for axis k.
            for (int i = 0; i < 4; ++i)
                p[i] = focus.m[i][3] + (s == 0 ? focus.m[i][k] : -focus.m[i][k]);
            const T l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            if (!(l > T(0))) return false;
            for (int i = 0; i < 4; ++i)
                p[i] /= l;
        }
    // The bits of the corner number pick one side per axis: corner 5, binary 101, is where planes
    // 1, 2 and 5 meet.
    V3<T> corners[8];
    for (int c = 0; c < 8; ++c)
        if (!Meet(planes[c & 1], planes[2 + ((c >> 1) & 1)], planes[4 + ((c >> 2) & 1)], &corners[c]))
            return false;
    // 2. The light direction, never flatter than z 0.1.
    V3<T> L{T(sun[0]), T(sun[1]), T(sun[2])};
    if (!std::isfinite(double(L.x)) || !std::isfinite(double(L.y)) || !std::isfinite(double(L.z)))
        return false;
    if (L.z < T(0.1)) L.z = T(0.1);
    if (!Normalise(L)) return false;
    // About 32.62 with the fixed depths 0.01 and 10. It is the distance from the warp's viewpoint
    // to the box.
    const T P = (T(0.01) + std::sqrt(T(0.01) * T(10))) / T(0.01);
    // 3. The light basis in camera space: x across, y the light (the map's
    // depth runs along it), z the view direction seen across the light
    // (the warp's axis).
    V3<T> Lc = Transform(L, V, T(0));
    if (!Normalise(Lc)) return false;
    // Perpendicular to both the light and the view axis. It vanishes when the light runs along the
    // view axis, and the computation then fails. A light of (0, 1, 0) in camera space gives x for
    // this axis and z for the next, so the basis is the identity.
    V3<T> a = Cross(V3<T>{0, 0, -1}, Lc);
    if (!Normalise(a)) return false;
    V3<T> b = Cross(a, Lc);
    if (!Normalise(b)) return false;
    M4<T> basis = Identity<T>();
    const V3<T> axes[3] = {a, Lc, b};
    // The axes fill columns, so a row vector times the basis yields its dot product with each
    // axis.
    for (int c = 0; c < 3; ++c) {
        basis.m[0][c] = axes[c].x;
        basis.m[1][c] = axes[c].y;
        basis.m[2][c] = axes[c].z;
    }
    for (V3<T>& p : corners)
        p = Transform(p, basis, T(1));
    // 4. The box and its centre.
    V3<T> lo = corners[0], hi = corners[0];
    for (const V3<T>& p : corners) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    // This is the warp's viewpoint: the middle in x, 15 units below the middle in y, and P in
    // front of the smallest z.
    V3<T> centre{(lo.x + hi.x) / T(2), (lo.y + hi.y) / T(2) - T(15), lo.z - P};
    // 5. The widest angles and the nearest depth of the corners ahead.
    T maxX = 0, maxY = 0, minZ = std::numeric_limits<T>::max();
    bool any = false;
    for (const V3<T>& p : corners) {
        // The viewpoint lies P before the lowest corner, so dz is at least about 32.62 for finite
        // corners, and the smallest one is P up to rounding.
        const T dz = p.z - centre.z;
        if (!(dz > T(0))) continue;
        any = true;
        maxX = std::max(maxX, std::fabs((p.x - centre.x) / dz));
        maxY = std::max(maxY, std::fabs((p.y - centre.y) / dz));
        minZ = std::min(minZ, dz);
    }
    if (!any || !(maxX > T(0)) || !(maxY > T(0))) return false;
    // Moved back after the angles were measured, so the corners end up slightly inside them and
    // the nearest lies 1.2 beyond the warp's near plane.
    centre.z -= T(1.2);
    // 6. The translation and the orthographic light projection over the box.
    M4<T> translation = Identity<T>();
    translation.m[3][0] = -centre.x;
    translation.m[3][1] = -centre.y;
    translation.m[3][2] = -centre.z;
    V3<T> tlo{}, thi{};
    for (int c = 0; c < 8; ++c) {
        const V3<T> p = Transform(corners[c], translation, T(1));
        // The first corner seeds the box; starting from zero would draw the origin into it.
        if (c == 0) tlo = thi = p;
        tlo = {std::min(tlo.x, p.x), std::min(tlo.y, p.y), std::min(tlo.z, p.z)};
        thi = {std::max(thi.x, p.x), std::max(thi.y, p.y), std::max(thi.z, p.z)};
    }
    // A box flat along any axis would divide by zero below.
    if (!(thi.x > tlo.x) || !(thi.y > tlo.y) || !(thi.z > tlo.z)) return false;
    M4<T> ortho = Identity<T>();
    // Takes x and y to -1..1 and z to 0..1. For x from 2 to 6 the scale is 0.5 and the offset -2,
    // so 2 lands on -1 and 6 on 1.
    ortho.m[0][0] = T(2) / (thi.x - tlo.x);
    ortho.m[1][1] = T(2) / (thi.y - tlo.y);
    ortho.m[2][2] = T(1) / (thi.z - tlo.z);
    ortho.m[3][0] = (tlo.x + thi.x) / (tlo.x - thi.x);
    ortho.m[3][1] = (thi.y + tlo.y) / (tlo.y - thi.y);
    ortho.m[3][2] = tlo.z / (tlo.z - thi.z);
    // 7. The warp.
    const T W = T(10) * minZ;
    if (!(std::fabs(double(W - P)) > 1e-12)) return false;
    // A perspective along the third axis: w becomes z, depth P maps to 0 and depth W to 1. Nearer
    // parts of the view thus take a larger share of the map.
    M4<T> warp{};
    warp.m[0][0] = T(1) / (T(2.27) * maxX);
    warp.m[1][1] = T(1) / (T(10) * maxY);
    warp.m[2][2] = W / (W - P);
    warp.m[2][3] = T(1);
    warp.m[3][2] = W * P / (P - W);
    // 8. The remap into the map's axes and depth range.
    M4<T> A{};
    // Swaps the last two axes: the warp's depth becomes the map's y, and the direction along the
    // light becomes its depth. Together with B, y is (depth - 0.5) * 1.6666666 and the new depth
    // is 0.5 - 0.5 * y, so a point higher towards the light gets a smaller depth.
    A.m[0][0] = 1;
    A.m[1][2] = -1;
    A.m[2][1] = 1;
    A.m[3][1] = T(-0.5);
    A.m[3][2] = T(1.5);
    A.m[3][3] = 1;
    M4<T> B = Identity<T>();
    B.m[1][1] = T(1.6666666);
    B.m[2][2] = T(0.5);
    B.m[3][2] = T(-0.25);
    // 9.
    const M4<T> lead = Mul(Mul(V, basis), translation);
    out->projection = Mul(Mul(Mul(lead, warp), A), B);
    out->light = Mul(Mul(Mul(lead, ortho), A), B);
    // 10. The bias matrix: identity - M' x M^-1, M' with 2 / size on its
    // translation terms.
    M4<T> inverse;
    if (!Invert(out->projection, &inverse)) return false;
    M4<T> shifted = out->projection;
    // One texel of a map whose clip space runs from -1 to 1: a size of 1024 gives 0.001953125.
    const T step = T(2) / T(size);
    if (transposed) {
        shifted.m[0][3] += step;
        shifted.m[1][3] += step;
    } else {
        shifted.m[3][0] += step;
        shifted.m[3][1] += step;
    }
    // Only the shift survives the subtraction, so apart from rounding the bias is zero outside row
    // 3, or outside rows 0 and 1 in the transposed case.
    const M4<T> product = Mul(shifted, inverse);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->bias.m[i][j] = (i == j ? T(1) : T(0)) - product.m[i][j];
    // Catches overflow and NaN from the steps above, so a true result has a finite projection and
    // bias.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!std::isfinite(double(out->projection.m[i][j])) || !std::isfinite(double(out->bias.m[i][j])))
                return false;
    return true;
}

} // namespace

// Options other than 2 and 3 give 1024, including 0, for which the pass itself is not built.
int32_t ShadowMapSize(int32_t option) {
    return option == 2 ? 1600 : option == 3 ? 2048 : 1024;
}

void ShadowParameters(int32_t size, float out[6]) {
    out[0] = 0.2f;
    out[1] = -0.0003f;
    out[2] = -0.0005f;
    // The width of a texel in texture coordinates, 1/1024 for a size of 1024; a size of zero gives
    // 0 instead of a division by zero.
    out[3] = size > 0 ? 1.0f / float(size) : 0.0f;
    out[4] = 0.0f;
    out[5] = 2.0f;
}

// Works on a local result and copies it out only on success, so a failed call leaves the caller's
// matrices as they were. The copy relies on both layouts being 16 consecutive floats.
bool ComputeLiSPSM(const Matrix4& view, uint16_t fov, float width, float height, const float sun[3],
                   int32_t size, bool transposed, LiSPSMMatrices* out) {
    LiSPSM<float> r;
    if (!Compute(view, fov, width, height, sun, size, transposed, &r)) return false;
    std::memcpy(&out->projection, r.projection.m, sizeof out->projection);
    std::memcpy(&out->light, r.light.m, sizeof out->light);
    std::memcpy(&out->bias, r.bias.m, sizeof out->bias);
    return true;
}

// The same steps in double precision, with the same inputs and the same failure behaviour.
bool ComputeLiSPSMDouble(const Matrix4& view, uint16_t fov, float width, float height, const float sun[3],
                         int32_t size, bool transposed, LiSPSMMatricesDouble* out) {
    LiSPSM<double> r;
    if (!Compute(view, fov, width, height, sun, size, transposed, &r)) return false;
    std::memcpy(out->projection, r.projection.m, sizeof out->projection);
    std::memcpy(out->light, r.light.m, sizeof out->light);
    std::memcpy(out->bias, r.bias.m, sizeof out->bias);
    return true;
}

} // namespace render
