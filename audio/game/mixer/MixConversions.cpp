/*
 * Turns mixer units into one another through tables built once, on first use: T() holds them in a
 * function-local static and the converters read from it. The level curves clamp their input first,
 * because the table index x >> 6 is bounded by that clamp alone. Pitch ratios go to cents by way
 * of the level conversion, so both share the same rounding.
 */
#include "audio/game/mixer/MixConversions.h"

#include <cmath>
#include <cstdlib>

namespace Zandrel {

namespace {

struct Tables {
    int toLinear[602];
    int toMB[512];
    int shape[513]; // the falling quarter cosine, with one further 0
    float semitone[12];
    float cent[100];

    Tables() {
        for (int k = 0; k < 602; ++k)
            toLinear[k] = int(std::lround(32768.0 * std::pow(10.0, -double(k + 1) / 2000.0)));
        // The last entry is the half level exactly (the formula rounds to 16385).
        toLinear[601] = 16384;
        // Entry m is the millibels gained by a mantissa of 1 + m / 512, from 0 up to 601.
        for (int m = 0; m < 512; ++m)
            toMB[m] = int(std::lround(2000.0 * std::log10(1.0 + double(m) / 512.0)));
        for (int k = 0; k < 512; ++k)
            shape[k] = int(std::lround(32767.0 * std::cos(double(k) * 3.14159265358979323846 / 1022.0)));
        shape[511] = 0;
        shape[512] = 0;
        for (int s = 0; s < 12; ++s)
            semitone[s] = float(std::pow(2.0, double(s) / 12.0));
        for (int c = 0; c < 100; ++c)
            cent[c] = float(std::pow(2.0, double(c) / 1200.0));
    }
};

const Tables& T() {
    static const Tables tables;
    return tables;
}

int Clamp15(int x) {
    return x < 0 ? 0 : x > kUnity ? kUnity : x;
}

int Fraction(int x) {
    return (x & 0x1e) * 512 + 1023;
}

// Needs x in 0..0x7fff: i then reaches 511 at most, and i + 1 = 512 still lies in the table.
int FallingCosine(int x) {
    const Tables& t = T();
    const int i = x >> 6;
    const int s0 = t.shape[i];
    if (s0 == 0) return 0;
    return s0 - (((s0 - t.shape[i + 1]) * Fraction(x)) >> 15);
}

int Mirrored(int x) {
    const Tables& t = T();
    const int i = x >> 6;
    const int m0 = kUnity - t.shape[511 - i];
    const int m1 = i < 511 ? kUnity - t.shape[510 - i] : m0;
    return m0 + (((m1 - m0) * Fraction(x)) >> 15);
}

int Square(int v) {
    return v * v / kUnity;
}

} // namespace

int MBToLinear(int mB) {
    if (mB >= 0) return kUnity;
    const int n = -mB - 1;
    const int shift = n / 602;
    // Example: -602 gives n = 601, shift 0 and 16384; -603 gives n = 602, shift 1 and 32730 >> 1 =
    // 16365.
    if (shift >= 15) return 0;
    const int level = T().toLinear[n % 602] >> shift;
    return level < 50 ? 0 : level > kUnity ? kUnity : level;
}

int LinearToMB(int linear) {
    if (linear <= 0) return kSilenceMB;
    if (linear > kUnity) linear = kUnity;
    int top = 14;
    while ((linear & (1 << top)) == 0)
        --top;
    const int i = 14 - top;
    int m;
    if (top >= 9) {
        m = (linear >> (top - 9)) & 511;
    } else {
        const int missing = 9 - top;
        m = ((linear << missing) | ((1 << missing) - 1)) & 511;
    }
    // Example: 16384 has top = 14 and m = 0, giving -602; 0x7fff has m = 511, giving -602 + 601 =
    // -1.
    const int mB = -602 * (i + 1) + T().toMB[m];
    return mB < kSilenceMB ? kSilenceMB : mB;
}

float CentsToRatio(int cents) {
    const Tables& t = T();
    const int c = std::abs(cents);
    // The octave count stops at 30 so that the shift stays inside an int.
    float ratio = float(1 << ((c / 1200) < 30 ? c / 1200 : 30));
    const int rest = c % 1200;
    ratio *= t.semitone[rest / 100] * t.cent[rest % 100];
    return cents < 0 ? 1.0f / ratio : ratio;
}

int CentsToRatio4096(int cents) {
    const float ratio = CentsToRatio(cents) * 4096.0f;
    // Converting a float beyond the int range is undefined, so large ratios saturate first.
    return ratio >= 2147483647.0f ? 2147483647 : int(ratio);
}

int RatioToCents(float ratio) {
    if (!(ratio > 0.0f)) return 0; // no ratio: no shift
    // An octave is about 602.06 millibels and 1200 cents, hence the factor 1.9931569.
    if (ratio <= 1.0f) return int(float(LinearToMB(int(32767.0f * ratio))) * 1.9931569f);
    const float inverse = 32767.0f / ratio;
    return int(-float(LinearToMB(int(inverse))) * 1.9931569f);
}

int LevelShape(int type, int x) {
    x = Clamp15(x);
    switch (type) {
    case 0:
        return FallingCosine(x);
    case 2:
        return Square(FallingCosine(x));
    case 4:
        return Mirrored(x);
    case 6:
        return Square(Mirrored(x));
    case 8:
        return kUnity - x;
    case 1:
    case 3:
    case 5:
    case 7:
    case 9:
        return LevelShape(type - 1, kUnity - x);
    default:
        return 0;
    }
}

int LevelShapeMB(int type, int x) {
    if (type < 0 || type > 9) return 0;
    // The sign flips after the silence rule, so an odd type can return +10000.
    if ((type & 1) != 0) return -LevelShapeMB(type - 1, x);
    const int mB = LinearToMB(LevelShape(type, x));
    return mB < -9600 ? kSilenceMB : mB;
}

} // namespace Zandrel
