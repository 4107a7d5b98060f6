/*
 * Computes repeatable two-dimensional gradient noise. The point is split into a lattice cell and a
 * position inside it, the permutation table hashes the cell's four corners to gradients, and the
 * corner values are blended with faded weights. The pattern repeats every 256 units along each
 * axis.
 */
#include "core/Noise.h"

#include <cmath>
#include <cstdint>

namespace {

// The permutation of 0..255 used by the classic improved-noise construction.
constexpr uint8_t kPermutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,
    69,  142, 8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,
    94,  252, 219, 203, 117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136,
    171, 168, 68,  175, 74,  165, 71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122,
    60,  211, 133, 230, 220, 105, 92,  41,  55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161,
    1,   216, 80,  73,  209, 76,  132, 187, 208, 89,  18,  169, 200, 196, 135, 130, 116, 188, 159, 86,
    164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250, 124, 123, 5,   202, 38,  147, 118, 126,
    255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189, 28,  42,  223, 183, 170, 213,
    119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,   129, 22,  39,  253,
    19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,  242, 193,
    238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,
    222, 114, 67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

inline int Perm(int i) {
    // The mask wraps indices past the table's end: a permuted value plus iz plus 1 can reach 511.
    return kPermutation[i & 255];
}

inline float Fade(float t) {
    // The slope is zero at 0 and 1, so neighbouring cells join without a crease; 0.5 maps to 0.5.
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

inline float Lerp(float t, float a, float b) {
    return a + t * (b - a);
}

// Eight gradients: the four axis directions and the four diagonals, the
// diagonals scaled to unit length so that the result stays within [−1, 1].
inline float Gradient(int hash, float x, float z) {
    constexpr float d = 0.70710678f;
    switch (hash & 7) {
    case 0:
        return x;
    case 1:
        return -x;
    case 2:
        return z;
    case 3:
        return -z;
    case 4:
        return d * (x + z);
    case 5:
        return d * (x - z);
    case 6:
        return d * (-x + z);
    default:
        return d * (-x - z);
    }
}

} // namespace

float GradientNoise2D(float x, float z) {
    // Converting a NaN or infinity to int is undefined, so such input gives 0.
    if (!std::isfinite(x) || !std::isfinite(z)) return 0.0f;
    const float fx = std::floor(x), fz = std::floor(z);
    // Only the low 8 bits of the cell index matter; fmod keeps the conversion
    // in range for very large coordinates.
    const int ix = static_cast<int>(std::fmod(fx, 256.0f)) & 255;
    // The mask also brings negative cells into range: z = -0.25 has floor -1, which becomes 255,
    // and rz is 0.75.
    const int iz = static_cast<int>(std::fmod(fz, 256.0f)) & 255;
    const float rx = x - fx, rz = z - fz;
    const float u = Fade(rx), v = Fade(rz);

    const int a = Perm(ix) + iz;
    const int b = Perm(ix + 1) + iz;
    // Each corner's gradient is applied to the offset from that corner. On a lattice point rx and
    // rz are 0, so n00 is 0 and the zero weights select it alone.
    const float n00 = Gradient(Perm(a), rx, rz);
    const float n10 = Gradient(Perm(b), rx - 1.0f, rz);
    const float n01 = Gradient(Perm(a + 1), rx, rz - 1.0f);
    const float n11 = Gradient(Perm(b + 1), rx - 1.0f, rz - 1.0f);
    return Lerp(v, Lerp(u, n00, n10), Lerp(u, n01, n11));
}
