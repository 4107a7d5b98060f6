#pragma once
// View set-up and render services (render/view/): a view's matrices and
// planes set from its camera, or reset to identity; the sky parameter set
// made at the renderer start; the shader level the device supports; the
// view box test and the special-texture lookup.
namespace platform::gfx {
class IGfxDevice;
}

namespace render {

class SkyParameters;

// The sky parameter set the effects read; null before it is made.
const SkyParameters* GetSkyParameters();
// Puts a parameter set in place (null: none).
void SetSkyParameters(const SkyParameters* parameters);
// Makes the renderer's sky parameter set (once; again binds and resets
// it) and puts it in place; releasing takes it away (tests and exit).
void CreateSkyParameters();
void ReleaseSkyParameters();
// The frame build's calls: the sun copied again, the block blended with the
// frame's blend value. Nothing before the set is made.
void UpdateSkySun();
void UpdateSkyParameters(float blend);

// farClip < 0: the camera's own.
void SetUpViewFromCamera(int view, float farClip);
void ResetViewToIdentity(int view);
// The shader level the device supports (1, 2 or 3; render/view/
// DeviceServices.h); the engine keeps kUnmeasuredShaderLevel until a device
// is made.
constexpr int kUnmeasuredShaderLevel = 5;
int MeasureShaderLevel(platform::gfx::IGfxDevice* device);
// The box test of a view: 0 outside, 1 partly inside, 2 inside (matrix:
// the box's placement, null for world space). A view never set up has
// planes of zeros, inside which every box lies.
int ViewBoxVisibleState(int view, const float min[3], const float max[3], const float* matrix);
// Looks the special textures (the renderer's named helper textures) up
// again after textures or solids changed.
void eLookupSpecialTextures();

} // namespace render
