/*
 * Builds and inverts 4 × 4 matrices for row vectors, where a point is multiplied from the left and
 * the translation sits in the fourth row. Products therefore apply from left to right, which fixes
 * the argument order in eMatrixTranslate and eMatrixLookAt. The global matrices are filled at run
 * time by eInitGlobalMatrices.
 */
#include "render/view/MatrixFunctions.h"

#include "core/Vector.h"

#include <cmath>
#include <utility>

namespace render {

// All zero, and so no identity yet, until eInitGlobalMatrices has run.
Matrix4 eIdentityMatrix = {};
Matrix4 eZeroMatrix = {};

void eInitGlobalMatrices() {
    eIdentityMatrix = Matrix4Identity();
    eZeroMatrix = Matrix4{};
}

// Works on a copy with the identity beside it; row steps that turn the left half into the identity
// turn the right half into the inverse. As out is written last, it may be the same matrix as in.
bool eMatrixInverse(Matrix4& out, const Matrix4& in) {
    // Gauss-Jordan elimination with partial pivoting.
    float a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = in.m[i][j];
            a[i][j + 4] = i == j ? 1.0f : 0.0f;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        // The largest remaining value in the column becomes the divisor, which limits rounding
        // errors.
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // Only an exact 0 counts as singular; a nearly singular matrix passes and yields very
        // large values.
        if (a[pivot][c] == 0.0f) return false;
        if (pivot != c)
            for (int j = 0; j < 8; ++j)
                std::swap(a[c][j], a[pivot][j]);
        const float scale = 1.0f / a[c][c];
        for (int j = 0; j < 8; ++j)
            a[c][j] *= scale;
        // Clears the column above the pivot as well as below, so no back substitution is needed.
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0f) continue;
            const float f = a[r][c];
            for (int j = 0; j < 8; ++j)
                a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = a[i][j + 4];
    return true;
}

void eMatrixTranslation(Matrix4& out, const float v[3]) {
    out = Matrix4Identity();
    out.m[3][0] = v[0];
    out.m[3][1] = v[1];
    out.m[3][2] = v[2];
}

void eMatrixTranslate(Matrix4& out, const Matrix4& in, const float v[3]) {
    Matrix4 t;
    eMatrixTranslation(t, v);
    // A point goes through in first and is then moved by v.
    eMatrixMultiply(out, in, t);
}

void eMatrixRotationZ(Matrix4& out, Angle16 angle) {
    eMatrixRotateZ(out, Matrix4Identity(), angle);
}

// For the axis (0, 0, 1) the rows become (c, s, 0), (−s, c, 0) and (0, 0, 1), as in
// eMatrixRotationZ.
void eMatrixAxisAngle(Matrix4& out, const float axis[3], Angle16 angle) {
    float s, c;
    SinCosAngle16(angle, s, c);
    const float t = 1.0f - c;
    const float x = axis[0], y = axis[1], z = axis[2];
    out = Matrix4Identity();
    out.m[0][0] = t * x * x + c;
    out.m[0][1] = t * x * y + s * z;
    out.m[0][2] = t * x * z - s * y;
    out.m[1][0] = t * x * y - s * z;
    out.m[1][1] = t * y * y + c;
    out.m[1][2] = t * y * z + s * x;
    out.m[2][0] = t * x * z + s * y;
    out.m[2][1] = t * y * z - s * x;
    out.m[2][2] = t * z * z + c;
}

void eMatrixTransposeRotation(Matrix4& out, const Matrix4& m) {
    // Built aside, so out may be m itself.
    Matrix4 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t.m[i][j] = m.m[j][i];
    out = t;
}

// The eye and the target must differ, and up must not be parallel to the line between them, or a
// cross product has no direction. Since up is negated, u points against it: looking along (0, 0,
// 1) with up (0, 1, 0) gives u = (0, −1, 0).
void eMatrixLookAt(Matrix4& out, const float eye[3], const float target[3], const float up[3]) {
    Vector3 f{target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    Vector3Normalize(f);
    const Vector3 down{-up[0], -up[1], -up[2]};
    Vector3 r, u;
    Vector3Cross(down, f, r);
    Vector3Normalize(r);
    Vector3Cross(f, r, u);
    Vector3Normalize(u);
    Matrix4 basis = Matrix4Identity();
    const Vector3* columns[3] = {&r, &u, &f};
    for (int j = 0; j < 3; ++j) {
        basis.m[0][j] = columns[j]->x;
        basis.m[1][j] = columns[j]->y;
        basis.m[2][j] = columns[j]->z;
    }
    const float back[3] = {-eye[0], -eye[1], -eye[2]};
    Matrix4 t;
    eMatrixTranslation(t, back);
    // Translation first, so the eye itself lands on the origin before the axes are turned.
    eMatrixMultiply(out, t, basis);
}

void eMatrixBasis(const Matrix4& m, float x[3], float y[3], float z[3]) {
    for (int i = 0; i < 3; ++i) {
        x[i] = m.m[i][0];
        y[i] = m.m[i][1];
        z[i] = m.m[i][2];
    }
}

} // namespace render
