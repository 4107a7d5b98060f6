/*
 * Provides stateless scalar helpers that give awkward inputs, such as a zero divisor or an empty
 * range, a defined result instead of dividing by zero. ClampFloat and ClampSymmetric go through
 * ClampToRange and so share its order of bounds. The two float remainders take different routes,
 * fmod against a truncated quotient, so their results can differ by rounding.
 */
#include "core/Math.h"

#include <cmath>
#include <cstdlib>

float AbsFloat(float x) {
    return std::fabs(x);
}

float MinFloat(float a, float b) {
    return a < b ? a : b;
}

float MaxFloat(float a, float b) {
    return a > b ? a : b;
}

float SqrtFloat(float x) {
    return std::sqrt(x);
}

float InvSqrtFloat(float x) {
    return x == 0.0f ? 0.0f : 1.0f / std::sqrt(x);
}

float ClampToRange(float x, float lo, float hi) {
    if (x > hi) x = hi;
    if (x < lo) x = lo;
    return x;
}

float FiniteOrZero(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

float ClampFloat(float value, float lower, float upper) {
    return ClampToRange(value, lower, upper);
}

float ClampSymmetric(float x, float limit) {
    return ClampToRange(x, -limit, limit);
}

int ClampInt(int value, int lower, int upper) {
    if (value < lower) value = lower;
    if (value > upper) value = upper;
    return value;
}

float RampFloat(float x, float lo, float hi) {
    const float range = hi - lo;
    // The negated test also catches a NaN range, which a plain range <= 1e-6f would let through to
    // the division.
    if (!(range > 1e-6f)) return 0.0f;
    const float t = (x - lo) / range;
    if (t < 0.0f) return 0.0f;
    if (t > 1.0f) return 1.0f;
    return t;
}

float FModPositive(float a, float b) {
    const float m = std::fabs(b);
    if (m == 0.0f) return 0.0f;
    float r = std::fmod(a, m);
    if (r < 0.0f) r += m;
    // A tiny negative remainder plus m can round up to m itself.
    if (r >= m) r = 0.0f;
    return r;
}

float FModPositiveTrunc(float a, float b) {
    const float m = std::fabs(b);
    if (m == 0.0f) return 0.0f;
    const float q = a / m;
    float t = std::trunc(q);
    // Truncation goes towards zero, so a negative fractional quotient needs the step down: a = -1,
    // b = 4 gives q = -0.25, t = 0 and then -1, and the result is 3.
    if (t > q) t -= 1.0f;
    return a - t * m;
}

int IModPositive(int a, int b) {
    // Widened first because the absolute value of the smallest int does not fit in an int.
    const long long m = std::llabs(static_cast<long long>(b));
    if (m == 0) return 0;
    long long r = static_cast<long long>(a) % m;
    // Only a negative remainder is shifted: a negative multiple of b gives 0,
    // never |b|, so the result always indexes inside the range.
    if (r < 0) r += m;
    return static_cast<int>(r);
}

float ATan2Float(float y, float x) {
    return std::atan2(y, x);
}

float SinFloat(float x) {
    return float(std::sin(double(x)));
}

float SinTurns(float turns) {
    return std::sin(turns * kTwoPi);
}

namespace UMath {
float Atan2Turns(float y, float x) {
    return std::atan2(y, x) * 0.15915494f;
}
} // namespace UMath
