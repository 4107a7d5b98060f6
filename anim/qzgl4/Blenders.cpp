// Blenders and pose operators: animation objects that combine others.
#include "anim/qzgl4/Channels.h"
#include "anim/qzgl4/MemoryPoolManager.h"
#include "core/Console.h"

#include <cmath>

namespace QZGL4Anim {

// Combines other animations into one result by looping, switching, blending or mirroring them: a
// combiner turns its own time into source times, runs its sources and writes into the caller's
// buffer. The run blender keeps two neighbouring entries live and plays both at one shared rate,
// and the turn blender does the same with two run blenders. For these two a blend parameter has to
// pick the pair before anything is read, so evaluation picks entry 0 itself when no pair is live.
// Both also turn the root by a facing that they carry over from cycle to cycle.
SharedPose gRunBlenderScratch = {nullptr, 0, 0};
// Kept apart from the run blenders' buffer because the uses nest: while a turn blender evaluates
// its second run blender into this pose, that run blender blends its own pair through
// gRunBlenderScratch. With one buffer the inner blend would overwrite its own output.
SharedPose gTurnBlenderScratch = {nullptr, 0, 0};

namespace {

uint32_t BoneCount(const Skeleton* skeleton, Out out) {
    const uint32_t fit = out.count / kBoneFloats;
    if (skeleton == nullptr) return fit;
    return skeleton->boneCount < fit ? skeleton->boneCount : fit;
}

// The buffer only grows: a user with fewer bones keeps the larger pose already there. Growing
// frees the old pose without copying it, so users must read shared.pose again at each use instead
// of keeping the pointer. A null skeleton needs 0 bytes but still counts as a user, to be matched
// by DropScratch.
void TakeScratch(SharedPose& shared, const Skeleton* skeleton) {
    ++shared.users;
    const uint32_t need = skeleton != nullptr ? skeleton->boneCount * kBoneFloats * 4 : 0;
    if (shared.pose != nullptr && shared.size >= need) return;
    if (shared.pose != nullptr) LibFree(shared.pose, shared.size);
    shared.pose = need ? static_cast<float*>(LibAlloc(need, "QZGL4Anim blender scratch pose")) : nullptr;
    shared.size = shared.pose ? need : 0;
}

// Undoes one TakeScratch. The pose is freed when the last user leaves, and the size returns to 0
// with it so that the next TakeScratch allocates again.
void DropScratch(SharedPose& shared) {
    --shared.users;
    if (shared.pose != nullptr && shared.users <= 0) {
        LibFree(shared.pose, shared.size);
        shared.pose = nullptr;
        shared.size = 0;
    }
}

// Splits a blend parameter into the lower entry of a pair and the weight of the upper one. The
// entry stops at count - 2 so that a + 1 stays a valid index: with 4 entries, 1.25 gives entry 1
// and weight 0.25, and 3.0 gives entry 2 and weight 1, which is entry 3 in full. Needs at least
// two entries.
int ClampEntry(float s, int count, float* w) {
    int a = TruncTime(s);
    if (a > count - 2) a = count - 2;
    if (a < 0) a = 0;
    *w = s - static_cast<float>(a);
    return a;
}

// The planar heading of a root rotation: (0, 1, 0) rotated, first and third.
void Heading(const float* q, float* h) {
    const float up[3] = {0, 1, 0};
    float v[4];
    QuatRotateVector(q, up, v);
    h[0] = v[0];
    h[1] = v[2];
}

// The rest pose with A at ta; with w != 0, B at tb into the scratch pose
// blended over it.
bool EvaluatePair(FnAnim* a, FnAnim* b, float ta, float tb, float w, const Skeleton* skeleton, float* scratch,
                  Out out) {
    // The rest pose goes in first so that bones the animation leaves alone still hold a usable
    // value. The skeleton must not be null and out must have room for all its bones; both callers
    // test this first.
    skeleton->FillRestPose(out.values, nullptr);
    if (!a->Evaluate(ta, out, nullptr)) return false;
    // At weight 0 the second animation is not run at all, so neither it nor the scratch pose is
    // needed then.
    if (w != 0) {
        if (scratch == nullptr || b == nullptr) return false;
        skeleton->FillRestPose(scratch, nullptr);
        if (!b->Evaluate(tb, Out{scratch, skeleton->boneCount * kBoneFloats}, nullptr)) return false;
        BlendPoses(static_cast<int>(skeleton->boneCount), w, out.values, scratch, out.values, nullptr);
    }
    return true;
}

// Two planar values blended by w, rescaled to the blended length.
void BlendPlanar(const float* va, const float* vb, float w, float* v) {
    v[0] = (1 - w) * va[0] + w * vb[0];
    v[1] = (1 - w) * va[1] + w * vb[1];
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // A plain blend of two directions comes out too short, so the result is stretched to the blend
    // of the two lengths. For (2, 0) and (0, 2) at 0.5 the blend is (1, 1) with length 1.41; the
    // wanted length is 2, which gives (1.41, 1.41). Opposite values can cancel to length 0, which
    // has no direction to stretch and stays zero.
    if (len != 0) {
        const float want =
            (1 - w) * std::sqrt(va[0] * va[0] + va[1] * va[1]) + w * std::sqrt(vb[0] * vb[0] + vb[1] * vb[1]);
        v[0] *= want / len;
        v[1] *= want / len;
    }
}

// (x, 0, y) turned by the facing, first and third components.
void WriteFacingPlanar(const float* facing, const float* v, Out out) {
    const float in[3] = {v[0], 0, v[1]};
    float r[4];
    QuatRotateVector(facing, in, r);
    out.values[0] = r[0];
    out.values[1] = r[2];
}

} // namespace

// ---- FnCycle ------------------------------------------------------------------------------

float FnCycle::Wrap(float t) const {
    // An empty or negative range leaves the time alone, which also keeps fmod from dividing by 0.
    // Otherwise the overshoot is carried to the other end: with a range of 10 to 30, time 35
    // becomes 15 and time 5 becomes 25. Both ends themselves pass unchanged.
    if (!(mLength > 0)) return t;
    if (t < mStart) return mEnd - std::fmod(mStart - t, mLength);
    if (t > mEnd) return mStart + std::fmod(t - mEnd, mLength);
    return t;
}

// The two times are wrapped one by one, so when a step crosses the end of the range the source
// receives a previous time later than the current one.
bool FnCycle::Update(float previous, float time, Out out) {
    return mAnim != nullptr && mAnim->Update(Wrap(previous), Wrap(time), out);
}
bool FnCycle::Evaluate(float time, Out out, const uint32_t* mask) {
    return mAnim != nullptr && mAnim->Evaluate(Wrap(time), out, mask);
}
bool FnCycle::Sample(float time, void* record) {
    return mAnim != nullptr && mAnim->Sample(Wrap(time), record);
}
bool FnCycle::FireEvents(float from, float to, Handlers handlers, void* user) {
    return mAnim != nullptr && mAnim->FireEvents(Wrap(from), Wrap(to), handlers, user);
}

// ---- FnEventBlender, FnGraft --------------------------------------------------------------

bool FnEventBlender::Update(float t0, float t1, Out out) {
    auto runA = [&] { return mA != nullptr && mA->Update(t0 - mOffsetA, t1 - mOffsetA, out); };
    auto runB = [&] { return mB != nullptr && mB->Update(t0 - mOffsetB, t1 - mOffsetB, out); };
    // Only the end of the step, t1, decides which side runs. Inside the window mode 0 keeps A and
    // mode 1 takes B; other modes run A and then B into the same output and return B's result
    // alone.
    if (t1 <= mBlendStart) return runA();
    if (t1 >= mBlendEnd) return runB();
    if (mMode == 0) return runA();
    if (mMode == 1) return runB();
    runA();
    return runB();
}

// All entries run even after one has succeeded, so a failing or null entry does not stop the ones
// behind it.
bool FnGraft::Update(float t0, float t1, Out out) {
    bool any = false;
    for (int i = 0; i < mCount; ++i)
        if (mList[i] != nullptr && mList[i]->Update(t0, t1, out)) any = true;
    return any;
}

// ---- FnPoseBlender ---------------------------------------------------------------------------

void FnPoseBlender::Realign(float* bone) const {
    // Moves a bone of animation B into A's space by multiplying its matrix with mAlign. Floats 0,
    // 4 and 8 of a bone start its scale, rotation and translation; only the last two are passed to
    // receive the result.
    float m[16], r[16];
    MatrixFromSQT(bone, bone + 4, bone + 8, m);
    Matrix4Mul(m, mAlign, r);
    SQTFromMatrix(r, bone + 4, bone + 8);
}

// Outside the blend window one source writes straight into out, and B still has its aligned bone
// moved so that the pose does not jump when the window ends. Inside it both sources go to their
// own pose buffers first. The output must be a pose, so a handler output is refused.
bool FnPoseBlender::Evaluate(float t, Out out, const uint32_t* mask) {
    if (out.handlers) return false;
    const int k = mAlignedBone;
    if (t <= mBlendStart) return mA != nullptr && mA->Evaluate(t - mOffsetA, out, mask);
    if (t >= mBlendEnd) {
        if (mB == nullptr || !mB->Evaluate(t - mOffsetB, out, mask)) return false;
        if (k >= 0 && static_cast<uint32_t>(k) < out.count / kBoneFloats &&
            MaskSelects(mask, static_cast<uint32_t>(k)))
            Realign(out.values + k * kBoneFloats);
        return true;
    }
    if (mA == nullptr || mB == nullptr || mSkeleton == nullptr || mPoseA == nullptr || mPoseB == nullptr)
        return false;
    // The two returns above leave t strictly between the window's ends here, so the weight is a
    // fraction of the window: 2 frames into a blend of 8 gives 0.25.
    const float w = (t - mBlendStart) / mBlendDuration;
    const Out a{mPoseA, mSkeleton->boneCount * kBoneFloats}, b{mPoseB, mSkeleton->boneCount * kBoneFloats};
    // A source that writes only some bones would otherwise blend what the previous call left in
    // its buffer.
    if (mResetA) mSkeleton->FillRestPose(mPoseA, nullptr);
    if (mResetB) mSkeleton->FillRestPose(mPoseB, nullptr);
    if (!mA->Evaluate(t - mOffsetA, a, mask) || !mB->Evaluate(t - mOffsetB, b, mask)) return false;
    const uint32_t bones = BoneCount(mSkeleton, out);
    for (uint32_t i = bones; i-- > 0;) {
        if (!MaskSelects(mask, i)) continue;
        float* p = out.values + i * kBoneFloats;
        const float* pa = mPoseA + i * kBoneFloats;
        float* pb = mPoseB + i * kBoneFloats;
        // Translation is blended for one bone only: the aligned bone, or bone 0 when none is set.
        // The others get just a blended rotation, so their translation and scale in out keep what
        // the caller put there. B's bone has to be realigned before both blends read it.
        if (k >= 0 && i == static_cast<uint32_t>(k)) {
            Realign(pb);
            Vec3Lerp(w, pa + 8, pb + 8, p + 8);
        } else if (k < 0 && i == 0) {
            Vec3Lerp(w, pa + 8, pb + 8, p + 8);
        }
        QuatNlerp(w, pa + 4, pb + 4, p + 4);
    }
    return true;
}

// Follows the same steps as Evaluate but takes no mask, and the end of the step, t1, alone picks
// the side and the weight.
bool FnPoseBlender::Update(float t0, float t1, Out out) {
    if (out.handlers) return false;
    if (t1 <= mBlendStart) return mA != nullptr && mA->Update(t0 - mOffsetA, t1 - mOffsetA, out);
    if (t1 >= mBlendEnd) {
        if (mB == nullptr || !mB->Update(t0 - mOffsetB, t1 - mOffsetB, out)) return false;
        if (mAlignedBone >= 0 && static_cast<uint32_t>(mAlignedBone) < out.count / kBoneFloats)
            Realign(out.values + mAlignedBone * kBoneFloats);
        return true;
    }
    if (mA == nullptr || mB == nullptr || mSkeleton == nullptr || mPoseA == nullptr || mPoseB == nullptr)
        return false;
    const float w = (t1 - mBlendStart) / mBlendDuration;
    const Out a{mPoseA, mSkeleton->boneCount * kBoneFloats}, b{mPoseB, mSkeleton->boneCount * kBoneFloats};
    if (mResetA) mSkeleton->FillRestPose(mPoseA, nullptr);
    if (mResetB) mSkeleton->FillRestPose(mPoseB, nullptr);
    if (!mA->Update(t0 - mOffsetA, t1 - mOffsetA, a) || !mB->Update(t0 - mOffsetB, t1 - mOffsetB, b))
        return false;
    const int k = mAlignedBone;
    for (uint32_t i = BoneCount(mSkeleton, out); i-- > 0;) {
        float* p = out.values + i * kBoneFloats;
        float* pb = mPoseB + i * kBoneFloats;
        const float* pa = mPoseA + i * kBoneFloats;
        if (k >= 0 && i == static_cast<uint32_t>(k)) {
            Realign(pb);
            Vec3Lerp(w, pa + 8, pb + 8, p + 8);
        } else if (k < 0 && i == 0) {
            Vec3Lerp(w, pa + 8, pb + 8, p + 8);
        }
        QuatNlerp(w, pa + 4, pb + 4, p + 4);
    }
    return true;
}

// ---- FnPoseMirror ------------------------------------------------------------------------------

namespace {
// Reflects a bone through the plane z = 0: the translation's z changes sign, and so do the x and y
// parts of the rotation, because a reflection reverses the turn about axes that lie in the plane.
// Floats 3 and 11 are not written. The input and output must be different bones' storage or a
// copy.
void MirrorBone(const float* in, float* out) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[4] = -in[4];
    out[5] = -in[5];
    out[6] = in[6];
    out[7] = in[7];
    out[8] = in[8];
    out[9] = in[9];
    out[10] = -in[10];
}
} // namespace

