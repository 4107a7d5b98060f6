/*
 * Evaluates cubic splines and piecewise-linear tables, and derives new splines from existing ones.
 * Spline points are stored normalised, so evaluation scales the input into 0..1 and the result
 * back into the output range. Blending and ramping write the new points first and then solve for
 * the second derivatives, which are valid only for the exact points they were computed from. A
 * uniform table likewise needs its step factor set before the first lookup.
 */
#include "core/Curve.h"

#include <cmath>
#include <vector>

namespace {

// A natural end is asked for with a slope above this.
constexpr float kNaturalEndSlope = 999.0f;

} // namespace

float SplineEvaluate(float x, float xMin, float xMax, float yMin, float yMax, const float* X, const float* Y,
                     const float* Y2, int n) {
    if (xMin == xMax) return (yMin + yMax) / 2.0f;
    if (n <= 0 || X == nullptr || Y == nullptr || Y2 == nullptr) return yMin;
    const float range = yMax - yMin;
    if (x > xMax) return yMin + range * Y[n - 1];
    if (x < xMin) return yMin + range * Y[0];
    if (n == 1) return yMin + range * Y[0];

    const float t = (x - xMin) / (xMax - xMin);
    int lo = 0, hi = n - 1;
    // Bisection keeps X[lo] <= t < X[hi] for interior points until the two are neighbours. With
    // inputs 0, 0.25, 0.5, 0.75, 1 and t = 0.6, lo moves to 2, then hi to 3.
    while (hi - lo > 1) {
        const int k = (hi + lo) / 2;
        if (X[k] > t)
            hi = k;
        else
            lo = k;
    }
    const float h = X[hi] - X[lo];
    // Repeated inputs would divide by zero below; the result is a plain 0, not scaled into the
    // output range.
    if (h == 0.0f) return 0.0f;
    // A and B are linear weights that sum to 1. At a stored point one is 1 and the other 0, so the
    // cubic terms vanish and the curve passes through the point.
    const float A = (X[hi] - t) / h;
    const float B = (t - X[lo]) / h;
    const float y =
        A * Y[lo] + B * Y[hi] + ((A * A * A - A) * Y2[lo] + (B * B * B - B) * Y2[hi]) * (h * h) / 6.0f;
    return yMin + range * y;
}

// Solves a tridiagonal system in two sweeps: the forward one leaves elimination factors in Y2 and
// right-hand sides in u, the backward one turns Y2 into the answer. Neighbouring inputs must
// differ, and Y2 must not overlap X or Y.
void SplineSecondDerivatives(const float* X, const float* Y, int n, float firstSlope, float lastSlope,
                             float* Y2) {
    if (n <= 0 || X == nullptr || Y == nullptr || Y2 == nullptr) return;
    if (n == 1) {
        Y2[0] = 0.0f;
        return;
    }
    // Scratch space stays on the stack for up to 64 points, avoiding a heap allocation.
    float small[64];
    std::vector<float> large;
    float* u = small;
    if (n > 64) {
        large.resize(static_cast<size_t>(n));
        u = large.data();
    }

    if (firstSlope > kNaturalEndSlope) {
        Y2[0] = u[0] = 0.0f;
    } else {
        const float h = X[1] - X[0];
        Y2[0] = -0.5f;
        u[0] = (3.0f / h) * ((Y[1] - Y[0]) / h - firstSlope);
    }
    for (int i = 1; i < n - 1; ++i) {
        const float sig = (X[i] - X[i - 1]) / (X[i + 1] - X[i - 1]);
        const float p = sig * Y2[i - 1] + 2.0f;
        Y2[i] = (sig - 1.0f) / p;
        // Change of chord slope at point i, zero on a straight line. For (0,0), (0.5,1), (1,0)
        // with natural ends it is -4, p is 2 and u[1] becomes -12, which is also the final Y2[1].
        const float slopes = (Y[i + 1] - Y[i]) / (X[i + 1] - X[i]) - (Y[i] - Y[i - 1]) / (X[i] - X[i - 1]);
        u[i] = (6.0f * slopes / (X[i + 1] - X[i - 1]) - sig * u[i - 1]) / p;
    }
    float qn = 0.0f, un = 0.0f;
    if (!(lastSlope > kNaturalEndSlope)) {
        const float h = X[n - 1] - X[n - 2];
        qn = 0.5f;
        un = (3.0f / h) * (lastSlope - (Y[n - 1] - Y[n - 2]) / h);
    }
    Y2[n - 1] = (un - qn * u[n - 2]) / (qn * Y2[n - 2] + 1.0f);
    // Must run downwards, as each step needs the finished value above it.
    for (int k = n - 2; k >= 0; --k)
        Y2[k] = Y2[k] * Y2[k + 1] + u[k];
}

