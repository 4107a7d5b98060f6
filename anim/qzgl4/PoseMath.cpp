/*
 * Works on poses of 12 floats per bone and on row-major 4 x 4 matrices with the translation in the
 * last row. A pose can be filled with rest values, blended, and then turned into matrices by
 * walking the bones in order and multiplying each onto its parent. Masks hold one bit per bone,
 * and a null mask selects them all. The replaceable matrix product is held in one shared hook
 * pointer.
 */
#include "anim/qzgl4/PoseMath.h"

#include "core/Matrix.h"

#include <cmath>
#include <cstring>

namespace QZGL4Anim {

namespace {

// Working on local copies lets out overlap either input.
void CoreProduct(float* out, const float* a, const float* b) {
    Matrix4 r, ma, mb;
    std::memcpy(&ma, a, 64);
    std::memcpy(&mb, b, 64);
    Matrix4Multiply(r, ma, mb);
    std::memcpy(out, &r, 64);
}
MatrixMultiplyHook gMultiply = CoreProduct;

// out = a x b for two matrices whose fourth column is (0, 0, 0, 1), as every
// pose matrix is: the core product's result without its zero terms.
inline void AffineProduct(const float* a, const float* b, float* out) {
    for (int r = 0; r < 4; ++r) {
        const float x = a[r * 4], y = a[r * 4 + 1], z = a[r * 4 + 2];
        const float w = r == 3 ? 1.0f : 0.0f;
        for (int c = 0; c < 3; ++c)
            out[r * 4 + c] = x * b[c] + y * b[4 + c] + z * b[8 + c] + w * b[12 + c];
        out[r * 4 + 3] = w;
    }
}

bool Selected(const uint32_t* mask, uint32_t bone) {
    return mask == nullptr || ((mask[bone >> 5] >> (bone & 31)) & 1u) != 0;
}

} // namespace

void SetMatrixMultiplyHook(MatrixMultiplyHook hook) {
    gMultiply = hook != nullptr ? hook : CoreProduct;
}
void MatrixMultiply(float* out, const float* a, const float* b) {
    gMultiply(out, a, b);
}

void QuatNlerp(float t, const float* a, const float* b, float* out) {
    const float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    float r[4];
    if (dot > 0) {
        for (int i = 0; i < 4; ++i)
            r[i] = a[i] + t * (b[i] - a[i]);
    } else {
        // q and -q are the same rotation, so with a negative dot the blend runs from a towards -b,
        // the shorter way round.
        for (int i = 0; i < 4; ++i)
            r[i] = a[i] - t * (a[i] + b[i]);
    }
    const float len2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3];
    // A zero-length result stays zero instead of being divided by zero.
    const float inv = len2 > 0 ? 1.0f / std::sqrt(len2) : 0.0f;
    for (int i = 0; i < 4; ++i)
        out[i] = r[i] * inv;
}

void Vec3Lerp(float t, const float* a, const float* b, float* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] + t * (b[i] - a[i]);
}

void QuatMultiply(const float* p, const float* q, float* out) {
    const float x = p[0] * q[3] - p[1] * q[2] + p[2] * q[1] + q[0] * p[3];
    const float y = p[0] * q[2] + p[1] * q[3] - p[2] * q[0] + q[1] * p[3];
    const float z = q[0] * p[1] - q[1] * p[0] + p[2] * q[3] + p[3] * q[2];
    const float w = p[3] * q[3] - (p[0] * q[0] + q[1] * p[1] + p[2] * q[2]);
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

void QuatRotateVector(const float* q, const float* v, float* out) {
    float m[16];
    const float one[3] = {1, 1, 1}, zero[3] = {0, 0, 0};
    MatrixFromSQT(one, q, zero, m);
    const float x = v[0] * m[0] + v[1] * m[4] + v[2] * m[8];
    const float y = v[0] * m[1] + v[1] * m[5] + v[2] * m[9];
    const float z = v[0] * m[2] + v[1] * m[6] + v[2] * m[10];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = 1.0f;
}

// Half-angle identities give the rotation about y without an arc cosine: d is the squared cosine
// of half the angle. For a = (1, 0) and b = (0, 1), c is 0, d is 0.5 and out is about (0, -0.707,
// 0, 0.707). A zero-length input gives the identity.
void PlanarTurn(const float* a, const float* b, float* out) {
    const float la = std::sqrt(a[0] * a[0] + a[1] * a[1]);
    const float lb = std::sqrt(b[0] * b[0] + b[1] * b[1]);
    float c = (la > 0 && lb > 0) ? (a[0] * b[0] + a[1] * b[1]) / (la * lb) : 1.0f;
    // Rounding can push the cosine slightly past 1 or -1, which would put a negative number under
    // a square root below.
    if (c > 1) c = 1;
    if (c < -1) c = -1;
    const float d = (c + 1) / 2;
    out[0] = 0;
    out[1] = std::sqrt(1 - d);
    out[2] = 0;
    out[3] = std::sqrt(d);
    if (a[0] * b[1] - b[0] * a[1] > 0) out[1] = -out[1];
}

void MatrixFromSQT(const float* s, const float* q, const float* t, float* m) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                              {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                              {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            m[r * 4 + c] = rows[r][c] * s[r];
        m[r * 4 + 3] = 0;
    }
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1;
}

// Scale is neither removed nor returned, so the matrix rows must already be unit length.
void SQTFromMatrix(const float* m, float* q, float* t) {
    const float trace = m[0] + m[5] + m[10];
    if (trace > 0) {
        const float r = std::sqrt(trace + 1);
        q[3] = r / 2;
        const float s = 0.5f / r;
        q[0] = (m[6] - m[9]) * s;
        q[1] = (m[8] - m[2]) * s;
        q[2] = (m[1] - m[4]) * s;
    } else {
        // Here w may be near zero and unfit as a divisor, so the largest diagonal element picks
        // the component to solve first. A half turn about x has the diagonal (1, -1, -1): i is 0,
        // r is 2 and q[0] is 1.
        int i = 0;
        if (m[5] > m[0]) i = 1;
        if (m[10] > m[i * 5]) i = 2;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const float r = std::sqrt(m[i * 5] - m[j * 5] - m[k * 5] + 1);
        q[i] = r / 2;
        if (r != 0) {
            const float s = 0.5f / r;
            q[3] = (m[j * 4 + k] - m[k * 4 + j]) * s;
            q[j] = (m[i * 4 + j] + m[j * 4 + i]) * s;
            q[k] = (m[i * 4 + k] + m[k * 4 + i]) * s;
        } else {
            q[3] = q[j] = q[k] = 0;
        }
    }
    t[0] = m[12];
    t[1] = m[13];
    t[2] = m[14];
}

void Matrix4Mul(const float* a, const float* b, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] +
                             a[r * 4 + 3] * b[12 + c];
}