bool FnPoseMirror::Mirror(Out out, const uint32_t* mask) {
    if (out.handlers) return false;
    const uint32_t bones = BoneCount(mSkeleton, out);
    if (mSkeleton == nullptr) return false;
    // Without a scratch pose of its own, the source has already been written to out, so left and
    // right must be exchanged there through local copies.
    const bool inPlace = mScratch == nullptr || mScratch == out.values;
    const float* src = inPlace ? out.values : mScratch;
    for (uint32_t i = 0; i < bones; ++i) {
        if (!MaskSelects(mask, i)) continue;
        int32_t m = mSkeleton->bones[i].mirror;
        // A bone with no partner, or one whose partner lies beyond the output, is mirrored onto
        // itself.
        if (m < 0 || static_cast<uint32_t>(m) >= bones) m = static_cast<int32_t>(i);
        if (!inPlace) {
            MirrorBone(src + i * kBoneFloats, out.values + m * kBoneFloats);
        } else if (static_cast<uint32_t>(m) == i) {
            float t[12];
            std::memcpy(t, out.values + i * kBoneFloats, sizeof(t));
            MirrorBone(t, out.values + i * kBoneFloats);
        } else if (static_cast<uint32_t>(m) > i) {
            float a[12], b[12];
            std::memcpy(a, out.values + i * kBoneFloats, sizeof(a));
            std::memcpy(b, out.values + m * kBoneFloats, sizeof(b));
            MirrorBone(a, out.values + m * kBoneFloats);
            MirrorBone(b, out.values + i * kBoneFloats);
        }
    }
    // Adds a half turn about the y axis to the root: the identity rotation (0, 0, 0, 1) becomes
    // (0, 1, 0, 0). With the reflection before it, a root translation of (1, 2, 3) goes through
    // (1, 2, -3) to (-1, 2, 3), so the net effect is a reflection in x.
    if (!mKeepHeading && bones > 0) {
        float* p = out.values;
        const float x = p[4], y = p[5], z = p[6], w = p[7];
        p[4] = z;
        p[5] = w;
        p[6] = -x;
        p[7] = -y;
        p[8] = -p[8];
        p[10] = -p[10];
    }
    return true;
}

