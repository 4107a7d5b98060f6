#pragma once
// The engine and drivetrain controllers of a car state: engine speed,
// throttle and load as heard (speed bands, idle, the engine's position), the
// rev dip and fill of a gear change, a judder when pulling away in too high a
// gear, a decaying rev bounce after a throttle blip; and the gear-change
// events with their timing, throttle blips and gas stabs.
//
// Times are ticks of the simulation clock (1/4000 s); an input word written
// "scaled" is x x 32767 truncated and limited to 0..32767.
#include "audio/game/SndBase.h"

#include <cstdint>

namespace Attrib {
class Instance;
}
class QZXCar;
class QZX_CarState;
class SFXCTL_3DObjPos;
class SFXCTL_Drivetrain;

// The drivetrain sound attributes (the car record's engine mix data, 356
// bytes), by byte offset, and their keyed arrays.
namespace DrivetrainSoundLayout {
inline constexpr uint32_t kUpshiftCurves = 0;     // three curves
inline constexpr uint32_t kDownshiftCurves = 132; // three curves
// Up-shift fade-in, up-shift fade-out offset, down-shift fade-in,
// down-shift fade-out offset (seconds).
inline constexpr uint32_t kShiftTimings = 264;
// Start and end frequency, rev and output amplitude, maximum engine speed.
inline constexpr uint32_t kJudderParameters = 280;
// Start and end frequency, rev and output amplitude, duration, reference
// engine speed.
inline constexpr uint32_t kBounceParameters = 300;
inline constexpr uint32_t kBlipThreshold = 324;
inline constexpr uint32_t kShiftDurationsKey = 0x75074660u; // up, down (seconds)
inline constexpr uint32_t kJudderMinimumLoadKey = 0x3DD209F0u;
} // namespace DrivetrainSoundLayout

// The simulation clock as the controllers read it (0 before it first runs).
int32_t AudioTicks();
float SecondsSince(int32_t ticks);
// x x 32767 truncated, limited to 0..32767.
int32_t Scaled(float x);

class SFXCTL_Engine : public SFXCTL {
public:
    enum Flags : uint32_t {
        kJudderNegative = 0x1,
        kBounce = 0x2,
        kJudder = 0x4,
        kJudderHalfCycle = 0x8,
        kFullThrottle = 0x10,
    };

    const SoundClassRecord* GetClassRecord() const override;
    // 0 the car position (3), 1 the rear position (4), 2 the drivetrain (17).
    int GetDependencyType(int index) const override;
    void SetDependency(SndBase* controller) override;
    void Init() override;
    void Update(float dt) override;

    float mPreviousSpeed = 0.0f;
    float mEngineSpeed = 0.0f;
    float mThrottle = 0.0f;
    float mLoad = 0.0f;
    float mGearValue = 0.0f;
    float mLastChange = 0.0f;
    float mMeanChange = 0.0f;
    float mSmoothedRate = 0.0f;
    float mSplicerRpm = 0.0f;
    float mDamage = 0.0f;
    float mRealRpm = 0.0f;
    float mOscillation = 0.0f;
    float mThrottleChange = 0.0f;
    uint32_t mFlags = 0;
    int32_t mEffectStart = 0;
    int32_t mLastActivity = 0;
    float mBounceSpeed = 0.0f;
    float mBounceThrottle = 0.0f;
    int32_t mFullThrottleStart = 0;
    float mFullThrottleSeconds = 0.0f;
    float mPosition[3] = {};
    SFXCTL_3DObjPos* mCarPosition = nullptr;
    SFXCTL_3DObjPos* mRearPosition = nullptr;
    SFXCTL_Drivetrain* mDrivetrain = nullptr;

private:
    const QZX_CarState* Car() const;
    void ShapeShift(const QZX_CarState& car, float& r, float& x, float& q) const;
    void Judder(const QZX_CarState& car, float& r, float x);
    void Bounce(const QZX_CarState& car, float& r);
};

class SFXCTL_Drivetrain : public SFXCTL {
public:
    enum Flags : uint32_t {
        kGearRose = 0x1,
        kGearFell = 0x2,
        kShiftFinished = 0x4,
        kShiftStarted = 0x8,
        kGasStab = 0x10,
        kReverse = 0x80,
        kThrottleRising = 0x400,
        kUpshift = 0x1000,
        kDownshift = 0x2000,
        kBlip = 0x4000,
        kBoost = 0x8000,
    };

    const SoundClassRecord* GetClassRecord() const override;
    void Init() override;
    void Update(float dt) override;

    // The class-wide memory back to its start (a new session, tests).
    static void ResetSharedMemory();

    uint32_t mFlags = 0;
    int32_t mGasStabTick = 0;
    int32_t mShiftStart = 0;
    int32_t mPreviousGear = 1;
    float mProgress = 0.0f;
    float mDuration = 0.0f;
    const Attrib::Instance* mSoundAttributes = nullptr;
    float mCapturedThrottle = 0.0f;
    float mCapturedSpeed = 0.0f;
    float mBlipSize = 0.0f;
    float mBoostLevel = 0.0f;

private:
    const QZX_CarState* Car() const;
};

// The car state a car node belongs to, or null.
QZXCar* CarStateOf(const SndBase& node);
// The create functions of the two classes (the create argument is the
// allocation's placement).
AudioMemBase* CreateEngineController(int createArgument);
AudioMemBase* CreateDrivetrainController(int createArgument);
