#pragma once
// Shadow maps: the sun casts one light-space perspective shadow map for
// player 1. Every frame the game thread places a narrow sun camera over the
// player (view 27, the culling view), computes the warped projection M
// (view 29, through which the map is drawn) and the plain light projection
// (view 31), and builds the shadow pass into the map target (entry 5): in a
// race the props, the scenery and the cars are drawn with the shadow
// techniques, outside it the map is only cleared to white. The road reads
// the map through M, the bias matrix and the shadow values set here.
#include "core/Matrix.h"
#include "platform/gfx/GfxDevice.h"
#include "render/device/RenderCommandBuffer.h"

#include <cstdint>

class SceneryViewList;
using VisibilitySet = SceneryViewList; // the world's scenery view list of the frame

namespace render {

// What the per-draw state reads of the shadow passes: whether a shadow map is
// being drawn, the shadow map texture, the shadow projection (view 29) and
// the current map's view-projection (row-major; null before they exist),
// and the pass's six values (four for cvShadowParams0, two for
// cvShadowParams1).
bool IsDrawingShadowMap();
platform::gfx::IBaseTexture* CurrentShadowMapTexture();
const float* ShadowProjectionMatrix();
const float* ShadowMapViewProjection();
const float* ShadowPassValues();

// The light direction the road is given ((x, y, z, 0), z never below 0.1
// before it is normalised), the bias matrix and the sun camera's projection
// of the last update (row-major).
const float* ShadowLightDirection();
const float* ShadowBiasMatrix();
const float* SunCameraProjection();

void CreateShadowMapSections();
// The per-frame step after the views were set up (nothing with option 14
// off): the shadow values, the sun camera over player 1 (eye 2000 along the
// sun, field of view 910, clips 1650 and 2250) and the shadow projections.
void UpdateShadowViews();
void UpdateShadowParameters();
void PlaceSunCamera();
void ComputeShadowProjections();
// The shadow pass of a frame, first among the passes (nothing with option
// 14 off).
void BuildShadowPasses(RenderCommandBuffer& frame, VisibilitySet& set);
// Tests and exit: the values above back at their start.
void ResetShadowMapState();

// The shadow-map edge by option 14: 2 gives 1600, 3 gives 2048, any other
// non-zero value 1024.
int32_t ShadowMapSize(int32_t option);

// The six shadow values of a map size: (0.2, -0.0003, -0.0005, 1 / size)
// for cvShadowParams0 and (0, 2.0) behind the per-effect biases of
// cvShadowParams1.
void ShadowParameters(int32_t size, float out[6]);

// The light-space perspective shadow projection of a player camera: the
// matrix M the map is drawn with, the plain orthographic light matrix and
// the bias matrix the world's shaders correct their lookups with, all
// row-vector matrices. `view` is the camera's view matrix, `fov` its field
// of view (16-bit angle), width and height the screen's, `sun` the sun
// direction and `size` the map's edge; `transposed` puts the bias terms in
// the fourth column. False (outputs unset) for a degenerate input.
struct LiSPSMMatrices {
    Matrix4 projection;
    Matrix4 light;
    Matrix4 bias;
};
bool ComputeLiSPSM(const Matrix4& view, uint16_t fov, float width, float height, const float sun[3],
                   int32_t size, bool transposed, LiSPSMMatrices* out);
// The same computed in double precision (a check of the float one).
struct LiSPSMMatricesDouble {
    double projection[4][4];
    double light[4][4];
    double bias[4][4];
};
bool ComputeLiSPSMDouble(const Matrix4& view, uint16_t fov, float width, float height, const float sun[3],
                         int32_t size, bool transposed, LiSPSMMatricesDouble* out);

} // namespace render