bool FnPoseMirror::Evaluate(float time, Out out, const uint32_t* mask) {
    if (mSource == nullptr) return false;
    if (!mEnabled) return mSource->Evaluate(time, out, mask);
    // This must be the same test as in Mirror: it decides where the source writes, and Mirror
    // reads from that same place.
    const bool inPlace = mScratch == nullptr || mScratch == out.values;
    const Out src = inPlace ? out : Out{mScratch, mSkeleton ? mSkeleton->boneCount * kBoneFloats : 0};
    if (!mSource->Evaluate(time, src, mask)) return false;
    return Mirror(out, mask);
}

bool FnPoseMirror::Update(float previous, float time, Out out) {
    if (mSource == nullptr) return false;
    if (!mEnabled) return mSource->Update(previous, time, out);
    const bool inPlace = mScratch == nullptr || mScratch == out.values;
    const Out src = inPlace ? out : Out{mScratch, mSkeleton ? mSkeleton->boneCount * kBoneFloats : 0};
    if (!mSource->Update(previous, time, src)) return false;
    return Mirror(out, nullptr);
}

// ---- FnRunBlender ----------------------------------------------------------------------------------

FnRunBlender::~FnRunBlender() {
    // The live animations go back to the pool before the lists. SetEntries sets mCount just before
    // it takes the scratch pose, so a count of 0 means there is no share to give back.
    MemoryPoolManager* pool = Pool();
    if (pool != nullptr) {
        pool->DestroyObject(mA);
        pool->DestroyObject(mB);
        pool->DestroyObject(mTrackA);
        pool->DestroyObject(mTrackB);
    }
    if (mCount != 0) DropScratch(gRunBlenderScratch);
    if (pool != nullptr) {
        pool->Free(mPoses);
        pool->Free(mEntries);
        pool->Free(mTracks);
    }
}

