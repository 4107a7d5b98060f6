/*
 * Builds, combines, inverts and decomposes row-vector transforms. Most public routines are thin
 * wrappers over the file-local helpers: one product, one rigid inverse and one row rotation per
 * axis. The wrappers differ in operand order, argument order and angle unit, so check those before
 * swapping one for another. No state is kept between calls, and the helpers read what they need
 * before overwriting it, which is what makes in-place calls work.
 */
#include "core/Matrix.h"

#include <cmath>

namespace {

// r = a × b for row-vector matrices; r may alias a or b.
void Multiply(Matrix4& r, const Matrix4& a, const Matrix4& b) {
    Matrix4 t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t.m[i][j] =
                a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    r = t;
}

// Multiplying by an axis rotation changes only two columns, so the full product is skipped. Both
// old values of a row are read before either is written, so in and out may be the same matrix.
// With c = 0 and s = 1 the row (0, 1, 0) becomes (0, 0, 1).
void RotateRowsX(const Matrix4& in, Matrix4& out, float c, float s) {
    for (int i = 0; i < 4; ++i) {
        const float y = in.m[i][1], z = in.m[i][2];
        out.m[i][0] = in.m[i][0];
        out.m[i][1] = y * c - z * s;
        out.m[i][2] = y * s + z * c;
        out.m[i][3] = in.m[i][3];
    }
}

void RotateRowsY(const Matrix4& in, Matrix4& out, float c, float s) {
    for (int i = 0; i < 4; ++i) {
        const float x = in.m[i][0], z = in.m[i][2];
        out.m[i][0] = x * c + z * s;
        out.m[i][1] = in.m[i][1];
        out.m[i][2] = z * c - x * s;
        out.m[i][3] = in.m[i][3];
    }
}

void RotateRowsZ(const Matrix4& in, Matrix4& out, float c, float s) {
    for (int i = 0; i < 4; ++i) {
        const float x = in.m[i][0], y = in.m[i][1];
        out.m[i][0] = x * c - y * s;
        out.m[i][1] = x * s + y * c;
        out.m[i][2] = in.m[i][2];
        out.m[i][3] = in.m[i][3];
    }
}

// The rigid inverse of m into out (out may be m).
void InvertRigid(Matrix4& out, const Matrix4& m) {
    // The transpose equals the inverse only while the three rows are unit length and
    // perpendicular; a scale of 2 would stay 2 instead of becoming 0.5. Zero-initialising r
    // supplies the zeros of the last column.
    Matrix4 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m.m[j][i];
    const float tx = m.m[3][0], ty = m.m[3][1], tz = m.m[3][2];
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(tx * r.m[0][j] + ty * r.m[1][j] + tz * r.m[2][j]);
    r.m[3][3] = 1.0f;
    out = r;
}

} // namespace

Matrix4 Matrix4Identity() {
    Matrix4 r{};
    r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1.0f;
    return r;
}

void Matrix4Multiply(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    Multiply(out, b, a);
}

void Matrix4MultiplyTo(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    Multiply(out, a, b);
}

void eMatrixMultiply(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    Multiply(out, a, b);
}

Matrix4& Matrix4Transpose(Matrix4& out, const Matrix4& in) {
    Matrix4 t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t.m[i][j] = in.m[j][i];
    out = t;
    return out;
}

void Matrix4TransposeTo(const Matrix4& in, Matrix4& out) {
    Matrix4Transpose(out, in);
}

bool Matrix4InvertAffine(Matrix4& out, const Matrix4& in) {
    const float(&a)[4][4] = in.m;
    // Cofactors of the first row, used twice: for the determinant here and, transposed, as the
    // first column of the inverse below.
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // Leaves before out is touched; the finite check also rejects a determinant spoiled by NaN or
    // overflow.
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float inv = 1.0f / det;

    Matrix4 r;
    r.m[0][0] = c00 * inv;
    r.m[1][0] = c01 * inv;
    r.m[2][0] = c02 * inv;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    const float tx = a[3][0], ty = a[3][1], tz = a[3][2];
    // Undoing p·R + t means subtracting t before applying the inverse of R, hence the negated,
    // transformed translation. A scale of 2 with tx = 6 gives a scale of 0.5 and a translation of
    // -3.
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(tx * r.m[0][j] + ty * r.m[1][j] + tz * r.m[2][j]);
    r.m[0][3] = r.m[1][3] = r.m[2][3] = 0.0f;
    r.m[3][3] = 1.0f;
    out = r;
    return true;
}

void Matrix4InvertOrthonormal(Matrix4& matrix) {
    InvertRigid(matrix, matrix);
}

void eMatrixInvertRigid(Matrix4& out, const Matrix4& m) {
    InvertRigid(out, m);
}

