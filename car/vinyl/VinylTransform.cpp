/*
 * Edits a vinyl's compact transform and converts it to the affine placement used for drawing. The
 * height scale has two forms: absolute, or relative to the width in sixteenths. Width and height
 * edits switch to the absolute form first and uniform scaling to the relative one, while the
 * affine conversion reads either. A separate fixed table maps vinyl group indices to keys and
 * back.
 */
#include "car/vinyl/VinylTransform.h"

#include "core/Angle16.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// trunc(value) limited to lo..hi; NaN gives lo.
int ClampTrunc(float value, int lo, int hi) {
    // The negated test also catches NaN, and both limits are tested before the cast, which is
    // undefined for values an int cannot hold.
    if (!(value >= float(lo))) return lo;
    if (value >= float(hi)) return hi;
    return int(value);
}

bool Relative(const VinylTransform& t) {
    return (t.flags & kVinylTransformRelative) != 0;
}

void Scale(uint8_t& scale, int delta) {
    // The lower limit is 1 because VinylTransformToAffine reads a scale of 0 as 255.
    scale = uint8_t(std::clamp(int(scale) + delta, 1, 255));
}

// A rotation turned by about a quarter turn either way.
bool QuarterTurned(uint8_t rotation) {
    // 256 units make a full turn, so 64 is a quarter: 32 to 95 surrounds it, and 160 to 223
    // surrounds 192, three quarters.
    return (rotation >= 32 && rotation <= 95) || (rotation >= 160 && rotation <= 223);
}

constexpr uint32_t kVinylGroupKeys[kNumVinylGroupIds] = {
    0x23F4595B, 0x41E1B37D, 0xD21E9CB9, 0x43A07C0C, 0x36E36966, 0x9200FA0B, 0xD90A0317, 0x31C27E38,
    0x6A129280, 0xFA4AB33F, 0x92012D9D, 0x36E39CF8, 0x6A12CDD1, 0xFA4AEE90, 0x148DAEF4, 0x31EA8CA8,
    0xD2DC8087, 0x438F420D, 0x05AF11A6, 0xC515DF70, 0x334DC86D, 0x5A2042F8, 0x59495330, 0x98FBD28C,
    0x1F2CD9DF, 0xA19A0A59, 0xED7DCFDD, 0x65A696CA, 0xE27F3C33, 0x85455CEC, 0xCDD85F97, 0xFAACA2D9,
    0xF73E715C, 0x5CC9A65B, 0x6F3C21DA, 0xD2203B9D, 0x6F3C21DB,
};

} // namespace

VinylTransform DefaultVinylTransform() {
    return VinylTransform{0, 0, 0, 255, 255, 0};
}

// Changes its argument when a scale is 0. The default transform gives the identity: a and d 1, the
// rest 0.
VinylPlacement VinylTransformToAffine(VinylTransform& t) {
    if (t.scaleX == 0) t.scaleX = 255;
    if (t.scaleY == 0) t.scaleY = 255;
    const float fx = float(t.scaleX) / 255.0f;
    const float fy = Relative(t) ? float(t.scaleY) / 16.0f * fx : float(t.scaleY) / 255.0f;
    const float r = float(t.rotation) * kTwoPi / 256.0f;
    const float k = float(t.flags >> 1) * kTwoPi / 128.0f;
    VinylPlacement p;
    p.a = SinRadians(r + kHalfPi) * fx;
    p.b = SinRadians(r) * fx;
    p.c = -SinRadians(r + k) * fy;
    p.d = SinRadians(r + k + kHalfPi) * fy;
    // Half of each axis is taken off so that the vinyl's centre, not its corner, lands at x / 512
    // + 0.5.
    p.tx = float(t.x) / 512.0f + 0.5f - p.a / 2.0f - p.c / 2.0f;
    p.ty = float(t.y) / 512.0f + 0.5f - p.b / 2.0f - p.d / 2.0f;
    return p;
}

void VinylTransformMoveX(VinylTransform& t, int delta) {
    t.x = int16_t(std::clamp(int(t.x) + delta, -512, 511));
}

void VinylTransformMoveY(VinylTransform& t, int delta) {
    t.y = int16_t(std::clamp(int(t.y) + delta, -512, 511));
}

void VinylTransformRotate(VinylTransform& t, int delta) {
    t.rotation = uint8_t((int(t.rotation) + delta) & 0xFF);
}

void VinylTransformSkew(VinylTransform& t, int delta) {
    int skew = int(int8_t(uint8_t((t.flags >> 1) + delta)));
    if (skew < 0) skew = 127;
    t.flags = uint8_t((t.flags & kVinylTransformRelative) | (skew << 1));
}

// Equal scales give a ratio of 1, stored as 16. A scaleX of 0 yields infinity or NaN, which
// ClampTrunc turns into 255 or 1.
void VinylTransformMakeRelative(VinylTransform& t) {
    const float ratio = (float(t.scaleY) / 255.0f) / (float(t.scaleX) / 255.0f);
    t.scaleY = uint8_t(ClampTrunc(ratio * 16.0f, 1, 255));
    t.flags |= kVinylTransformRelative;
}

void VinylTransformMakeAbsolute(VinylTransform& t) {
    t.scaleX = uint8_t(std::clamp(int(t.scaleX), 1, 255));
    t.scaleY = uint8_t(ClampTrunc(float(t.scaleY) / 16.0f * float(t.scaleX), 1, 255));
    t.flags &= uint8_t(~kVinylTransformRelative);
}

void VinylTransformScaleWidth(VinylTransform& t, int delta) {
    if (Relative(t)) VinylTransformMakeAbsolute(t);
    // After about a quarter turn the vinyl's own height lies along the width, so the other scale
    // is changed.
    Scale(QuarterTurned(t.rotation) ? t.scaleY : t.scaleX, delta);
}

void VinylTransformScaleHeight(VinylTransform& t, int delta) {
    if (Relative(t)) VinylTransformMakeAbsolute(t);
    Scale(QuarterTurned(t.rotation) ? t.scaleX : t.scaleY, delta);
}

// In relative form the height follows scaleX. A step that would leave 1 to 255 is ignored, not
// clamped: 250 plus 10 stays 250.
void VinylTransformScaleUniform(VinylTransform& t, int delta) {
    if (!Relative(t)) VinylTransformMakeRelative(t);
    const int scaled = int(t.scaleX) + delta;
    if (scaled >= 1 && scaled <= 255) t.scaleX = uint8_t(scaled);
}

void CopyAffine(float out[6], const float in[6]) {
    std::copy(in, in + 6, out);
}

uint32_t GetVinylGroupKey(int index) {
    return index >= 0 && index < kNumVinylGroupIds ? kVinylGroupKeys[index] : 0;
}

int GetVinylGroupIndex(uint32_t key) {
    for (int i = 0; i < kNumVinylGroupIds; ++i) {
        if (kVinylGroupKeys[i] == key) return i;
    }
    return -1;
}
