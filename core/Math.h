#pragma once
// Scalar routines shared by physics, AI, the renderer and the front end.
// Everything computes in single precision so that replays and ghosts give
// the same results on every run.
#include <cstdint>

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;

float AbsFloat(float x);
float MinFloat(float a, float b);
float MaxFloat(float a, float b);
float SqrtFloat(float x);
// 1 / sqrt(x), and 0 for 0 so that a zero length never produces infinity.
float InvSqrtFloat(float x);

// The upper bound is applied first, then the lower one: with lower > upper
// the result is lower.
float ClampFloat(float value, float lower, float upper);
float ClampToRange(float x, float lo, float hi);
// x limited to -limit..+limit.
float ClampSymmetric(float x, float limit);
// The lower bound is applied first, then the upper one: with lower > upper
// the result is upper.
int ClampInt(int value, int lower, int upper);

// x, or 0 when it is not a finite number (a guard on values read from data).
float FiniteOrZero(float x);

// (x - lo) / (hi - lo) clamped to [0, 1]; 0 when hi - lo is not above 1e-6.
float RampFloat(float x, float lo, float hi);

// Remainder of a by |b| in [0, |b|). A zero divisor gives 0.
float FModPositive(float a, float b);
// The same through a truncated quotient lowered by one when the truncation
// lies above it: a - q * |b| with q = floor(a / |b|) taken that way.
float FModPositiveTrunc(float a, float b);
// Integer remainder of a by |b|, raised by |b| when it is negative, so one
// below a range wraps to its top. A zero divisor gives 0.
int IModPositive(int a, int b);

// atan2(y, x) in radians.
float ATan2Float(float y, float x);
// Sine of an angle given in turns (1 = full circle).
float SinTurns(float turns);
// Sine of a single-precision value, computed in double precision and rounded
// once to single precision (filter designs depend on that rounding).
float SinFloat(float x);

namespace UMath {
// atan2(y, x) in turns, -0.5..0.5.
float Atan2Turns(float y, float x);
} // namespace UMath
