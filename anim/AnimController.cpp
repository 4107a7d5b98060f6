/*
 * Turns animation data into bone matrices for one skeleton. A controller taken from the slot pool
 * starts zeroed; BindPose gives it buffers sized for a skeleton and SetChannel attaches animations
 * found by name hash. From then on Advance only moves the play position, and Evaluate reads that
 * position, writes the channels into the shared pose and turns the pose into matrices. The pool
 * must exist before a controller is requested, and Evaluate writes no pose until BindPose has
 * succeeded.
 */
#include "anim/AnimController.h"

#include "anim/AnimBank.h"
#include "anim/qzgl4/MemoryPoolManager.h"
#include "core/Math.h"
#include "core/SlotPool.h"
#include "game/main/Frame.h"

#include <cstdlib>
#include <cstring>

using namespace QZGL4Anim;

bool gAnimChannelSwitch[3] = {true, true, true};

namespace {
SlotPool* gControllerPool = nullptr;
constexpr uint32_t kNoFrame = 0xFFFFFFFFu;
} // namespace

void CreateAnimControllerPool() {
    if (gControllerPool == nullptr)
        gControllerPool = NewSlotPool(sizeof(AnimController), 170, "AnimCtrlSlotPool", 0);
}

void DeleteAnimControllerPool() {
    DeleteSlotPool(gControllerPool);
    gControllerPool = nullptr;
}

SlotPool* AnimControllerPool() {
    return gControllerPool;
}

AnimController* NewAnimController() {
    if (gControllerPool == nullptr) return nullptr;
    auto* c = static_cast<AnimController*>(gControllerPool->Malloc());
    if (c != nullptr) c->Init();
    return c;
}

// Reset runs first because the slot only holds pointers: the pose buffers and channel objects live
// elsewhere and would leak.
void DeleteAnimController(AnimController* controller) {
    if (controller == nullptr) return;
    controller->Reset();
    gControllerPool->Free(controller);
}

void AnimController::Init() {
    // Overwrites the owned pointers without freeing them, so a controller holding buffers must go
    // through Reset instead.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    rate = 1.0f;
    // No frame has been evaluated yet: the first evaluation always runs.
    frameStamp = kNoFrame;
}

void AnimController::Release() {
    std::free(pose.pose);
    LibFree(pose.matrices, pose.boneCount * 64);
    pose.pose = nullptr;
    pose.matrices = nullptr;
    if (MemoryPoolManager* p = Pool())
        for (FnAnim*& c : channels) {
            p->DestroyObject(c);
            c = nullptr;
        }
}

void AnimController::Reset() {
    Release();
    Init();
}

// Drops the old buffers first, so a failed bind leaves an empty pose that Evaluate skips. Channels
// are kept.
bool AnimController::BindPose(const CAnimSkeleton* skeleton) {
    std::free(pose.pose);
    LibFree(pose.matrices, pose.boneCount * 64);
    pose = {};
    if (skeleton == nullptr || skeleton->skeleton == nullptr) return false;
    const Skeleton* s = skeleton->skeleton;
    const uint32_t bones = s->boneCount;
    pose.skeleton = skeleton;
    // 48 bytes is 12 floats and 64 is a 4x4 matrix: 20 bones take 960 and 1280 bytes. A skeleton
    // without bones still asks for one byte, so null means failure.
    pose.pose = static_cast<float*>(std::malloc(bones ? bones * 48 : 1));
    pose.matrices = static_cast<float*>(LibAlloc(bones ? bones * 64 : 1, "AnimController bone matrices"));
    if (pose.pose == nullptr || pose.matrices == nullptr) {
        std::free(pose.pose);
        LibFree(pose.matrices, bones * 64);
        pose = {};
        return false;
    }
    pose.words = bones * kBoneFloats;
    pose.boneCount = bones;
    s->FillRestPose(pose.pose, nullptr);
    return true;
}

bool AnimController::SetChannel(uint32_t animKey, int index) {
    if (index < 0 || index > 2) return false;
    CQRVAnimBank* bank = nullptr;
    int entry = -1;
    if (!FindAnimation(animKey, &bank, &entry)) return false;
    // The new object is made before the old one is destroyed, so a failed lookup or creation
    // leaves the channel playing as before.
    FnAnim* anim = CreateAnimation(bank, entry);
    if (anim == nullptr) return false;
    if (MemoryPoolManager* p = Pool()) p->DestroyObject(channels[index]);
    channels[index] = anim;
    float l = 0;
    anim->GetLength(&l);
    // One length serves the three channels; the one bound last sets it.
    length = l;
    bound = 1;
    return true;
}

