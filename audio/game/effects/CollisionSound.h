#pragma once
// The sound of one collision event (SFXObj_Collision, the only object of
// the collision sound states): a hit plays a splice set from the splice
// bank of its impact class; a scrape plays an "FX_SCRAPE" effect voice that
// follows the contact and fades out a quarter of a second after the contact
// ends. Strong collisions tell the crowd to cheer; scrapes are announced
// every frame on "FRONT_BARRIER_HIT".
#include "audio/game/SndBase.h"

#include <cstdint>

struct EffectVoice;
struct SpliceSet;
class SFXCTL_3DObjPos;
class CSTATE_Collision;
namespace Sound {
class CollisionEvent;
}

inline constexpr int kScrapeWords = 10;

// An impact class's row: volume output, the root collection's bank-name
// attribute and the splice bank number; null for a class without one.
struct ImpactClass {
    uint32_t key;
    int volumeOutput;
    uint32_t bankNameKey;
    int bank;
};
const ImpactClass* FindImpactClass(uint32_t key);

// Checks the loaded splice banks the root collection names (the four impact
// classes' and the drive-by woosh's) and names each damaged one (a bank is
// named once per track load, here or at a hit that refuses it).
void CheckLoadedSpliceBanks();

// Registers the loaded splice bank that a bank-naming attribute of the
// root collection names as bank number `bank`; false (a damaged bank named
// once) when the bank is not loaded or is refused.
bool RegisterRootSpliceBank(uint32_t nameKey, int bank);

// The larger of two speed values (hundredths of a mile per hour) of two
// velocities (null: none).
int32_t LargerSpeedValue(const float* a, const float* b);

class SFXObj_Collision : public CARSFX {
public:
    ~SFXObj_Collision() override;
    const SoundClassRecord* GetClassRecord() const override;
    int GetDependencyType(int index) const override { return index == 0 ? 0 : (index == 1 ? 1 : -1); }
    void SetDependency(SndBase* controller) override;
    void SetState(CSTATE_Base* state) override;
    void Init() override;
    void Stop() override;
    void Detach() override { Stop(); }
    void Update(float dt) override;
    void Process() override;

    CSTATE_Collision* mCollisionState = nullptr;
    Sound::CollisionEvent* mEvent = nullptr;
    SpliceSet* mSplice = nullptr;
    float mScrapeFade = 0.0f;
    EffectVoice* mScrape = nullptr;
    SFXCTL_3DObjPos* mContactPosition = nullptr;
    SFXCTL_3DObjPos* mScrapePosition = nullptr;
    int mVolumeOutput = 2;
    int mAzimuthOutput = 0;
    int mPitchOutput = 8;
    uint16_t mAzimuth = 0;
    uint8_t mFirstFrame = 0;
    float mContactPoint[3] = {};
    float mScrapePoint[3] = {};
    float mContactVelocity[3] = {};

private:
    void StartHit(const ImpactClass& impact);
    void EndState();
};

AudioMemBase* CreateCollisionObject(int createArgument);
