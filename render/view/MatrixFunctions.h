#pragma once
// The renderer's matrix functions over the core's row-vector matrices (the
// products, rigid inverse, axis rotations and vector transforms live in
// core/Matrix.h).
#include "core/Angle16.h"
#include "core/Matrix.h"

namespace render {

// The general inverse; a singular matrix leaves out unchanged and returns
// false.
bool eMatrixInverse(Matrix4& out, const Matrix4& m);
// out = in × the translation by v.
void eMatrixTranslate(Matrix4& out, const Matrix4& in, const float v[3]);
void eMatrixTranslation(Matrix4& out, const float v[3]);
// Rows (c, s, 0, 0), (−s, c, 0, 0), (0, 0, 1, 0), (0, 0, 0, 1).
void eMatrixRotationZ(Matrix4& out, Angle16 angle);
// The rotation about a unit axis, translation 0.
void eMatrixAxisAngle(Matrix4& out, const float axis[3], Angle16 angle);
// The transpose of m with its fourth row and column (m33 included) 0.
void eMatrixTransposeRotation(Matrix4& out, const Matrix4& m);
// The view matrix of an eye looking at the target: columns right, up and
// forward, after the translation by −eye.
void eMatrixLookAt(Matrix4& out, const float eye[3], const float target[3], const float up[3]);
// The three columns of the upper 3 × 3.
void eMatrixBasis(const Matrix4& m, float x[3], float y[3], float z[3]);

// The global identity and zero matrices, set by eInitGlobalMatrices.
extern Matrix4 eIdentityMatrix;
extern Matrix4 eZeroMatrix;
void eInitGlobalMatrices();

} // namespace render