void AnimController::SetRange(int32_t startFrame, int32_t endFrame) {
    flags |= kRange;
    rangeStartFrame = startFrame;
    rangeEndFrame = endFrame;
    // Uses the rate at the time of the call, so set rate first: rate 2 with frames 10 to 40 gives
    // 20 to 80.
    rangeStartTime = rate * static_cast<float>(startFrame);
    rangeEndTime = rate * static_cast<float>(endFrame);
}

bool AnimController::Advance(float dt) {
    const bool ranged = (flags & kRange) != 0;
    const float L = ranged ? rangeEndTime - rangeStartTime : length;
    const float S = ranged ? rangeStartTime : 0.0f;
    const float E = ranged ? rangeEndTime : length;
    if ((flags & (kOnce | kPingPong)) == 0) flags |= kOnce;
    if ((flags & kOnce) && (flags & kPingPong)) flags &= ~kPingPong;
    const float a = rate * dt * 30.0f;
    const float p = position;
    // Counts the delay in frames and passes any excess on to the position. With rate 1, D 1, t
    // 0.99 and dt 0.02, t1 is 30.3, so the position moves 0.3.
    auto delay = [&](float D, float& t) {
        const float t1 = rate * t * 30.0f + a;
        if (D * 30.0f < t1) position = p + FModPositiveTrunc(t1, D * 30.0f);
        t = rate != 0.0f ? t1 / rate / 30.0f : t;
    };
    if ((flags & kFirstDelay) && delay1 * 30.0f > rate * delayTime1 * 30.0f && E > p) {
        delay(delay1, delayTime1);
        return false;
    }
    if ((flags & kSecondDelay) && delay2 * 30.0f > rate * delayTime2 * 30.0f && E > p) {
        delay(delay2, delayTime2);
        return false;
    }
    if (flags & kOnce) {
        if (p + a <= E) {
            position = p + a;
            return false;
        }
        // Length 40, position 39.5 and step 1 give 0.5; a range of 10 to 40 gives 10.5. Clearing
        // delayTime2 makes the second delay run again before the next pass.
        if (flags & kWrap) {
            // A ranged wrap continues inside the range.
            position =
                L > 0 ? (ranged ? S + FModPositiveTrunc(p + a - S, L) : FModPositiveTrunc(p + a, L)) : S;
            delayTime2 = 0;
            return false;
        }
        position = E;
        return true;
    }
    // Overshoot at the top is reflected: end 40, position 39.5 and step 1 give 39.5 going down. At
    // the bottom the position is clamped to the start.
    if (direction == 0) {
        if (p + a > E) {
            direction = 1;
            position = E - (p + a - E);
        } else {
            position = p + a;
        }
    } else {
        const float q = p - a;
        if (q < S) {
            direction = 0;
            delayTime2 = 0;
            position = S;
        } else {
            position = q;
        }
    }
    return false;
}

void AnimController::Evaluate(bool force) {
    const uint32_t frame = FrameCount();
    if (!force && frameStamp == frame) return;
    frameStamp = frame;
    evaluatedPosition = position;
    if (pose.pose == nullptr) return;
    const Out out{pose.pose, pose.words};
    // The channels share one buffer, so order matters where they write the same floats; channel 0
    // comes last.
    static const int kOrder[3] = {1, 2, 0};
    for (int i : kOrder)
        if (channels[i] != nullptr && gAnimChannelSwitch[i]) channels[i]->Evaluate(position, out, nullptr);
    const Skeleton* s = pose.skeleton->skeleton;
    s->PoseToMatrices(pose.pose, pose.matrices, nullptr);
    if (flags & kOwnSkeleton) {
        for (uint32_t b = 0; b < pose.boneCount; ++b) {
            float r[16];
            // The skeleton's matrix applies first.
            MatrixMultiply(r, pose.matrices + b * 16, s->bones[b].matrix);
            std::memcpy(pose.matrices + b * 16, r, sizeof(r));
        }
    }
}
