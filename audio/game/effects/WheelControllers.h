#pragma once
// Two controllers of a car sound state: the forced-induction unit's spool,
// whistle and release (SFXCTL_Induction) from the engine controller's
// numbers, and the wheels (SFXCTL_Wheel): slip, slide and bump levels, the
// surfaces under the car, the four wheel positions and the most recent
// surface-effect notifications.
#include "attrib/Instance.h"
#include "attrib/Key.h"
#include "audio/game/SndBase.h"

#include <cstdint>

class QZX_CarState;
class SFXCTL_Engine;
namespace Hermes {
class Message;
}

// Attribute keys the two controllers read.
namespace WheelSoundKey {
inline constexpr uint32_t kWheelSoundClass = 0xC77AEC3Du;
inline constexpr uint32_t kSurfaceClass = 0xFB111FEFu;        // the world's surfaces
inline constexpr uint32_t kBumpThresholds = 0xFADCFE46u;      // float[3]
inline constexpr uint32_t kRoughBumpThresholds = 0xD4EEB9BEu; // float[3], surface types 1 and 2
inline constexpr uint32_t kFallbackSurface = 0x8EE645B3u;     // collection
inline constexpr uint32_t kRoughSurfaceBase = 0x6CA26F9Bu;    // collection
// The int value a surface-effect notification's collection carries.
inline constexpr uint32_t kSurfaceEffectValue = Attrib::StringToKey("SurfaceEffect");
} // namespace WheelSoundKey

namespace InductionSoundKey {
inline constexpr uint32_t kSpoolTimes = 0xD95629C1u;     // full, zero engine speed (s)
inline constexpr uint32_t kLoadThresholds = 0xB6697892u; // boost start, full shortfall
inline constexpr uint32_t kReleaseThrottle = 0xD074CD56u;
inline constexpr uint32_t kReleaseSpeed = 0x3392FFDBu;
inline constexpr uint32_t kReleaseLimits = 0x232B3C07u; // small, medium
inline constexpr uint32_t kRampTimes = 0x66EA31D4u;     // full, zero engine speed (s)
} // namespace InductionSoundKey

class SFXCTL_Induction : public SFXCTL {
public:
    enum Flags : uint8_t { kActive = 0x1, kSpooling = 0x2, kSpooled = 0x4, kReleased = 0x8 };

    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override { return index == 0 ? 1 : -1; }
    void SetDependency(SndBase* controller) override;
    void Init() override;
    void Update(float dt) override;

    SFXCTL_Engine* mEngine = nullptr;
    uint8_t mFlags = 0;
    float mLevel = 0.0f;
    float mSpoolTimes[2] = {};
    float mReleaseLimits[2] = {};
    float mLoadThresholds[2] = {};
    float mReleaseThrottle = 0.0f;
    int32_t mSpoolOutput = 0;
    int32_t mReleaseClass = 0;
    float mSpeedThreshold = 0.0f;
    int32_t mActivationTick = 0;
    float mSpoolTime = 0.0f;
    int32_t mRampStartTick = 0;
    float mRampTimes[2] = {};
    float mRampTime = 0.0f;
    float mPeak = 0.0f;
    float mShortfall = 0.0f;

private:
    const Attrib::Instance* Attributes() const;
};

// The ten most recent surface-effect values, newest first.
class SurfFXList : public AudioMemBase {
public:
    static constexpr int kCapacity = 10;
    void Push(int32_t value);
    void Clear() { mCount = 0; }
    int Count() const { return mCount; }
    int32_t At(int i) const { return mValues[i]; }

private:
    int32_t mValues[kCapacity] = {};
    int mCount = 0;
};

class SFXCTL_Wheel : public SFXCTL {
public:
    // Surface slots.
    enum Surface : int { kSideA, kSideB, kWheel0, kWheel1, kWheel3, kWheel2, kSurfaceSlots };

    SFXCTL_Wheel();
    ~SFXCTL_Wheel() override;
    const SoundClassRecord* GetClassRecord() const override;
    void Init() override;
    void Update(float dt) override;

    // Where wheel i (packet order) sounds: slots 0, 1, 3, 2.
    const float* WheelPosition(int wheel) const;
    // The current surface of wheel i (packet order).
    const Attrib::Instance& WheelSurface(int wheel) const;
    // The class-wide bump memory back to its start (a new session, tests).
    static void ResetSharedMemory();

    float mWeight[4] = {};
    float mShare[4] = {};
    float mBumpInches[4] = {};
    float mThresholds[3] = {};
    float mRoughThresholds[3] = {};
    uint16_t mBumpLevel[4] = {};
    SurfFXList* mSurfFX = nullptr;
    int mSurfFXCount = 0;
    float mSlip[4] = {};
    float mSlide[4] = {};
    Attrib::Instance mSurfaces[kSurfaceSlots];
    Attrib::Instance mPrevious[kSurfaceSlots];
    float mSlots[4][3] = {};
    uint8_t mContact[kSurfaceSlots] = {};
    uint32_t mSubscription = 0;
    int mPositionMode = 0;

private:
    const QZX_CarState* Car() const;
    void OnSurfaceFX(const Hermes::Message& message);
    void UpdateSurfaces(const QZX_CarState& car);
};

AudioMemBase* CreateInductionController(int createArgument);
AudioMemBase* CreateWheelController(int createArgument);
