#pragma once
// The pose maths shared by the blenders and pose operators, and the
// skeleton's rest pose and pose-to-matrix conversion. Plain float maths over
// caller-given arrays: nothing here reads a stored record's pointers, so it
// builds for any target.
#include <cstdint>

namespace QZGL4Anim {

// Out = b x a (b's transform first), the library's matrix product; a hook
// so the game can route it to its own product.
using MatrixMultiplyHook = void (*)(float* out, const float* a, const float* b);
void SetMatrixMultiplyHook(MatrixMultiplyHook hook);
void MatrixMultiply(float* out, const float* a, const float* b);

void QuatNlerp(float t, const float* a, const float* b, float* out);
void Vec3Lerp(float t, const float* a, const float* b, float* out);
// Applies p first, then q (out = q (x) p in Hamilton form). out may alias.
void QuatMultiply(const float* p, const float* q, float* out);
void QuatRotateVector(const float* q, const float* v, float* out);
void PlanarTurn(const float* a, const float* b, float* out);
void MatrixFromSQT(const float* scale, const float* quat, const float* translation, float* m);
void SQTFromMatrix(const float* m, float* quat, float* translation);
// Row-vector product a x b; out may alias neither input.
void Matrix4Mul(const float* a, const float* b, float* out);
void Matrix4MulInPlace(float* a, const float* b);
float WrapTime(float t, float lo, float hi);
int CycleNumber(float t, float lo, float hi);
void BlendPoses(int count, float w, const float* a, const float* b, float* out, const uint32_t* mask);
// Euler angles (radians, x applied first) to a quaternion.
void EulerToQuat(float x, float y, float z, float* q);

// One bone of a skeleton, as the skeleton image stores it.
struct SkeletonBone {
    float restScale[3];
    int32_t parent; // -1 for a root; parents come before children
    float restRotation[4];
    float restTranslation[3];
    int32_t mirror;
    float matrix[16];
};
static_assert(sizeof(SkeletonBone) == 112);

// A skeleton: its bones and an optional per-bone column-factor table. In a
// skeleton image the two pointers are 32-bit slots the loader fixes up.
struct Skeleton {
    uint32_t boneCount;
    const SkeletonBone* bones;
    const float* columnFactors;

    void FillRestPose(float* pose, const uint32_t* mask) const;
    void PoseToMatrices(const float* pose, float* matrices, const uint32_t* mask) const;
};

} // namespace QZGL4Anim
