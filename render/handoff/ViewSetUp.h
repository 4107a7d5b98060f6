#pragma once
// View set-up and render services: a view's matrices and planes set from its
// camera, or reset to identity; the sky parameter set made at the renderer
// start; and the shader level the device supports. Until they exist no view
// changes, no sky set is made and the level stays unmeasured.
namespace render {

// farClip < 0: the camera's own.
void SetUpViewFromCamera(int view, float farClip);
void ResetViewToIdentity(int view);
void CreateSkyParameters();
// The shader level the device supports (1, 2 or 3); kUnmeasuredShaderLevel
// until it can be measured.
constexpr int kUnmeasuredShaderLevel = 5;
int MeasureShaderLevel();

} // namespace render