void Matrix4MulInPlace(float* a, const float* b) {
    float t[16];
    Matrix4Mul(a, b, t);
    std::memcpy(a, t, sizeof(t));
}

// Times at or past hi land in [lo, hi), times below lo in (lo, hi]: over 0 to 10, 23 gives 3 and
// -3 gives 7. An empty or reversed range clamps instead, as there is no length to divide by.
float WrapTime(float t, float lo, float hi) {
    const float r = hi - lo;
    if (!(r > 0)) return t < lo ? lo : (t > hi ? hi : t);
    if (t < lo) {
        const float d = lo - t;
        return hi - (d - r * std::trunc(d / r));
    }
    if (t >= hi) {
        const float d = t - hi;
        return lo + (d - r * std::trunc(d / r));
    }
    return t;
}

int CycleNumber(float t, float lo, float hi) {
    const float r = hi - lo;
    if (!(r > 0)) return 0;
    // Converting a NaN or an oversized float to int is undefined, so those are replaced first; the
    // cap leaves room for the + 1 below.
    auto clampInt = [](float v) {
        if (!(v == v)) return 0;
        if (v > 1e9f) return 1000000000;
        return static_cast<int>(v);
    };
    if (t < lo) return clampInt(std::trunc((lo - t) / r));
    if (t >= hi) return clampInt(std::trunc((t - hi) / r)) + 1;
    return 0;
}

void BlendPoses(int count, float w, const float* a, const float* b, float* out, const uint32_t* mask) {
    for (int i = 0; i < count; ++i) {
        if (!Selected(mask, static_cast<uint32_t>(i))) continue;
        // Only the rotation (floats 4 to 7) and translation (8 to 10) are written; the other
        // floats of out stay as the caller left them.
        const int o = i * 12;
        QuatNlerp(w, a + o + 4, b + o + 4, out + o + 4);
        Vec3Lerp(w, a + o + 8, b + o + 8, out + o + 8);
    }
}

void EulerToQuat(float x, float y, float z, float* q) {
    const float cx = std::cos(x / 2), sx = std::sin(x / 2);
    const float cy = std::cos(y / 2), sy = std::sin(y / 2);
    const float cz = std::cos(z / 2), sz = std::sin(z / 2);
    q[0] = cy * cz * sx - sy * cx * sz;
    q[1] = sy * cx * cz + cy * sx * sz;
    q[2] = cy * cx * sz - sy * cz * sx;
    q[3] = sy * sx * sz + cy * cx * cz;
}

void Skeleton::FillRestPose(float* pose, const uint32_t* mask) const {
    for (uint32_t i = 0; i < boneCount; ++i) {
        if (!Selected(mask, i)) continue;
        float* p = pose + i * 12;
        const SkeletonBone& b = bones[i];
        std::memcpy(p, b.restScale, 12);
        p[3] = columnFactors != nullptr ? columnFactors[i] : 1.0f;
        std::memcpy(p + 4, b.restRotation, 16);
        std::memcpy(p + 8, b.restTranslation, 12);
        p[11] = 1.0f;
    }
}

void Skeleton::PoseToMatrices(const float* pose, float* matrices, const uint32_t* mask) const {
    for (uint32_t i = 0; i < boneCount; ++i) {
        // A skipped bone's matrix is not written, yet a selected child still multiplies by it, so
        // that matrix must already be current.
        if (!Selected(mask, i)) continue;
        const float* p = pose + i * 12;
        float* m = matrices + i * 16;
        MatrixFromSQT(p, p + 4, p + 8, m);
        // The column factor scales only the first column of the bone's own matrix, before the
        // parent is applied.
        m[0] *= p[3];
        m[4] *= p[3];
        m[8] *= p[3];
        const int32_t parent = bones[i].parent;
        if (parent >= 0 && static_cast<uint32_t>(parent) < i) {
            float r[16];
            // The shortcut is taken only while the default product is set, so a hook is never
            // bypassed. The two calls list their inputs in opposite order because the hook applies
            // its second matrix first. The result goes to r since m is still being read.
            if (gMultiply == CoreProduct)
                AffineProduct(m, matrices + parent * 16, r);
            else
                MatrixMultiply(r, matrices + parent * 16, m);
            std::memcpy(m, r, sizeof(r));
        }
    }
}

} // namespace QZGL4Anim
