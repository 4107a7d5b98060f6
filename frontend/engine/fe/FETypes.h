#pragma once
// Value types of the front-end engine's parameter blocks.
#include <cstdint>

struct FEVector2 {
    float x, y;
};
struct FEVector3 {
    float x, y, z;
};
struct FEQuaternion {
    float x, y, z, w;
};

// Four signed channels in the order blue, green, red, alpha, nominally 0-255.
struct FEColor {
    int32_t b, g, r, a;

    // Takes 0xAARRGGBB apart.
    static FEColor FromPacked(uint32_t packed);
    // Blue, green and red clamped to 0-255; alpha below 0 leaves the top byte
    // 0, above 255 gives 0xFF.
    uint32_t ToPacked() const;
};

static_assert(sizeof(FEVector2) == 8);
static_assert(sizeof(FEVector3) == 12);
static_assert(sizeof(FEQuaternion) == 16);
static_assert(sizeof(FEColor) == 16);

// p ⊗ q.
FEQuaternion FEQuaternionMultiply(const FEQuaternion& p, const FEQuaternion& q);
// Scales to unit length (a zero quaternion stays zero).
FEQuaternion QuaternionNormalize(const FEQuaternion& q);