void FnRunBlender::SetEntries(uint8_t** poses, const RunEntry* entries, uint8_t** tracks, int count,
                              const Skeleton* skeleton) {
    MemoryPoolManager* pool = Pool();
    // The lists have to fit pool blocks: 341 entries come to 4092 here and pass, 342 are refused.
    // A refused call leaves the blender as it was.
    if (pool == nullptr || count <= 0 || count * 12 >= 4096) return;
    mPoses = static_cast<uint8_t**>(pool->Alloc(static_cast<uint32_t>(count) * sizeof(uint8_t*)));
    mEntries = static_cast<RunEntry*>(pool->Alloc(static_cast<uint32_t>(count) * sizeof(RunEntry)));
    // The lists are copied, so the caller may drop its arrays afterwards, but the data blocks they
    // point to are not and must outlive the blender.
    std::memcpy(mPoses, poses, count * sizeof(uint8_t*));
    std::memcpy(mEntries, entries, count * sizeof(RunEntry));
    if (tracks != nullptr) {
        mTracks = static_cast<uint8_t**>(pool->Alloc(static_cast<uint32_t>(count) * sizeof(uint8_t*)));
        std::memcpy(mTracks, tracks, count * sizeof(uint8_t*));
    }
    mCount = count;
    mSkeleton = skeleton;
    TakeScratch(gRunBlenderScratch, skeleton);
}