void Matrix4RotateX(const Matrix4& source, Matrix4& destination, float turns) {
    const float a = turns * kTwoPi;
    RotateRowsX(source, destination, std::cos(a), std::sin(a));
}

void Matrix4RotateZ(const Matrix4& source, Matrix4& destination, float turns) {
    const float a = turns * kTwoPi;
    RotateRowsZ(source, destination, std::cos(a), std::sin(a));
}

void Matrix4RotateY(const Matrix4& source, float turns, Matrix4& destination) {
    const float a = turns * kTwoPi;
    RotateRowsY(source, destination, std::cos(a), std::sin(a));
}

Matrix4 Matrix4RotationY(float turns) {
    Matrix4 r = Matrix4Identity();
    Matrix4RotateY(r, turns, r);
    return r;
}

void eMatrixRotateX(Matrix4& out, const Matrix4& in, Angle16 angle) {
    float s, c;
    // The sine comes out first, while the row helpers take the cosine first.
    SinCosAngle16(angle, s, c);
    RotateRowsX(in, out, c, s);
}

void eMatrixRotateY(Matrix4& out, const Matrix4& in, Angle16 angle) {
    float s, c;
    SinCosAngle16(angle, s, c);
    RotateRowsY(in, out, c, s);
}

void eMatrixRotateZ(Matrix4& out, const Matrix4& in, Angle16 angle) {
    float s, c;
    SinCosAngle16(angle, s, c);
    RotateRowsZ(in, out, c, s);
}

void eMatrixRotateX(Matrix4& matrix, Angle16 angle) {
    eMatrixRotateX(matrix, matrix, angle);
}
void eMatrixRotateY(Matrix4& matrix, Angle16 angle) {
    eMatrixRotateY(matrix, matrix, angle);
}
void eMatrixRotateZ(Matrix4& matrix, Angle16 angle) {
    eMatrixRotateZ(matrix, matrix, angle);
}

Vector3 MatrixToEulerTurns(const Matrix4& matrix) {
    const float(&m)[4][4] = matrix.m;
    // Rounding can push the element slightly past 1, which would make the square root below NaN.
    const float s = ClampFloat(m[0][2], -1.0f, 1.0f);
    float c = std::sqrt(1.0f - s * s);
    // The root loses the sign of the cosine. Taking it as negative when both diagonal elements are
    // negative keeps a pure Y turn pure: 0.4 turns comes back as (0, 0.4, 0), not as 0.1 about Y
    // with half turns about X and Z. Dividing by c below carries that sign into the other two
    // angles.
    if (m[0][0] < 0.0f && m[2][2] < 0.0f) c = -c;
    Vector3 r;
    if (std::fabs(c) > 0.001f) {
        r.x = std::atan2(m[1][2] / c, m[2][2] / c) / kTwoPi;
        r.y = -std::atan2(s, c) / kTwoPi;
        r.z = std::atan2(m[0][1] / c, m[0][0] / c) / kTwoPi;
    } else {
        // With the Y angle near a quarter turn, X and Z turn about the same line and cannot be
        // separated. Z is set to 0 and X takes the whole remaining turn.
        r.x = std::atan2(-m[2][1], m[1][1]) / kTwoPi;
        r.y = -std::asin(s) / kTwoPi;
        r.z = 0.0f;
    }
    return r;
}

void BuildMatrixFromForward(Matrix4& out, const Vector3& forward, const Vector3& up) {
    Vector3 f;
    Vector3NormalizeTo(f, forward);
    Vector3 right;
    Vector3Cross(up, f, right);
    if (Vector3LengthSquared(right) < 1e-12f) {
        // Forward runs along up (or up is zero): take the axis least aligned
        // with forward as the up direction instead.
        const Vector3 alt = std::fabs(f.y) < 0.9f ? Vector3{0.0f, 1.0f, 0.0f} : Vector3{0.0f, 0.0f, 1.0f};
        Vector3Cross(alt, f, right);
    }
    // Needed even for unit inputs, since the cross product shrinks with the angle between them.
    // The fallback axis keeps its length above about 0.43, well away from zero. The next cross
    // product needs no normalising because f and right are then unit length and perpendicular.
    Vector3Normalize(right);
    Vector3 u;
    Vector3Cross(f, right, u);
    out = Matrix4Identity();
    out.m[0][0] = right.x;
    out.m[0][1] = right.y;
    out.m[0][2] = right.z;
    out.m[1][0] = u.x;
    out.m[1][1] = u.y;
    out.m[1][2] = u.z;
    out.m[2][0] = f.x;
    out.m[2][1] = f.y;
    out.m[2][2] = f.z;
}
