#pragma once
// 16-bit angles: 65,536 steps per turn, 0x4000 a quarter turn. Angles stored
// in data use this unit; arithmetic on them wraps naturally.
#include <cstdint>

typedef uint16_t Angle16;
static_assert(sizeof(Angle16) == 2);

// Radians to Angle16 units (65536 / 2π).
constexpr float kRadiansToAngle16 = 10430.378f;

// Sine and cosine through the shared sine table; exact at the quarter turns.
float SinAngle16(Angle16 angle);
// The sine of angle + 0x4000.
float CosAngle16(Angle16 angle);
void SinCosAngle16(Angle16 angle, float& sine, float& cosine);

// The sine of an angle in radians: the angle is converted to Angle16 units
// (× 10430.378, truncated, wrapped) and looked up in the table.
float SinRadians(float radians);

// Arcsine of x as an Angle16: x ≥ 1 gives 0x4000, x ≤ −1 gives 0xC000, NaN 0.
Angle16 ASinAngle16(float x);

// The direction of the vector (x, y): atan2(y, x) as an unsigned Angle16
// (truncated). Note the argument order: x first.
Angle16 ATan2Angle16(float x, float y);

// degrees × 65536 truncated to an integer, then divided by 360 truncating
// toward zero, wrapped to 16 bits.
Angle16 DegreesToAngle16(float degrees);

// Converts a float count of Angle16 units to an angle: truncated toward zero
// and wrapped to 16 bits; NaN and infinities give 0.
Angle16 Angle16FromUnits(float units);
