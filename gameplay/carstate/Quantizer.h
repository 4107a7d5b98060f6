#pragma once
// Fixed-width codes for floats and small integers, and the one set of them
// that car states use.
#include <cstdint>

class BitStream;

class FloatQuantizer {
public:
    // Bits enough for steps no wider than twice the tolerance.
    void Init(const char* name, float minimum, float maximum, float tolerance);
    void InitBits(const char* name, float minimum, float maximum, int bits);

    // x clamped into the range, to the nearest step. NaN is sent as 0 (or
    // the bound nearest it), so a damaged value never reaches a peer as an
    // arbitrary code.
    uint32_t Quantize(float x) const;
    // minimum + step * q, clamped into the range. Codes below 2^31 convert
    // as signed integers (one instruction on this target); the conversion is
    // exact either way.
    float Dequantize(uint32_t q) const {
        const float code = q <= 0x7FFFFFFFu ? float(int32_t(q)) : float(double(q));
        float x = minimum + step * code;
        if (x < minimum) x = minimum;
        if (x > maximum) x = maximum;
        return x;
    }

    void Write(BitStream& stream, float x) const;

    const char* name = "";
    int bits = 1;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float step = 0.0f;
    float halfStep = 0.0f;
};

class IntQuantizer {
public:
    void Init(const char* name, int minimum, int maximum);

    void Write(BitStream& stream, int value) const;
    int Read(BitStream& stream) const;

    const char* name = "";
    int bits = 1;
    int minimum = 0;
    int maximum = 0;
};

struct CarStateQuantizers {
    FloatQuantizer PositionQuantizerX;
    FloatQuantizer PositionQuantizerY;
    FloatQuantizer PositionQuantizerZ;
    FloatQuantizer VelocityQuantizer;
    FloatQuantizer MatrixQuantizer;
    FloatQuantizer AngleQuantizer;
    FloatQuantizer AccelerationQuantizer;
    FloatQuantizer CompressionQuantizer;
    FloatQuantizer AVelocityQuantizer;
    FloatQuantizer ControlQuantizer;
    IntQuantizer QuantInt2Bit;
    IntQuantizer QuantInt3Bit;

    void Init();

    // The one set, set up on first use (before any car state is handled,
    // whatever the order of static initialisers).
    static const CarStateQuantizers& Get();
};
