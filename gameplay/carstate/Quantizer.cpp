/*
 * Turns floats and small integers into fixed-width codes for a BitStream. A range and a tolerance
 * give the bit width, the width gives the step, and writing clamps a value and sends its step
 * number counted from the minimum. The stream carries the codes alone, without ranges or widths,
 * so writer and reader must be set up from the same table.
 */
#include "gameplay/carstate/Quantizer.h"

#include "gameplay/carstate/BitStream.h"

#include <cmath>

namespace {

// The smallest n >= 1 with 2^n >= levels, at most 32.
int BitsFor(double levels) {
    int n = 1;
    while (n < 32 && std::ldexp(1.0, n) < levels)
        ++n;
    return n;
}

} // namespace

void FloatQuantizer::InitBits(const char* quantizerName, float lo, float hi, int bitCount) {
    name = quantizerName;
    minimum = lo;
    maximum = hi;
    bits = bitCount < 1 ? 1 : bitCount > 32 ? 32 : bitCount;
    const float span = hi - lo;
    // Dividing by 2^bits - 1 gives both ends of the range a code: 2 bits over 0..1 make steps of
    // 1/3.
    step = span / float(std::ldexp(1.0, bits) - 1.0);
    halfStep = step / 2.0f;
}

void FloatQuantizer::Init(const char* quantizerName, float lo, float hi, float tolerance) {
    const float span = hi - lo;
    const float width = 2.0f * tolerance;
    // For a position, 32000 / 0.02 + 0.5 is 1600000.5, so 1600001 levels, which need 21 bits.
    const double ratio = double(span) / double(width) + 0.5;
    // A zero or damaged tolerance asks for the finest code there is.
    const double levels =
        std::isfinite(ratio) && ratio < 4294967296.0 ? std::trunc(ratio) + 1.0 : 4294967296.0;
    InitBits(quantizerName, lo, hi, BitsFor(levels));
}

uint32_t FloatQuantizer::Quantize(float x) const {
    // NaN fails both comparisons below and would slip through the clamps, so it is replaced first.
    if (std::isnan(x)) x = 0.0f;
    if (x < minimum) x = minimum;
    if (x > maximum) x = maximum;
    if (!(step > 0.0f)) return 0;
    const double q = double(x - minimum) / double(step) + 0.5;
    // The shift is 64-bit because bits may be 32. Capping at top also keeps the later casts in
    // range; converting too large a double is undefined.
    const uint32_t top = uint32_t((uint64_t(1) << bits) - 1);
    if (!(q < double(top))) return top;
    // Codes below 2^31 truncate as signed integers (one instruction on this
    // target); the result is the same.
    return q < 2147483648.0 ? uint32_t(int32_t(q)) : uint32_t(q);
}

void FloatQuantizer::Write(BitStream& stream, float x) const {
    stream.WriteBits(Quantize(x), bits);
}

void IntQuantizer::Init(const char* quantizerName, int lo, int hi) {
    name = quantizerName;
    minimum = lo;
    maximum = hi;
    // Counted in double, since a full int range has 2^32 values.
    bits = BitsFor(double(hi) - double(lo) + 1.0);
}

void IntQuantizer::Write(BitStream& stream, int value) const {
    const int clamped = value < minimum ? minimum : value > maximum ? maximum : value;
    stream.WriteBits(uint32_t(int64_t(clamped) - minimum), bits);
}

int IntQuantizer::Read(BitStream& stream) const {
    return int(int64_t(stream.ReadBits(bits)) + minimum);
}

void CarStateQuantizers::Init() {
    // These ranges and tolerances are part of the packed format: changing one changes what stored
    // codes mean.
    PositionQuantizerX.Init("PositionQuantizerX", -16000.0f, 16000.0f, 0.01f);
    PositionQuantizerY.Init("PositionQuantizerY", -16000.0f, 16000.0f, 0.01f);
    PositionQuantizerZ.Init("PositionQuantizerZ", -16000.0f, 16000.0f, 0.01f);
    VelocityQuantizer.Init("VelocityQuantizer", -125.0f, 125.0f, 0.1f);
    MatrixQuantizer.Init("MatrixQuantizer", -1.0f, 1.0f, 0.01f);
    AngleQuantizer.Init("AngleQuantizer", -0.5f, 0.5f, 0.0025f);
    AccelerationQuantizer.Init("AccelerationQuantizer", -25.0f, 25.0f, 0.1f);
    CompressionQuantizer.Init("CompressionQuantizer", 0.0f, 0.5f, 0.001f);
    AVelocityQuantizer.Init("AVelocityQuantizer", -5.0f, 5.0f, 0.01f);
    ControlQuantizer.Init("ControlQuantizer", 0.0f, 1.0f, 0.15f);
    QuantInt2Bit.Init("QuantInt2Bit", 0, 3);
    QuantInt3Bit.Init("QuantInt3Bit", 0, 7);
}

const CarStateQuantizers& CarStateQuantizers::Get() {
    static const CarStateQuantizers set = [] {
        CarStateQuantizers q;
        q.Init();
        return q;
    }();
    return set;
}
