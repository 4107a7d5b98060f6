#pragma once
// Tabulated functions: cubic-spline curves whose point inputs and outputs are
// normalised to 0..1 over their ranges, and piecewise-linear point tables.
#include <cstdint>

// ---- splines ----------------------------------------------------------------

// The value of a curve of n points at x. xMin equal to xMax gives the middle
// of the output range; x outside [xMin, xMax] gives the first or last point's
// output; a zero-width segment gives 0. Without points the result is yMin.
float SplineEvaluate(float x, float xMin, float xMax, float yMin, float yMax, const float* X, const float* Y,
                     const float* Y2, int n);

// The second derivatives Y2 of the cubic spline through the n points, with the
// given end slopes; an end slope above 999 makes that end natural (second
// derivative 0). Fewer than two points give zero second derivatives.
void SplineSecondDerivatives(const float* X, const float* Y, int n, float firstSlope, float lastSlope,
                             float* Y2);

// A curve's arrays and ranges, as the curve operations read and write them.
struct SplineCurveData {
    float* X;
    float* Y;
    float* Y2;
    int count;
    float xMin, xMax, yMin, yMax;
};

// The curve between a (x = 0) and b (x = 1): max(nA, nB) points placed at the
// inputs of the curve with more points, ranges blended linearly, each output
// the blend of both curves' values at that point, second derivatives with
// natural ends. Writes out's arrays, count and ranges and returns true; a
// count above capacity or a curve without points returns false and writes
// nothing.
bool CurveBlend(const SplineCurveData& a, const SplineCurveData& b, float x, SplineCurveData& out,
                int capacity);

// Copies X and the ranges into out and sets each output Y[i] = Y[i] +
// (c (1 − X[i]) + d X[i]) / h with h = yMax − yMin (yMax when that is 0; the
// outputs are copied unchanged when both are 0), then recomputes Y2 with
// natural ends. out's arrays must hold n elements and may be the inputs.
void CurveRamp(const float* X, const float* Y, const float* Y2, float xMin, float xMax, float yMin,
               float yMax, int n, float c, float d, SplineCurveData& out);

// ---- point tables -----------------------------------------------------------

struct TablePoint {
    float x, y;
};
static_assert(sizeof(TablePoint) == 8);

struct PointTable {
    const TablePoint* points;
    int count;
};

// Piecewise-linear lookup in points sorted by x: below the first x the first
// y, above the last x the last y, otherwise the interpolation of the two
// points around x; one point gives its y; an empty table leaves out unchanged.
void LookupPointTable(const PointTable& table, float& out, float x);

// A table of (x, y) pairs bound to a static array at start-up; its value is
// the piecewise-linear lookup, clamped to the first and last y, and 0 for an
// empty table.
struct BreakpointTable {
    const TablePoint* points = nullptr;
    int count = 0;

    BreakpointTable() = default;
    BreakpointTable(const TablePoint* p, int n) : points(p), count(n) {}
    template <int N> explicit BreakpointTable(const TablePoint (&p)[N]) : points(p), count(N) {}

    float GetValue(float x) const;
};

// count evenly spaced values over [minX, maxX]; stepFactor = (count − 1) /
// (maxX − minX) is set at start-up by InitStepFactor. A stored record.
struct UniformTable {
    uint32_t count;
    float minX;
    float maxX;
    float stepFactor;
    const float* values;

    void InitStepFactor();
    // Linear interpolation between neighbouring values, clamped to the first
    // and last values; 0 for an empty table.
    float GetValue(float x) const;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(UniformTable) == 20);
#endif
