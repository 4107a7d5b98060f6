#pragma once
// The forced-induction unit's sound (SFXOBJ_Induction): one blower instance
// while the car has an induction part, fed from the mixer, the induction
// controller's whistle level, release class, peak and load shortfall, and
// the engine controller's speed and load.
#include "audio/game/SndBase.h"

#include <cstdint>

struct EffectVoice;
class SFXCTL_3DObjPos;
class SFXCTL_Engine;
class SFXCTL_Induction;

namespace InductionPartKey {
inline constexpr uint32_t kTuningA = 0x10217FD2u; // int
inline constexpr uint32_t kTuningB = 0x29AD5138u; // int
inline constexpr uint32_t kLevels = 0x6821ABFFu;  // int[2]: level A, level B
} // namespace InductionPartKey

inline constexpr int kBlowerWords = 24;

class SFXOBJ_Induction : public CARSFX {
public:
    ~SFXOBJ_Induction() override;
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override;
    void SetDependency(SndBase* controller) override;
    void Start() override;
    void Stop() override;
    void Update(float dt) override;
    void Process() override;

    SFXCTL_Induction* mInduction = nullptr;
    SFXCTL_Engine* mEngine = nullptr;
    SFXCTL_3DObjPos* mCarPosition = nullptr;
    EffectVoice* mBlower = nullptr;
    int mInductionNumber = 0;
    int32_t mTuning[2] = {};
    int32_t mLevels[2] = {};
    bool mStarted = false;
};

AudioMemBase* CreateInductionObject(int createArgument);
