#pragma once
// The sounds of a damaged engine on the player's car (SFXOBJ_Damage): a
// continuous damage voice that follows engine speed, load and the damage
// figure and learns when the engine has blown, a radiator voice that comes
// on at heavy damage, and short engine-bog one-shots at the end of every
// judder half-cycle. At each start it picks one bank from each of two lists
// at random and asks for them.
#include "audio/game/SndBase.h"

#include <cstdint>

struct EffectVoice;
class SFXCTL_3DObjPos;
class SFXCTL_Engine;
namespace Hermes {
class Message;
}

namespace DamageSoundKey {
inline constexpr uint32_t kBankClass = 0xB9627C3Au;
inline constexpr uint32_t kListA = 0x4202BDEDu;
inline constexpr uint32_t kListB = 0xB39FB02Au;
} // namespace DamageSoundKey

inline constexpr int kDamageWords = 11;
inline constexpr int kRadiatorWords = 8;
inline constexpr int kBogWords = 8;

class SFXOBJ_Damage : public CARSFX {
public:
    SFXOBJ_Damage();
    ~SFXOBJ_Damage() override;
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override { return index == 0 ? 3 : (index == 1 ? 1 : -1); }
    void SetDependency(SndBase* controller) override;
    void Start() override;
    void Init() override;
    void Stop() override;
    void Process() override;

    EffectVoice* mDamageVoice = nullptr;
    EffectVoice* mRadiator = nullptr;
    EffectVoice* mBog = nullptr;
    SFXCTL_3DObjPos* mCarPosition = nullptr;
    SFXCTL_Engine* mEngine = nullptr;
    int mChoiceA = -1;
    int mChoiceB = -1;
    uint8_t mBlown = 0;
    uint32_t mSubscription = 0;
    bool mActive = false;

private:
    void OnEngineBlown(const Hermes::Message& message);
};

AudioMemBase* CreateDamageObject(int createArgument);