// Picks the pair of entries around s, makes their animations live and retunes the shared rate. It
// can be called every frame: as long as s stays between the same two entries, only the weight,
// rate and offset change.
void FnRunBlender::SetBlendParameter(float s) {
    MemoryPoolManager* pool = Pool();
    if (pool == nullptr || mCount <= 0) return;
    float w;
    // With a single entry the comma expression sets the weight to 0 and yields entry 0, so nothing
    // is blended.
    const int a = mCount >= 2 ? ClampEntry(s, mCount, &w) : (w = 0, 0);
    const bool pair = mCount >= 2;
    if (a != mEntry) {
        auto make = [&](uint8_t** list, int i) -> FnAnim* {
            return list != nullptr && i < mCount ? pool->CreateForData(list[i]) : nullptr;
        };
        // A move to a neighbouring pair keeps the animation both pairs share and creates only the
        // new one. Going from entry 1 to 2 destroys A, moves B into its place and makes entry 3 as
        // B. The shared animation must be moved before its old slot is filled, or its pointer
        // would be lost.
        auto swapIn = [&](FnAnim*& A, FnAnim*& B, uint8_t** list) {
            if (mEntry >= 0 && a == mEntry + 1) {
                pool->DestroyObject(A);
                A = B;
                B = pair ? make(list, a + 1) : nullptr;
            } else if (mEntry >= 0 && a == mEntry - 1) {
                pool->DestroyObject(B);
                B = A;
                A = make(list, a);
            } else {
                pool->DestroyObject(A);
                pool->DestroyObject(B);
                A = make(list, a);
                B = pair ? make(list, a + 1) : nullptr;
            }
        };
        swapIn(mA, mB, mPoses);
        swapIn(mTrackA, mTrackB, mTracks);
        const RunEntry& ea = mEntries[a];
        // A single entry stands in for both sides, so the step lengths match and the rate below
        // does not depend on a second entry.
        const RunEntry& eb = mEntries[pair ? a + 1 : a];
        mPhaseA = ea.PhaseOffset();
        mPhaseB = eb.PhaseOffset();
        mStepA = ea.StepLength();
        mStepB = eb.StepLength();
        // Written last because both swapIn calls compare the new entry with the old one.
        mEntry = a;
    }
    mW = w;
    const float r0 = mRate;
    const float la = mStepA > 0 ? mStepA : 1.0f, lb = mStepB > 0 ? mStepB : 1.0f;
    // The rate is in steps per time unit, so that both animations finish a step together. With
    // step lengths 20 and 30 at weight 0.5 it is 0.025 + 0.0167 = 0.0417, and both take 24 time
    // units per step.
    const float r = (1 - w) / la + w / lb;
    if (r != 0 && std::isfinite(r)) {
        // Keeps rate * (time + offset) the same across a rate change, so the pose does not jump.
        // At time 10 with offset 2, going from rate 0.5 to 0.25 gives offset 14: 12 * 0.5 and 24 *
        // 0.25 are both 6. A zero or infinite rate is skipped and the old one kept.
        mOffset = (mLastTime + mOffset) * r0 / r - mLastTime;
        mRate = r;
    }
}

