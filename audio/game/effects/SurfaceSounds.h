#pragma once
// The sounds of a car's tyres on the road: skids (SFXOBJ_Skids, one voice
// per wheel for the player's car at full quality, one at the car for every
// other car) and the road roll, rumble and surface transitions of the two
// sides (SFXOBJ_RollFX). Both drive effect voices from the wheel controller,
// the car record and their mixer connection.
#include "audio/game/SndBase.h"

#include <cstdint>

struct EffectVoice;
class SFXCTL_Wheel;
class SFXCTL_3DObjPos;

// The root sound collection's attribute naming the skid sounds' module bank
// (in "sound\Skids\").
inline constexpr uint32_t kSkidBankKey = 0xBD6F7135u;

// Parameter words of the voices.
inline constexpr int kSkidWords = 26;
inline constexpr int kRollWords = 23;
inline constexpr int kRollTransitionWords = 9;
inline constexpr int kRumbleWords = 9;

class SFXOBJ_Skids : public CARSFX {
public:
    ~SFXOBJ_Skids() override;
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override;
    void SetDependency(SndBase* controller) override;
    void SetState(CSTATE_Base* state) override;
    void Start() override;
    void Init() override;
    void Stop() override;
    void Detach() override { Stop(); }
    void Process() override;
    void PostUpdate() override;

    EffectVoice* mVoices[4] = {};
    int mVoiceCount = 1;
    SFXCTL_Wheel* mWheel = nullptr;
    SFXCTL_3DObjPos* mWheelPositions[4] = {};
    bool mActive = false;

private:
    bool AllVoices() const;
};

class SFXOBJ_RollFX : public CARSFX {
public:
    enum SurfaceFlags : uint32_t { kPendingWheels = 0xF, kLeftToggle = 0x80, kRightToggle = 0x100 };

    ~SFXOBJ_RollFX() override;
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override;
    void SetDependency(SndBase* controller) override;
    void Init() override;
    void Stop() override;
    void Detach() override { Stop(); }
    void Update(float dt) override;
    void Process() override;

    uint32_t mSurfaceFlags = 0;
    int mSurfaceType[2] = {1, 1}; // left, right
    int mRumbleType[2] = {0, 0};
    SFXCTL_Wheel* mWheel = nullptr;
    SFXCTL_3DObjPos* mLeftPosition = nullptr;
    SFXCTL_3DObjPos* mRightPosition = nullptr;
    EffectVoice* mRoll[2] = {};
    EffectVoice* mTransition[2] = {};
    EffectVoice* mRumble[2] = {};

private:
    void Transition(int side, int speed, int pitch);
};

AudioMemBase* CreateSkidsObject(int createArgument);
AudioMemBase* CreateRollObject(int createArgument);
