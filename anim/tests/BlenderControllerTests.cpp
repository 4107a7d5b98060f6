// The pose maths, blenders and the animation controller.
#include "AnimFixture.h"

#include "anim/AnimController.h"
#include "core/Hash.h"

#include <cmath>
#include <cstring>

using namespace QZGL4Anim;
using namespace AnimWriters;

namespace {

TEST(AnimPoseMath, WrapCycleAndQuaternionOrder) {
    EXPECT_EQ(WrapTime(-4.0f, 0.0f, 4.0f), 4.0f); // one period below lo gives hi
    EXPECT_EQ(WrapTime(5.0f, 0.0f, 4.0f), 1.0f);
    EXPECT_EQ(WrapTime(2.0f, 0.0f, 4.0f), 2.0f);
    EXPECT_EQ(CycleNumber(-1.0f, 0.0f, 4.0f), 0);
    EXPECT_EQ(CycleNumber(-5.0f, 0.0f, 4.0f), 1);
    EXPECT_EQ(CycleNumber(4.0f, 0.0f, 4.0f), 1);
    EXPECT_EQ(CycleNumber(9.0f, 0.0f, 4.0f), 2);
    // QuatMultiply applies p first: a quarter turn about x, then about z,
    // takes y to x... checked on a vector.
    const float s = std::sqrt(0.5f);
    const float qx[4] = {s, 0, 0, s}, qz[4] = {0, 0, s, s};
    float both[4], v[4], step[4];
    QuatMultiply(qx, qz, both);
    const float y[3] = {0, 1, 0};
    QuatRotateVector(qx, y, step);
    QuatRotateVector(qz, step, step);
    QuatRotateVector(both, y, v);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(v[i], step[i], 1e-6f);
    // SQT round trip.
    const float scale[3] = {1, 1, 1}, t[3] = {1, 2, 3};
    const float q[4] = {0.1f, 0.7f, -0.1f, std::sqrt(1 - 0.51f)};
    float m[16], q2[4], t2[3];
    MatrixFromSQT(scale, q, t, m);
    SQTFromMatrix(m, q2, t2);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(std::fabs(q2[i]), std::fabs(q[i]), 1e-5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t2[i], t[i]);
}

// A constant-pose animation for blender tests: writes a rotation and a
// translation into every bone.
class ConstantPose final : public FnAnim {
public:
    ConstantPose(float angle, float x) : FnAnim(kCycle), mAngle(angle), mX(x) {}
    bool Evaluate(float, Out out, const uint32_t* mask) override {
        for (uint32_t b = 0; b * 12 + 12 <= out.count; ++b) {
            if (!MaskSelects(mask, b)) continue;
            float* p = out.values + b * 12;
            p[4] = 0;
            p[5] = 0;
            p[6] = std::sin(mAngle / 2);
            p[7] = std::cos(mAngle / 2);
            p[8] = mX;
            p[9] = 0;
            p[10] = 0;
        }
        return true;
    }
    float mAngle, mX;
};

Skeleton TwoBones(SkeletonBone* bones) {
    for (int i = 0; i < 2; ++i) {
        std::memset(&bones[i], 0, sizeof(SkeletonBone));
        bones[i].restScale[0] = bones[i].restScale[1] = bones[i].restScale[2] = 1;
        bones[i].restRotation[3] = 1;
        bones[i].parent = i - 1;
        bones[i].mirror = 1 - i;
        for (int k = 0; k < 4; ++k)
            bones[i].matrix[k * 5] = 1;
    }
    return Skeleton{2, bones, nullptr};
}

TEST(AnimBlenders, PoseBlenderEndsAlignedAndStartsAtA) {
    SkeletonBone bones[2];
    const Skeleton skeleton = TwoBones(bones);
    ConstantPose a(0.0f, 1.0f), b(1.0f, 3.0f);
    float poseA[24], poseB[24], out[24];
    skeleton.FillRestPose(out, nullptr);
    FnPoseBlender blend;
    blend.mSkeleton = &skeleton;
    blend.mPoseA = poseA;
    blend.mPoseB = poseB;
    blend.mA = &a;
    blend.mB = &b;
    blend.mBlendStart = 10;
    blend.mBlendDuration = 10;
    blend.mBlendEnd = 20;
    blend.mResetA = blend.mResetB = 1;
    blend.mAlignedBone = 0;
    blend.mAlign[12] = 5.0f; // the alignment moves bone 0 by 5 in x
    ASSERT_TRUE(blend.Evaluate(10.0f, Out{out, 24}, nullptr));
    EXPECT_EQ(out[8], 1.0f);
    EXPECT_EQ(out[7], 1.0f);
    ASSERT_TRUE(blend.Evaluate(20.0f, Out{out, 24}, nullptr));
    EXPECT_NEAR(out[8], 8.0f, 1e-5f);
    EXPECT_NEAR(out[6], std::sin(0.5f), 1e-5f);
    ASSERT_TRUE(blend.Evaluate(15.0f, Out{out, 24}, nullptr));
    EXPECT_NEAR(out[8], (1.0f + 8.0f) / 2, 1e-5f); // the aligned bone's translation blends
    EXPECT_NEAR(out[18], std::sin(0.25f), 1e-3f);  // bone 1 rotations blend
}

TEST(AnimBlenders, MirrorInPlaceAndCycleWrap) {
    SkeletonBone bones[2];
    Skeleton skeleton = TwoBones(bones);
    bones[0].mirror = 0;
    bones[1].mirror = 1;
    ConstantPose a(1.0f, 2.0f);
    FnPoseMirror mirror;
    mirror.mSource = &a;
    mirror.mSkeleton = &skeleton;
    mirror.mKeepHeading = 1;
    float out[24] = {};
    ASSERT_TRUE(mirror.Evaluate(0, Out{out, 24}, nullptr));
    a.Evaluate(0, Out{out + 0, 0}, nullptr);
    EXPECT_EQ(out[6], std::sin(0.5f)); // z kept
    EXPECT_EQ(out[10], -0.0f);
    float source[12];
    a.Evaluate(0, Out{source, 12}, nullptr);
    EXPECT_EQ(out[4], -source[4]);
    EXPECT_EQ(out[8], source[8]);

    FnCycle cycle;
    cycle.Set(&a, 2.0f, 6.0f);
    EXPECT_EQ(cycle.Wrap(6.0f), 6.0f); // the end is not wrapped
    EXPECT_EQ(cycle.Wrap(7.0f), 3.0f);
    EXPECT_EQ(cycle.Wrap(1.0f), 5.0f);
}

class AnimWithBank : public animtest::AnimTest {
protected:
    void SetUp() override {
        AnimTest::SetUp();
        Load(kAnimSkeletonChunk, SampleSkeletonImage());
        Load(kAnimBankChunk, SampleBankImage());
        CreateAnimControllerPool();
    }
    void TearDown() override {
        DeleteAnimControllerPool();
        AnimTest::TearDown();
    }
};

uint16_t Half(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return static_cast<uint16_t>(((bits >> 31) << 15) | ((bits >> 15) & 0x7FFF));
}

TEST_F(AnimWithBank, RunBlenderParameterAndCycles) {
    CAnimSkeleton* root = FindSkeleton(StringHash("ROOT"));
    ASSERT_NE(root, nullptr);
    // A root that faces (0, 1) in the heading plane on frames 0 to 2 and is
    // turned 30 degrees from there on frame 3.
    const float s = std::sqrt(0.5f);
    const float r1[4] = {s, 0, 0, s};
    const float ry[4] = {0, std::sin(0.2617994f), 0, std::cos(0.2617994f)};
    float r2[4];
    QuatMultiply(r1, ry, r2);
    ImageWriter w;
    StatelessQBlock q;
    q.frames = 4;
    q.animated = 1;
    q.bones = {0};
    for (int f = 0; f < 4; ++f)
        for (int j = 0; j < 4; ++j)
            q.values.push_back(Half(f < 3 ? r1[j] : r2[j]));
    WriteBank(w, "Turns", {{"Turn", WriteStatelessQ(w, q)}}, 0);
    Load(kAnimBankChunk, w.Finish());
    CQRVAnimBank* bank = nullptr;
    int index = -1;
    ASSERT_TRUE(FindAnimation(StringHash("Turn"), &bank, &index));
    uint8_t* turn = bank->table->GetAnimation(static_cast<uint32_t>(index));
    uint8_t* poses[3] = {turn, turn, turn};
    RunEntry entries[3] = {};
    for (RunEntry& e : entries) {
        e.bytes[4] = 4; // frames
        e.bytes[10] = 1;
        e.bytes[11] = 1; // step length 1, phase offset 1
    }
    auto* run = static_cast<FnRunBlender*>(Pool()->ConstructByType(kRunBlender));
    run->SetEntries(poses, entries, nullptr, 3, root->skeleton);
    run->SetBlendParameter(1.0f);
    EXPECT_EQ(run->mEntry, 1);
    EXPECT_EQ(run->mW, 0.0f); // an integer parameter has weight 0
    run->SetBlendParameter(2.0f);
    EXPECT_EQ(run->mEntry, 1); // the largest selects the last pair
    EXPECT_EQ(run->mW, 1.0f);
    run->SetBlendParameter(0.0f);
    std::vector<float> pose(kSampleBones * 12);
    const Out out{pose.data(), static_cast<uint32_t>(pose.size())};
    auto facing = [&] { return std::vector<float>(run->mFacing, run->mFacing + 4); };
    ASSERT_TRUE(run->Evaluate(0.0f, out, nullptr)); // cycle 0: the facing starts
    ASSERT_TRUE(run->Evaluate(0.5f, out, nullptr));
    const std::vector<float> inCycle0 = facing();
    ASSERT_TRUE(run->Evaluate(3.0f, out, nullptr)); // cycle 1: one more turn
    EXPECT_EQ(run->mLastCycle, 1);
    const std::vector<float> inCycle1 = facing();
    EXPECT_GT(std::fabs(inCycle1[1] - inCycle0[1]), 0.1f);
    ASSERT_TRUE(run->Evaluate(1.0f, out, nullptr)); // back in cycle 0: the turn is undone
    EXPECT_EQ(run->mLastCycle, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(run->mFacing[i], inCycle0[i], 1e-4f) << i;
    Pool()->DestroyObject(run);
    EXPECT_EQ(gRunBlenderScratch.pose, nullptr);
}

TEST_F(AnimWithBank, TurnBlenderTakesItsPairsRatesAndKeepsItsPhase) {
    CAnimSkeleton* root = FindSkeleton(StringHash("ROOT"));
    ASSERT_NE(root, nullptr);
    CQRVAnimBank* bank = nullptr;
    int index = -1;
    ASSERT_TRUE(FindAnimation(StringHash("SampleWalk"), &bank, &index));
    uint8_t* walk = bank->table->GetAnimation(static_cast<uint32_t>(index));
    uint8_t* poses[2] = {walk, walk};
    // Run blenders whose two entries step a and b frames: rates 1 / a at
    // parameter 0 and 1 / b at parameter 1.
    auto run = [&](uint8_t a, uint8_t b) {
        RunEntry entries[2] = {};
        for (int i = 0; i < 2; ++i) {
            entries[i].bytes[4] = 30;
            entries[i].bytes[10] = entries[i].bytes[11] = i == 0 ? a : b;
        }
        auto* r = static_cast<FnRunBlender*>(Pool()->ConstructByType(kRunBlender));
        r->SetEntries(poses, entries, nullptr, 2, root->skeleton);
        r->SetBlendParameter(0);
        return r;
    };
    FnRunBlender* runs[3] = {run(1, 1), run(2, 4), run(4, 4)};
    auto* turn = static_cast<FnTurnBlender*>(Pool()->ConstructByType(kTurnBlender));
    turn->SetEntries(runs, 3, root->skeleton);
    turn->SetBlendParameter(0.5f); // pair 0 and 1: periods 1 and 2
    EXPECT_EQ(turn->mPeriodA, 1.0f);
    EXPECT_EQ(turn->mPeriodB, 2.0f);
    EXPECT_FLOAT_EQ(turn->mRate, 0.5f / 1 + 0.5f / 2);
    std::vector<float> pose(kSampleBones * 12);
    const Out out{pose.data(), static_cast<uint32_t>(pose.size())};
    ASSERT_TRUE(turn->Evaluate(6.0f, out, nullptr));
    const float phase = (6.0f + turn->mOffset) * turn->mRate;
    // Within the pair the periods stay those taken with it, though run
    // blender 1 now runs at a quarter; the phase at the last time is kept.
    runs[1]->SetBlendParameter(1.0f);
    turn->SetBlendParameter(0.25f);
    EXPECT_EQ(turn->mPeriodB, 2.0f);
    EXPECT_FLOAT_EQ(turn->mRate, 0.75f / 1 + 0.25f / 2);
    EXPECT_NEAR((6.0f + turn->mOffset) * turn->mRate, phase, 1e-5f);
    // A new pair takes its run blenders' rates and time offsets as they are.
    turn->SetBlendParameter(1.5f);
    EXPECT_EQ(turn->mEntry, 1);
    EXPECT_EQ(turn->mPeriodA, 4.0f);
    EXPECT_EQ(turn->mPhaseA, runs[1]->mOffset);
    EXPECT_NEAR((6.0f + turn->mOffset) * turn->mRate, phase, 1e-5f);
    ASSERT_TRUE(turn->Evaluate(7.0f, out, nullptr));
    Pool()->DestroyObject(turn);
    EXPECT_EQ(gTurnBlenderScratch.pose, nullptr);
    for (FnRunBlender* r : runs)
        Pool()->DestroyObject(r);
    EXPECT_EQ(gRunBlenderScratch.pose, nullptr);
}

TEST_F(AnimWithBank, ControllerPlaysTheSampleAnimation) {
    AnimController* c = NewAnimController();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->BindPose(FindSkeleton(StringHash("ROOT"))));
    ASSERT_TRUE(c->SetChannel(StringHash("SampleIdle"), 0));
    EXPECT_EQ(c->length, 4.0f);
    ASSERT_TRUE(c->SetChannel(StringHash("SampleWalk"), 1));
    EXPECT_EQ(c->length, 30.0f); // the channel bound last sets the length
    EXPECT_FALSE(c->SetChannel(StringHash("Missing"), 2));
    c->position = 10;
    c->Evaluate(false);
    const std::vector<float> first(c->pose.matrices, c->pose.matrices + kSampleBones * 16);
    c->position = 20;
    c->Evaluate(false); // same game frame: the pose of the first evaluation stays
    EXPECT_EQ(std::vector<float>(c->pose.matrices, c->pose.matrices + kSampleBones * 16), first);
    EXPECT_EQ(c->evaluatedPosition, 10.0f);
    c->Evaluate(true);
    EXPECT_NE(std::vector<float>(c->pose.matrices, c->pose.matrices + kSampleBones * 16), first);
    DeleteAnimController(c);
}

TEST_F(AnimWithBank, TheSkeletonsOwnBoneMatrixAppliesBeforeTheEvaluatedOne) {
    AnimController* c = NewAnimController();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->BindPose(FindSkeleton(StringHash("ROOT"))));
    ASSERT_TRUE(c->SetChannel(StringHash("SampleWalk"), 1));
    c->position = 10;
    c->Evaluate(true);
    float evaluated[16];
    std::memcpy(evaluated, c->pose.matrices + 16, sizeof evaluated);
    // Bone 1's own matrix: a quarter turn about Z and a step along X, which
    // does not commute with the evaluated matrix.
    auto* bone = const_cast<SkeletonBone*>(&c->pose.skeleton->skeleton->bones[1]);
    const float own[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    float saved[16];
    std::memcpy(saved, bone->matrix, sizeof saved);
    std::memcpy(bone->matrix, own, sizeof own);
    c->flags |= AnimController::kOwnSkeleton;
    c->Evaluate(true);
    float expected[16], reversed[16];
    Matrix4Mul(own, evaluated, expected); // row vectors: the skeleton's first
    Matrix4Mul(evaluated, own, reversed);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(c->pose.matrices[16 + i], expected[i], 1e-5f) << i;
    bool differs = false;
    for (int i = 0; i < 16; ++i)
        differs |= std::fabs(expected[i] - reversed[i]) > 1e-3f;
    EXPECT_TRUE(differs) << "the case must tell the two orders apart";
    std::memcpy(bone->matrix, saved, sizeof saved);
    DeleteAnimController(c);
}

TEST(AnimControllerPlay, OnceWrapPingPongAndDelays) {
    AnimController c;
    c.Init();
    c.length = 10;
    c.flags = AnimController::kOnce;
    c.position = 9;
    EXPECT_TRUE(c.Advance(1.0f / 15)); // 2 frames: past the end
    EXPECT_EQ(c.position, 10.0f);

    c.Init();
    c.length = 10;
    c.flags = AnimController::kOnce | AnimController::kWrap;
    c.position = 9;
    EXPECT_FALSE(c.Advance(3.0f / 30));
    EXPECT_NEAR(c.position, 2.0f, 1e-5f);

    c.Init();
    c.length = 10;
    c.flags = AnimController::kPingPong;
    c.position = 9;
    EXPECT_FALSE(c.Advance(3.0f / 30));
    EXPECT_NEAR(c.position, 10 - (9 + 3 - 10.0f), 1e-5f); // E - (p + a - E)
    EXPECT_EQ(c.direction, 1);
    c.position = 1;
    c.Advance(3.0f / 30);
    EXPECT_EQ(c.position, 0.0f); // stops exactly at the start
    EXPECT_EQ(c.direction, 0);

    // A ranged wrap continues inside the range.
    c.Init();
    c.length = 100;
    c.flags = AnimController::kOnce | AnimController::kWrap;
    c.SetRange(20, 30);
    c.position = 29;
    c.Advance(3.0f / 30);
    EXPECT_NEAR(c.position, 22.0f, 1e-4f);

    // A first delay of 0 never delays; a real one holds the start.
    c.Init();
    c.length = 10;
    c.flags = AnimController::kFirstDelay;
    c.Advance(1.0f / 30);
    EXPECT_NEAR(c.position, 1.0f, 1e-5f);
    c.Init();
    c.length = 10;
    c.flags = AnimController::kFirstDelay;
    c.delay1 = 1.0f;
    c.Advance(0.5f);
    EXPECT_EQ(c.position, 0.0f);
    c.Advance(0.6f);
    EXPECT_NEAR(c.position, 3.0f, 1e-3f); // 0.1 s past the delay
}

} // namespace