// Turns a time into a frame for each animation and a cycle number, which is counted on A alone. A
// pair must have been picked, since mEntry is used as an index.
void FnRunBlender::Phases(float t, float* a, float* b, int* cycle) const {
    const float u = mOffset + t;
    const float fa = static_cast<float>(mEntries[mEntry].Frames() - 1);
    const float fb = static_cast<float>(mEntries[mCount >= 2 ? mEntry + 1 : mEntry].Frames() - 1);
    const float pa = mRate * mStepA * u + mPhaseA;
    *cycle = CycleNumber(pa, 0, fa);
    *a = WrapTime(pa, 0, fa);
    *b = WrapTime(mRate * mStepB * u + mPhaseB, 0, fb);
}

// Turns the facing once when the cycle number changes, by the angle between the root's heading at
// the first and last frames. Without this, a clip that ends facing another way would snap back at
// each loop. Evaluate and SampleValue both call it, and whichever sees the new cycle first applies
// the turn.
void FnRunBlender::UpdateFacing(int n) {
    if (!mFacingSet) {
        mFacing[0] = mFacing[1] = mFacing[2] = 0;
        mFacing[3] = 1;
        mLastCycle = -1;
        mFacingSet = 1;
        return;
    }
    if (n == mLastCycle || mSkeleton == nullptr || gRunBlenderScratch.pose == nullptr) return;
    float* scratch = gRunBlenderScratch.pose;
    const Out s{scratch, mSkeleton->boneCount * kBoneFloats};
    auto root = [&](float ta, float tb, float* q) {
        mSkeleton->FillRestPose(scratch, nullptr);
        if (mA != nullptr) mA->Evaluate(ta, s, nullptr);
        float a[4];
        // The first root rotation is copied out because the second animation is evaluated into the
        // same scratch pose.
        std::memcpy(a, scratch + 4, 16);
        if (mW != 0 && mB != nullptr) {
            mSkeleton->FillRestPose(scratch, nullptr);
            mB->Evaluate(tb, s, nullptr);
            QuatNlerp(mW, a, scratch + 4, q);
        } else {
            std::memcpy(q, a, 16);
        }
    };
    const float endA = static_cast<float>(mEntries[mEntry].Frames() - 1);
    const float endB = static_cast<float>(mEntries[mCount >= 2 ? mEntry + 1 : mEntry].Frames() - 1);
    float q0[4], q1[4], h0[2], h1[2], turn[4];
    root(0, 0, q0);
    root(endA, endB, q1);
    Heading(q0, h0);
    Heading(q1, h1);
    PlanarTurn(h0, h1, turn);
    // When playback steps back into the previous cycle the turn has to be taken off again.
    // Negating the y part inverts a rotation about the y axis.
    if (mLastCycle == n + 1) turn[1] = -turn[1];
    QuatMultiply(mFacing, turn, mFacing);
    mLastCycle = n;
}

bool FnRunBlender::Evaluate(float t, Out out, const uint32_t*) {
    if (out.handlers) return false;
    // Stored before a pair may be picked below, because SetBlendParameter uses it to keep the
    // phase steady.
    mLastTime = t;
    if (mA == nullptr) SetBlendParameter(0);
    if (mA == nullptr || mSkeleton == nullptr || out.count < mSkeleton->boneCount * kBoneFloats) return false;
    float pa, pb;
    int n;
    Phases(t, &pa, &pb, &n);
    if (!EvaluatePair(mA, mB, pa, pb, mW, mSkeleton, gRunBlenderScratch.pose, out)) return false;
    float root[4];
    std::memcpy(root, out.values + 4, 16);
    // Comes after EvaluatePair, since both use the shared scratch pose, and before the
    // multiplication, so that the first frame of a new cycle is already turned.
    UpdateFacing(n);
    QuatMultiply(root, mFacing, out.values + 4);
    return true;
}

