#include "core/Angle16.h"

#include <cmath>

namespace {

// A quarter-wave table of 16,385 entries, sin(i × 2π / 65536) for
// i = 0..0x4000, rounded from double precision so that the table is the same
// whatever the float sine of the C library does. The other quarters follow by
// symmetry, which makes 0, 0x4000, 0x8000 and 0xC000 exact.
struct SineTable {
    float quarter[0x4001];
    SineTable() {
        for (int i = 0; i <= 0x4000; ++i)
            quarter[i] = static_cast<float>(std::sin(i * (M_PI / 32768.0)));
        quarter[0x4000] = 1.0f;
    }
};

const SineTable& Table() {
    static const SineTable table;
    return table;
}

} // namespace

float SinAngle16(Angle16 angle) {
    const SineTable& t = Table();
    const unsigned a = angle;
    const unsigned i = a & 0x3FFF;
    switch (a >> 14) {
    case 0:
        return t.quarter[i];
    case 1:
        return t.quarter[0x4000 - i];
    case 2:
        return -t.quarter[i];
    default:
        return -t.quarter[0x4000 - i];
    }
}

float CosAngle16(Angle16 angle) {
    return SinAngle16(static_cast<Angle16>(angle + 0x4000));
}

void SinCosAngle16(Angle16 angle, float& sine, float& cosine) {
    sine = SinAngle16(angle);
    cosine = CosAngle16(angle);
}

Angle16 Angle16FromUnits(float units) {
    if (!std::isfinite(units)) return 0;
    // Beyond ±2^62 every float is a multiple of 65536 anyway.
    if (std::fabs(units) >= 4.0e18f) return 0;
    return static_cast<Angle16>(static_cast<uint64_t>(static_cast<int64_t>(units)));
}

float SinRadians(float radians) {
    return SinAngle16(Angle16FromUnits(radians * kRadiansToAngle16));
}

Angle16 ASinAngle16(float x) {
    if (x >= 1.0f) return 0x4000;
    if (x <= -1.0f) return 0xC000;
    if (std::isnan(x)) return 0;
    return Angle16FromUnits(std::asin(x) * kRadiansToAngle16);
}

Angle16 ATan2Angle16(float x, float y) {
    if (std::isnan(x) || std::isnan(y)) return 0;
    return Angle16FromUnits(std::atan2(y, x) * kRadiansToAngle16);
}

Angle16 DegreesToAngle16(float degrees) {
    const float units = degrees * 65536.0f;
    if (!std::isfinite(units) || std::fabs(units) >= 4.0e18f) return 0;
    const int64_t whole = static_cast<int64_t>(units);
    return static_cast<Angle16>(static_cast<uint64_t>(whole / 360));
}
