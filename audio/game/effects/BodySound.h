#pragma once
// The car body working over the road (SFXOBJ_BodyFX): a body voice for each
// side, shaped by the bump levels of its wheels, and one defect voice for the
// whole car that plays the road defects (seams, potholes, kerbs) the world
// announces through surface-effect notifications.
#include "audio/game/SndBase.h"

#include <cstdint>

struct EffectVoice;
class SFXCTL_Wheel;
class SFXCTL_3DObjPos;

inline constexpr int kBodyWords = 35;
inline constexpr int kDefectWords = 9;

class SFXOBJ_BodyFX : public CARSFX {
public:
    ~SFXOBJ_BodyFX() override;
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override;
    void SetDependency(SndBase* controller) override;
    void Init() override;
    void Stop() override;
    void Detach() override { Stop(); }
    void Update(float dt) override;
    void Process() override;
    void PostUpdate() override {}

    // The alternation of new defect values, shared by every body object.
    static int DefectToggle();
    static void ResetDefectToggle();

    uint32_t mDefectMask = 0;
    int16_t mSeverity[2] = {}; // left, right
    int mDefectVariant = 0;
    int mLastDefect = 0;
    int mMajorDefect = 0;
    SFXCTL_Wheel* mWheel = nullptr;
    SFXCTL_3DObjPos* mLeftPosition = nullptr;
    SFXCTL_3DObjPos* mRightPosition = nullptr;
    EffectVoice* mBody[2] = {};
    EffectVoice* mDefect = nullptr;
    int mSurfaceType[2] = {1, 1};
    bool mActive = false;

private:
    // Drains the wheel controller's surface-effect list into this frame's
    // defect values.
    void DefectStep();
};

AudioMemBase* CreateBodyObject(int createArgument);
