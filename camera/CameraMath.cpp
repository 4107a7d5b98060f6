#include "camera/CameraMath.h"

namespace CameraMath {

bool IsFinite(const Matrix4& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

namespace {

// A float as a 32-bit integer, truncated toward zero; NaN gives 0 and values
// beyond the range saturate.
int32_t SaturatedInt(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

} // namespace

int32_t DegreesToAngleUnits(float degrees) {
    // The int32 range before the division: degrees × 65536 held as the
    // 32-bit integer the data's conversion makes.
    return SaturatedInt(degrees * 65536.0f) / 360;
}

Angle16 UnitsToAngle(float units) {
    return static_cast<Angle16>(static_cast<uint32_t>(SaturatedInt(units)));
}

Angle16 FieldOfViewRate(Angle16 now, Angle16 before, float u) {
    const int16_t step = static_cast<int16_t>(static_cast<uint16_t>(now - before));
    return UnitsToAngle(static_cast<float>(step) * u);
}

float TanAngle16(Angle16 a) {
    float s, c;
    SinCosAngle16(a, s, c);
    return c != 0.0f ? s / c : 0.0f;
}

} // namespace CameraMath