// The arrays of out must be separate from those of a and b, because every pass evaluates both
// whole curves after earlier outputs have been written.
bool CurveBlend(const SplineCurveData& a, const SplineCurveData& b, float x, SplineCurveData& out,
                int capacity) {
    if (a.count <= 0 || b.count <= 0) return false;
    const int n = a.count >= b.count ? a.count : b.count;
    if (n > capacity || out.X == nullptr || out.Y == nullptr || out.Y2 == nullptr) return false;
    const SplineCurveData& src = a.count >= b.count ? a : b;

    const float xMin = a.xMin + (b.xMin - a.xMin) * x;
    const float xMax = a.xMax + (b.xMax - a.xMax) * x;
    const float yMin = a.yMin + (b.yMin - a.yMin) * x;
    const float yMax = a.yMax + (b.yMax - a.yMax) * x;
    const float yRange = yMax - yMin;
    for (int i = 0; i < n; ++i) {
        const float t = src.X[i];
        // Both curves are sampled at the same real input. Blending ranges 0..10 and 0..20 at x =
        // 0.5 gives 0..15, so t = 0.5 samples at 7.5; a curve whose own range ends earlier
        // supplies its end value.
        const float at = xMin + (xMax - xMin) * t;
        const float va = SplineEvaluate(at, a.xMin, a.xMax, a.yMin, a.yMax, a.X, a.Y, a.Y2, a.count);
        const float vb = SplineEvaluate(at, b.xMin, b.xMax, b.yMin, b.yMax, b.X, b.Y, b.Y2, b.count);
        const float v = va + (vb - va) * x;
        out.X[i] = t;
        out.Y[i] = yRange != 0.0f ? (v - yMin) / yRange : 0.0f;
    }
    SplineSecondDerivatives(out.X, out.Y, n, 1000.0f, 1000.0f, out.Y2);
    out.count = n;
    out.xMin = xMin;
    out.xMax = xMax;
    out.yMin = yMin;
    out.yMax = yMax;
    return true;
}

void CurveRamp(const float* X, const float* Y, const float* /*Y2*/, float xMin, float xMax, float yMin,
               float yMax, int n, float c, float d, SplineCurveData& out) {
    if (n < 0 || (n > 0 && (X == nullptr || Y == nullptr || out.X == nullptr || out.Y == nullptr ||
                            out.Y2 == nullptr)))
        return;
    float h = yMax - yMin;
    if (h == 0.0f) h = yMax;
    for (int i = 0; i < n; ++i) {
        const float xi = X[i];
        // c and d are in output units, so they are divided by h to match the normalised outputs.
        // With range 0..100, c = 10, d = 20 and xi = 0.5, the offset is 0.15.
        const float offset = h != 0.0f ? (c * (1.0f - xi) + d * xi) / h : 0.0f;
        out.X[i] = xi;
        out.Y[i] = Y[i] + offset;
    }
    SplineSecondDerivatives(out.X, out.Y, n, 1000.0f, 1000.0f, out.Y2);
    out.count = n;
    out.xMin = xMin;
    out.xMax = xMax;
    out.yMin = yMin;
    out.yMax = yMax;
}

namespace {

// Needs at least one point, which both callers check. The two early returns leave x strictly
// inside the table, so the segment found has a.x <= x < b.x and a non-zero width even where an x
// is repeated.
float InterpolatePoints(const TablePoint* p, int count, float x) {
    if (x <= p[0].x) return p[0].y;
    if (x >= p[count - 1].x) return p[count - 1].y;
    int i = 1;
    while (i < count - 1 && !(x < p[i].x))
        ++i;
    const TablePoint& a = p[i - 1];
    const TablePoint& b = p[i];
    return a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x);
}

} // namespace

void LookupPointTable(const PointTable& table, float& out, float x) {
    if (table.points == nullptr || table.count <= 0) return;
    out = InterpolatePoints(table.points, table.count, x);
}

float BreakpointTable::GetValue(float x) const {
    if (points == nullptr || count <= 0) return 0.0f;
    return InterpolatePoints(points, count, x);
}

// Call again after changing count, minX or maxX. Five values over 0..2 give a factor of 2, so x =
// 0.75 above a minX of 0 lands at 1.5, halfway between values 1 and 2.
void UniformTable::InitStepFactor() {
    const float span = maxX - minX;
    stepFactor = (count >= 2 && span != 0.0f) ? static_cast<float>(count - 1) / span : 0.0f;
}

float UniformTable::GetValue(float x) const {
    if (values == nullptr || count == 0) return 0.0f;
    const float f = (x - minX) * stepFactor;
    // Written as a negation so that NaN also ends here and never reaches the unsigned cast. The
    // test against last then keeps i + 1 within the array.
    if (!(f > 0.0f)) return values[0];
    const float last = static_cast<float>(count - 1);
    if (f >= last) return values[count - 1];
    const uint32_t i = static_cast<uint32_t>(f);
    const float t = f - static_cast<float>(i);
    return values[i] + (values[i + 1] - values[i]) * t;
}
