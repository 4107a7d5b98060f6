#pragma once
// The animation controller: plays up to three channels of one animation
// (translation, rotation, a third) on one pose buffer, keeps the play
// position in animation frames, advances it by a rate with start delays, a
// frame range and once, wrap or ping-pong play, and evaluates the channels
// at most once per game frame into the pose and its bone matrices.
// Controllers live in "AnimCtrlSlotPool" (170 slots, made at start-up).
#include "anim/qzgl4/FnAnim.h"
#include "anim/qzgl4/PoseMath.h"

#include <cstdint>

struct CAnimSkeleton;
struct SlotPool;

struct PoseBuffer {
    const CAnimSkeleton* skeleton;
    float* pose;     // 12 floats per bone, from the C heap
    uint32_t words;  // bones x 12
    float* matrices; // one 4x4 matrix per bone
    uint32_t boneCount;
};

class AnimController {
public:
    enum Flags : uint32_t {
        kOwnSkeleton = 0x1,
        kRootSkeleton = 0x2,
        kOnce = 0x8,
        kPingPong = 0x10,
        kWrap = 0x20,
        kRange = 0x40,
        kFirstDelay = 0x80,
        kSecondDelay = 0x100,
    };
    int32_t direction;
    float delayTime1, delayTime2;
    uint32_t key;
    PoseBuffer pose;
    uint32_t flags;
    int32_t rangeStartFrame, rangeEndFrame;
    float rangeStartTime, rangeEndTime;
    QZGL4Anim::FnAnim* channels[3];
    float rate;
    float length;
    float position;
    float delay1, delay2;
    float evaluatedPosition;
    uint32_t frameStamp;
    uint8_t bound;

    void Init();
    void Reset();
    void Release();
    bool BindPose(const CAnimSkeleton* skeleton);
    bool SetChannel(uint32_t animKey, int index);
    void SetRange(int32_t startFrame, int32_t endFrame);
    // True when a play-once controller has reached its end.
    bool Advance(float dt);
    void Evaluate(bool force);
};

// Debugging switches of the three channels (translation, rotation, third),
// all on: a channel switched off is not evaluated.
extern bool gAnimChannelSwitch[3];

// "AnimCtrlSlotPool", made once at start-up.
void CreateAnimControllerPool();
void DeleteAnimControllerPool();
SlotPool* AnimControllerPool();
// A slot from the pool with Init run; null when the pool is exhausted.
AnimController* NewAnimController();
// Reset, then back to the pool.
void DeleteAnimController(AnimController* controller);
