#pragma once
// Shadow maps: the section table of static shadow casters, made when the
// renderer asks for its device, and the shadow-projection views computed
// from the main player view every frame. Until the shadow passes exist
// there is no table and no view changes.
#include "core/Matrix.h"
#include "platform/gfx/GfxDevice.h"

#include <cstdint>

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

void CreateShadowMapSections();
void UpdateShadowViews();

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

// Static shadow casters of a scenery section are merged into meshes of at
// most 0xFFFF indices: the mesh (0, 1, ...) each instance of the index
// counts goes into; an instance too big for an empty mesh still gets one.
int32_t ShadowMeshBatches(const uint32_t* indexCounts, int32_t count, int32_t* meshOf);

} // namespace render
