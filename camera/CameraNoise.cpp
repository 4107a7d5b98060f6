#include "camera/CameraNoise.h"

#include "camera/CameraMath.h"

#include <cmath>

namespace CameraNoise {

float Hash(int32_t k) {
    // 32-bit wrapping arithmetic throughout.
    const uint32_t m = static_cast<uint32_t>(k) ^ (static_cast<uint32_t>(k) << 13);
    const uint32_t v = (m * (m * m * 15731u + 789221u) - 771171059u) & 0x7FFFFFFFu;
    return 1.0f - static_cast<float>(v) / 1073741824.0f;
}

float Noise(float x) {
    if (std::isnan(x)) return 0.0f;
    const float i = std::floor(x);
    const float f = x - i;
    int32_t k;
    if (std::fabs(i) < 2147483648.0f) {
        k = static_cast<int32_t>(i);
    } else if (std::fabs(i) < 4.0e18f) {
        k = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(i))));
    } else {
        k = 0; // every float this large is a multiple of 2^32
    }
    // Beyond the float's integers f is 0 (and NaN for an infinity).
    if (!std::isfinite(f)) return Hash(k);
    return Hash(k) * (1.0f - f) + Hash(static_cast<int32_t>(static_cast<uint32_t>(k) + 1u)) * f;
}

float Fractal(float x) {
    float sum = 0.0f, weight = 1.0f, rate = 1.0f;
    for (int k = 0; k < 6; ++k) {
        sum += weight * Noise(rate * x);
        weight *= 0.5f;
        rate *= 2.0f;
    }
    return sum;
}

float Triple(float x) {
    return Noise(x) + 0.5f * Noise(3.2f * x) + 0.25f * Noise(11.17f * x);
}

void Clear(CameraParams& params) {
    for (int i = 0; i < 3; ++i) {
        params.positionNoise[i] = {bVector3{1.0f, 1.0f, 1.0f, 0.0f}, bVector3{0.0f, 0.0f, 0.0f, 0.0f}};
        params.rotationNoise[i] = params.positionNoise[i];
    }
    params.positionNoiseState = bVector3{0.0f, 0.0f, 0.0f, 0.0f};
    params.rotationNoiseState = bVector3{0.0f, 0.0f, 0.0f, 0.0f};
}

namespace {

// The sum of the three layers at `time`; the third through the filter.
bVector3 Layers(const CameraNoiseLayer* layers, bVector3& state, float time) {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    float* s = &state.x;
    for (int i = 0; i < 3; ++i) {
        const float* f = &layers[i].frequency.x;
        const float* a = &layers[i].amplitude.x;
        for (int c = 0; c < 3; ++c) {
            const float p = time * f[c];
            float n;
            if (i < 2) {
                n = Fractal(p);
            } else {
                s[c] = 0.95f * s[c] + 0.05f * Triple(p);
                n = s[c];
            }
            sum[c] += n * a[c];
        }
    }
    return bVector3{sum[0], sum[1], sum[2], 0.0f};
}

// An angle in degrees corrected for the lens: a narrow field of view shakes
// through a smaller angle, the same on screen as at 60 degrees.
Angle16 LensCorrected(float degrees, float lens) {
    return ASinAngle16(SinAngle16(CameraMath::DegreesToAngle(degrees)) * lens);
}

} // namespace

float Apply(CameraParams& params, Matrix4& V, float time, float weight) {
    bVector3 T = Layers(params.positionNoise, params.positionNoiseState, time);
    bVector3 R = Layers(params.rotationNoise, params.rotationNoiseState, time);
    T = CameraMath::Scale(T, weight);
    R = CameraMath::Scale(R, weight);
    const float lens = SinAngle16(static_cast<Angle16>(params.fieldOfView / 2)) / 0.5f;
    Matrix4 N = Matrix4Identity();
    N.m[3][0] = T.x, N.m[3][1] = T.y, N.m[3][2] = T.z;
    eMatrixRotateX(N, LensCorrected(R.x, lens));
    eMatrixRotateY(N, LensCorrected(R.y, lens));
    eMatrixRotateZ(N, LensCorrected(R.z, lens));
    eMatrixMultiply(V, V, N);
    return CameraMath::Length(T);
}

} // namespace CameraNoise