// Blends the planar values of the two tracks at the same phases as the pose and turns them by the
// same facing, so that movement and pose agree. It needs the track list, which is optional in
// SetEntries.
bool FnRunBlender::SampleValue(float t, Out out) {
    if (mTracks == nullptr || out.count < 2) return false;
    if (mTrackA == nullptr) SetBlendParameter(0);
    if (mTrackA == nullptr) return false;
    float pa, pb;
    int n;
    Phases(t, &pa, &pb, &n);
    float va[2] = {0, 0}, vb[2] = {0, 0}, v[2];
    if (!mTrackA->SampleValue(pa, Out{va, 2})) return false;
    if (mW == 0 || mTrackB == nullptr) {
        v[0] = va[0];
        v[1] = va[1];
    } else {
        mTrackB->SampleValue(pb, Out{vb, 2});
        BlendPlanar(va, vb, mW, v);
    }
    UpdateFacing(n);
    WriteFacingPlanar(mFacing, v, out);
    return true;
}

// ---- FnTurnBlender --------------------------------------------------------------------------------

FnTurnBlender::~FnTurnBlender() {
    // Only the list is freed. The run blenders in it are not destroyed here and stay with whoever
    // made them.
    if (mCount != 0) DropScratch(gTurnBlenderScratch);
    if (MemoryPoolManager* pool = Pool()) pool->Free(mList);
}

void FnTurnBlender::SetEntries(FnRunBlender** list, int count, const Skeleton* skeleton) {
    MemoryPoolManager* pool = Pool();
    // The largest list is 1023 entries, and a refused call changes nothing.
    if (pool == nullptr || count <= 0 || count * 4 >= 4096) return;
    mList = static_cast<FnRunBlender**>(pool->Alloc(static_cast<uint32_t>(count) * sizeof(FnRunBlender*)));
    std::memcpy(mList, list, count * sizeof(FnRunBlender*));
    mCount = count;
    mSkeleton = skeleton;
    TakeScratch(gTurnBlenderScratch, skeleton);
}

// Works like the run blender's version, with run blenders as the entries, but creates and destroys
// nothing: picking a pair only copies two pointers.
void FnTurnBlender::SetBlendParameter(float s) {
    if (mCount <= 0) return;
    float w;
    const int a = mCount >= 2 ? ClampEntry(s, mCount, &w) : (w = 0, 0);
    if (a != mEntry) {
        // A new pair: its periods and phase offsets are the run blenders'
        // rates and time offsets as they stand now.
        mA = mList[a];
        mB = mList[mCount >= 2 ? a + 1 : a];
        mEntry = a;
        if (mA != nullptr && mB != nullptr) {
            // The period is the time of one step at the run blender's current rate: a rate of 0.05
            // gives 20. It is read only when the pair changes, and a rate of 0 falls back to a
            // period of 1.
            mPeriodA = mA->mRate != 0 ? 1.0f / mA->mRate : 1.0f;
            mPeriodB = mB->mRate != 0 ? 1.0f / mB->mRate : 1.0f;
            mPhaseA = mA->mOffset;
            mPhaseB = mB->mOffset;
        }
    }
    mW = w;
    if (mA == nullptr || mB == nullptr) return;
    const float r0 = mRate;
    const float r = (1 - w) / mPeriodA + w / mPeriodB;
    if (r != 0 && std::isfinite(r)) {
        mOffset = (mLastTime + mOffset) * r0 / r - mLastTime;
        mRate = r;
    }
}

// Maps a time to one time for each run blender over a window of two periods. With periods 20 and
// 30 at weight 0.5 the rate is 0.0417, so at u = 36 the phase is 1.5: A gets 30 of 40 and B 45 of
// 60, and the cycle number changes every 48. The stored offset is subtracted because a run blender
// adds its own offset again in Phases.
void FnTurnBlender::Times(float t, float* a, float* b, int* cycle) const {
    const float u = mOffset + t;
    *cycle = CycleNumber(u, 0, 2 / mRate);
    *a = WrapTime(mPeriodA * mRate * u, 0, 2 * mPeriodA) - mPhaseA;
    *b = WrapTime(mPeriodB * mRate * u, 0, 2 * mPeriodB) - mPhaseB;
}

