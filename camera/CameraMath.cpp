#include "camera/CameraMath.h"

namespace CameraMath {

bool IsFinite(const Matrix4& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

int32_t DegreesToAngleUnits(float degrees) {
    const float units = degrees * 65536.0f;
    if (std::isnan(units)) return 0;
    // The int32 range before the division: degrees × 65536 held as the
    // 32-bit integer the data's conversion makes.
    int32_t whole;
    if (units >= 2147483648.0f)
        whole = std::numeric_limits<int32_t>::max();
    else if (units < -2147483648.0f)
        whole = std::numeric_limits<int32_t>::min();
    else
        whole = static_cast<int32_t>(units);
    return whole / 360;
}

Angle16 UnitsToAngle(float units) {
    if (std::isnan(units)) return 0;
    int32_t whole;
    if (units >= 2147483648.0f)
        whole = std::numeric_limits<int32_t>::max();
    else if (units < -2147483648.0f)
        whole = std::numeric_limits<int32_t>::min();
    else
        whole = static_cast<int32_t>(units);
    return static_cast<Angle16>(static_cast<uint32_t>(whole));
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
