#pragma once
// The nitrous sound of the player's car (CARSFX_Nitrous): a boost instance
// from the moment the car's nitrous engages, told to end when it stops and
// notified until the module lets it finish, and the purge one-shot the car
// state asks for. Both feed the mixer through inputs 1 and 2, held at 0
// while an in-game cinematic plays.
#include "audio/game/SndBase.h"

#include <cstdint>

struct EffectVoice;
class SFXCTL_3DObjPos;

namespace NitrousSoundKey {
inline constexpr uint32_t kBank = 0xBF49A7D9u; // nitrous sound set: bank name
} // namespace NitrousSoundKey

inline constexpr int kBoostWords = 10;
inline constexpr int kPurgeWords = 8;

class CARSFX_Nitrous : public CARSFX {
public:
    ~CARSFX_Nitrous() override;
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override;
    void SetDependency(SndBase* controller) override;
    void Start() override;
    void Init() override;
    void Stop() override;
    void Update(float dt) override;
    void Process() override;

    EffectVoice* mBoost = nullptr;
    EffectVoice* mPurge = nullptr;
    SFXCTL_3DObjPos* mCarPosition = nullptr;
    bool mBoostOn = false;
    bool mStarted = false;

private:
    void FireBoost();
    void EndBoost();
    void FirePurge();
};

AudioMemBase* CreateNitrousObject(int createArgument);