namespace {
// A run blender's blended root rotation at its first or last frames.
void RunRoot(FnRunBlender* run, bool end, float* scratch, float* q) {
    // Identity is the answer for a run blender that is null or has no live pair. The scratch pose
    // must have room for the run blender's own skeleton, as it is filled from that one.
    q[0] = q[1] = q[2] = 0;
    q[3] = 1;
    if (run == nullptr || run->mA == nullptr || run->mSkeleton == nullptr || scratch == nullptr) return;
    const Out s{scratch, run->mSkeleton->boneCount * kBoneFloats};
    const float ta = end ? static_cast<float>(run->FramesA() - 1) : 0.0f;
    const float tb =
        end ? static_cast<float>(run->mCount >= 2 ? run->FramesB() - 1 : run->FramesA() - 1) : 0.0f;
    run->mSkeleton->FillRestPose(scratch, nullptr);
    run->mA->Evaluate(ta, s, nullptr);
    float a[4];
    std::memcpy(a, scratch + 4, 16);
    if (run->mW != 0 && run->mB != nullptr) {
        run->mSkeleton->FillRestPose(scratch, nullptr);
        run->mB->Evaluate(tb, s, nullptr);
        QuatNlerp(run->mW, a, scratch + 4, q);
    } else {
        std::memcpy(q, a, 16);
    }
}
int gTurnAlignCounter = 0;
} // namespace

// Uses the same rule as the run blender, but each end's heading is blended twice: within each run
// blender by its own weight, then between the two by mW. The first call only sets the facing to
// identity and turns nothing.
void FnTurnBlender::UpdateFacing(int n) {
    if (!mFacingSet) {
        mFacing[0] = mFacing[1] = mFacing[2] = 0;
        mFacing[3] = 1;
        mLastCycle = -1;
        mFacingSet = 1;
        return;
    }
    if (n == mLastCycle) return;
    float* scratch = gTurnBlenderScratch.pose;
    float a0[4], b0[4], a1[4], b1[4], q0[4], q1[4], h0[2], h1[2], turn[4];
    RunRoot(mA, false, scratch, a0);
    RunRoot(mB, false, scratch, b0);
    RunRoot(mA, true, scratch, a1);
    RunRoot(mB, true, scratch, b1);
    QuatNlerp(mW, a0, b0, q0);
    QuatNlerp(mW, a1, b1, q1);
    Heading(q0, h0);
    Heading(q1, h1);
    ConsolePrintf("Facing: %g %g\n", h0[0], h0[1]);
    ConsolePrintf("Facing: %g %g\n", h1[0], h1[1]);
    PlanarTurn(h0, h1, turn);
    if (mLastCycle == n + 1) turn[1] = -turn[1];
    QuatMultiply(mFacing, turn, mFacing);
    ConsolePrintf("turn align[%d] Q: %g %g %g %g\n\n", gTurnAlignCounter++, mFacing[0], mFacing[1],
                  mFacing[2], mFacing[3]);
    mLastCycle = n;
}

// Each run blender has already applied its own facing to the root it returns; this one's facing is
// multiplied on top of that.
bool FnTurnBlender::Evaluate(float t, Out out, const uint32_t*) {
    if (out.handlers) return false;
    mLastTime = t;
    if (mA == nullptr) SetBlendParameter(0);
    if (mA == nullptr || mSkeleton == nullptr || out.count < mSkeleton->boneCount * kBoneFloats) return false;
    float ta, tb;
    int n;
    Times(t, &ta, &tb, &n);
    if (!EvaluatePair(mA, mB, ta, tb, mW, mSkeleton, gTurnBlenderScratch.pose, out)) return false;
    float root[4];
    std::memcpy(root, out.values + 4, 16);
    UpdateFacing(n);
    QuatMultiply(root, mFacing, out.values + 4);
    return true;
}

bool FnTurnBlender::SampleValue(float t, Out out) {
    if (out.count < 2) return false;
    if (mA == nullptr) SetBlendParameter(0);
    if (mA == nullptr) return false;
    float ta, tb;
    int n;
    Times(t, &ta, &tb, &n);
    ConsolePrintf("currTime: %g  offset: %g   cycle: %g\n", t, mOffset, static_cast<double>(n));
    ConsolePrintf("offset0: %g  offset1: %g\n", mPhaseA, mPhaseB);
    ConsolePrintf("cycle0: %g  cycle1: %g\n", mPeriodA, mPeriodB);
    // Adding the phases back undoes the subtraction in Times and shows the wrapped times
    // themselves.
    ConsolePrintf("before offset t0: %g  t1: %g\n", ta + mPhaseA, tb + mPhaseB);
    float va[2] = {0, 0}, vb[2] = {0, 0}, v[2];
    if (!mA->SampleValue(ta, Out{va, 2})) return false;
    if (mW == 0 || mB == nullptr) {
        v[0] = va[0];
        v[1] = va[1];
    } else {
        mB->SampleValue(tb, Out{vb, 2});
        BlendPlanar(va, vb, mW, v);
    }
    UpdateFacing(n);
    WriteFacingPlanar(mFacing, v, out);
    return true;
}

} // namespace QZGL4Anim
