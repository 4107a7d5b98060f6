#pragma once
// View set-up and render services: a view's matrices and planes set from its
// camera, or reset to identity; the sky parameter set made at the renderer
// start; and the shader level the device supports. Until they exist no view
// changes, no sky set is made and the level stays unmeasured.
namespace render {

// The sky parameter values the effects read: the first value (the sky's
// speed scale), the ambient and specular colours, the light vector and the
// world lighting flag. None until the sky parameter set is made.
struct SkyParameters {
    float firstValue;
    float ambientColour[4];
    float specularColour[4];
    float lightVector[4];
    bool worldLighting;
};
const SkyParameters* GetSkyParameters();
// Puts a parameter set in place (null: none).
void SetSkyParameters(const SkyParameters* parameters);

// farClip < 0: the camera's own.
void SetUpViewFromCamera(int view, float farClip);
void ResetViewToIdentity(int view);
void CreateSkyParameters();
// The shader level the device supports (1, 2 or 3); kUnmeasuredShaderLevel
// until it can be measured.
constexpr int kUnmeasuredShaderLevel = 5;
int MeasureShaderLevel();
// The box test of a view: 0 outside, 1 partly inside, 2 inside (matrix:
// the box's placement, null for world space). Every box counts as inside
// until the views' planes exist.
int ViewBoxVisibleState(int view, const float min[3], const float max[3], const float* matrix);
// Looks the special textures (the renderer's named helper textures) up
// again after textures or solids changed; none is kept until they exist.
void eLookupSpecialTextures();

} // namespace render
