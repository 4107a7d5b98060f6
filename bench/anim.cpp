// The animation library's pose work: blending two 64-bone poses and turning
// the result into bone matrices (plain maths, measured natively); and, in the
// i386 builds, a 64-bone compound animation of delta-compressed rotations and
// a translation track played forward one frame with its controller's
// evaluation (it reads a linked bank image).
#include "anim/qzgl4/PoseMath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#if defined(TM_BENCH_ANIM_PLAY)
#include "anim/AnimBank.h"
#include "anim/AnimController.h"
#include "anim/qzgl4/MemoryPoolManager.h"
#include "anim/writers/AnimImageWriter.h"
#include "bench/support/AlignedChunk.h"
#include "core/Hash.h"

#include <cstdlib>
#include <cstring>
#endif

using namespace QZGL4Anim;

namespace {

constexpr int kBones = 64;

// Despite the name, the bones form a binary tree: bone i hangs from (i - 1) / 2, so bones 1 and 2
// share bone 0 and bone 63 hangs from 31. A parent's index is below its child's.
std::vector<SkeletonBone> ChainBones() {
    std::vector<SkeletonBone> bones(kBones);
    for (int i = 0; i < kBones; ++i) {
        SkeletonBone& b = bones[i];
        b = {};
        b.restScale[0] = b.restScale[1] = b.restScale[2] = 1;
        b.restRotation[3] = 1;
        b.restTranslation[2] = 0.1f;
        b.parent = i == 0 ? -1 : (i - 1) / 2;
        b.mirror = i;
        // Elements 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, which makes it the
        // identity.
        for (int k = 0; k < 4; ++k)
            b.matrix[k * 5] = 1;
    }
    return bones;
}

void BM_BlendAndMatrices64(benchmark::State& state) {
    const std::vector<SkeletonBone> bones = ChainBones();
    const Skeleton skeleton{kBones, bones.data(), nullptr};
    // A pose takes 12 floats per bone, with the rotation quaternion in floats 4 to 7; a matrix
    // takes 16.
    std::vector<float> a(kBones * 12), b(kBones * 12), out(kBones * 12), matrices(kBones * 16);
    skeleton.FillRestPose(a.data(), nullptr);
    skeleton.FillRestPose(b.data(), nullptr);
    skeleton.FillRestPose(out.data(), nullptr);
    // Pose a turns each bone about x and pose b about z, by an angle that grows with the index, so
    // the blend has two different rotations to mix except at bone 0. Sine and cosine of the same h
    // keep the quaternions at unit length.
    for (int i = 0; i < kBones; ++i) {
        const float h = 0.01f * i;
        a[i * 12 + 4] = std::sin(h);
        a[i * 12 + 7] = std::cos(h);
        b[i * 12 + 6] = std::sin(h);
        b[i * 12 + 7] = std::cos(h);
    }
    float w = 0.25f;
    for (auto _ : state) {
        BlendPoses(kBones, w, a.data(), b.data(), out.data(), nullptr);
        skeleton.PoseToMatrices(out.data(), matrices.data(), nullptr);
        benchmark::DoNotOptimize(matrices.data());
        // The weight climbs from 0.25 to about 0.75 in steps of 0.001 and starts over, so
        // successive iterations blend with different weights.
        w = w < 0.75f ? w + 0.001f : 0.25f;
    }
}
BENCHMARK(BM_BlendAndMatrices64);

#if defined(TM_BENCH_ANIM_PLAY)

using bench::AlignedChunk;

// Builds the bank image in memory: a rotation block for all 64 bones and a translation block,
// joined by a compound animation of 120 frames. The blocks are written first because WriteCompound
// takes the values their writers return.
AnimWriters::Bytes BankOf64Bones() {
    using namespace AnimWriters;
    ImageWriter w;
    constexpr int kFrames = 120;
    DeltaQBlock rot;
    rot.shift = 3;
    for (int b = 0; b < kBones; ++b) {
        rot.bones.push_back(static_cast<uint8_t>(b));
        for (int j = 0; j < 6; ++j) {
            const uint16_t v = j < 3 ? 32440 : 1311; // min about -0.01, scale 0.04
            rot.params.push_back(static_cast<uint8_t>(v));
            rot.params.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    for (int f = 0; f < kFrames; ++f) {
        Bytes frame;
        for (int b = 0; b < kBones; ++b) {
            // A shift of 3 goes with a full frame every 8 frames, 15 of them in 120. A full frame
            // holds three 16-bit values per bone, 384 bytes in all; the frames between hold three
            // single bytes per bone, 192 in all.
            if ((f & 7) == 0) {
                for (uint16_t v : {uint16_t(32767 << 1), uint16_t(32767), uint16_t(32767)}) {
                    frame.push_back(static_cast<uint8_t>(v));
                    frame.push_back(static_cast<uint8_t>(v >> 8));
                }
            } else {
                // The mask keeps the lowest bit of the bone's first value clear, as the shift by
                // one does in the full frames.
                frame.push_back(static_cast<uint8_t>((f * 7 + b) & 0xFE));
                frame.push_back(static_cast<uint8_t>(f + b));
                frame.push_back(static_cast<uint8_t>(f * 3 + b));
            }
        }
        rot.frames.push_back(frame);
    }
    const uint32_t rotations = WriteDeltaQ(w, rot);
    DeltaFBlock move;
    move.f3 = true;
    move.shift = 3;
    // Float 8 of the pose comes right after bone 0's rotation in floats 4 to 7.
    move.indices = {8};
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) {
        uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        move.params.insert(move.params.end(), raw, raw + 4);
    }
    for (int j = 0; j < 6; ++j) {
        move.params.push_back(0);
        move.params.push_back(0x80);
    }
    // The same 8-frame rhythm as the rotations: 6 bytes in a full frame, 3 in the others.
    for (int f = 0; f < kFrames; ++f)
        move.frames.push_back((f & 7) == 0 ? Bytes(6, 0) : Bytes{130, 131, 132});
    const uint32_t translation = WriteDeltaF(w, move);
    const uint32_t top = WriteCompound(w, 0, {}, kFrames, {translation, rotations});
    WriteBank(w, "BenchBank", {{"Bench64", top}}, 0);
    return w.Finish();
}

// The library and the controller pool are started before a controller is made, and the skeleton
// and bank are loaded before it looks them up by name hash. Only the loop that advances and
// evaluates is timed.
void BM_PlayCompound64(benchmark::State& state) {
    StartAnimationLibrary(kAnimationPoolSize);
    CreateAnimControllerPool();
    std::vector<AnimWriters::BoneRecord> records(kBones);
    // The same tree as in ChainBones, so both benchmarks work on one bone hierarchy.
    for (int i = 0; i < kBones; ++i) {
        records[i].parent = i == 0 ? -1 : (i - 1) / 2;
        records[i].restTranslation[2] = 0.1f;
    }
    AnimWriters::ImageWriter sw;
    AnimWriters::WriteSkeleton(sw, "Bench64Skel", records, {});
    AlignedChunk skeleton(kAnimSkeletonChunk, sw.Finish());
    AlignedChunk bank(kAnimBankChunk, BankOf64Bones());
    if (!LoadSkeletonChunk(skeleton.chunk) || !LoadBankChunk(bank.chunk)) {
        state.SkipWithError("the bench bank was refused");
        return;
    }
    AnimController* c = NewAnimController();
    c->BindPose(FindSkeleton(StringHash("Bench64Skel")));
    // The hashed name must be the one BankOf64Bones gives the compound animation.
    c->SetChannel(StringHash("Bench64"), 1);
    c->flags = AnimController::kOnce | AnimController::kWrap | AnimController::kOwnSkeleton;
    for (auto _ : state) {
        c->Advance(1.0f / 30);
        c->Evaluate(true);
        benchmark::DoNotOptimize(c->pose.matrices);
    }
    // Teardown runs in the reverse order of the set-up: the controller goes before the bank and
    // skeleton it plays from, and the pool before the library.
    DeleteAnimController(c);
    UnloadBankChunk(bank.chunk);
    UnloadSkeletonChunk(skeleton.chunk);
    DeleteAnimControllerPool();
    StopAnimationLibrary();
}
BENCHMARK(BM_PlayCompound64);

#endif

} // namespace
