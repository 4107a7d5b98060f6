#pragma once
// The values a camera hands the renderer (CameraParams, copied and
// differentiated every frame), and the trembling noise applied to a view
// matrix: smooth pseudo-random value noise in three layers of translation
// and three of rotation. This part reads nothing but core, so the native
// measuring build compiles it alone.
#include "core/Angle16.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

// One noise layer: per-axis frequency and amplitude.
struct CameraNoiseLayer {
    bVector3 frequency;
    bVector3 amplitude;
};

struct CameraParams {
    Matrix4 matrix; // the view matrix (world to camera)
    bVector3 position;
    bVector3 direction;
    bVector3 target;
    CameraNoiseLayer positionNoise[3];
    CameraNoiseLayer rotationNoise[3];
    bVector3 positionNoiseState;
    bVector3 rotationNoiseState;
    float focus[4];
    float nearPlane;
    float farPlane;
    float letterbox;
    float timeScale;
    float fade[4];
    float targetDistance;
    Angle16 fieldOfView;
};

namespace CameraNoise {

// The lattice value at integer k, in [−1, 1].
float Hash(int32_t k);
// Value noise: the lattice values at floor(x) and floor(x) + 1 blended
// linearly. A coordinate beyond the 32-bit lattice wraps; NaN reads as 0.
float Noise(float x);
// Six octaves, each half as strong and twice as fast.
float Fractal(float x);
// Three octaves at 1, 3.2 and 11.17 times the rate, weights 1, 0.5, 0.25.
float Triple(float x);

// Every frequency (1, 1, 1), every amplitude 0 and both filtered states 0.
void Clear(CameraParams& params);

// V = V × N, N the noise transform at `time` (seconds) scaled by `weight`:
// translation from the three position layers, rotation (degrees) from the
// three rotation layers corrected for the lens, applied about x, y then z.
// The third layer of each runs through its filtered state. Returns |T|, the
// translation applied.
float Apply(CameraParams& params, Matrix4& V, float time, float weight);

} // namespace CameraNoise
