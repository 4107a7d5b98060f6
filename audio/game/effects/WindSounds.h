#pragma once
// The sounds of moving air: the wind around the player's car, which swells
// in the slipstream of the car ahead and fades over two seconds after it
// (SFXOBJ_WindNoise); the weather wind, loudest while the car stands
// (SFXOBJ_WindWeather); and the garage's wind tunnel, heard in the front end
// while the body-shaping screen shows the car in the tunnel
// (SFXOBJ_WindTunnel). Each drives one effect voice.
#include "audio/game/SndBase.h"

#include <cstdint>
#include <memory>

struct EffectVoice;
class RideInfo;

inline constexpr int kWindNoiseWords = 30;
inline constexpr int kWindWeatherWords = 2;
inline constexpr int kWindTunnelWords = 9;

class SFXOBJ_WindNoise : public CARSFX {
public:
    enum DraftFlags : uint8_t { kInDraft = 0x1, kFadingOut = 0x2 };
    // Seconds a draft's level takes to fade after the car leaves it.
    static constexpr float kFadeSeconds = 2.0f;

    ~SFXOBJ_WindNoise() override;
    const SoundClassRecord* GetClassRecord() const override;
    void Init() override;
    void Update(float dt) override;
    void Process() override;
    void Stop() override;
    void Detach() override {}

    EffectVoice* mVoice = nullptr;
    float mDraftA = 0.0f;
    float mDraftB = 0.0f;
    uint8_t mDraftFlags = 0;
    int32_t mFadeStart = 0;
    bool mActive = false;

private:
    // Levels back to 0 (no car ahead, or a fade that has ended).
    void Still();
};

class SFXOBJ_WindWeather : public CARSFX {
public:
    ~SFXOBJ_WindWeather() override;
    const SoundClassRecord* GetClassRecord() const override;
    void Update(float dt) override;
    void Process() override;
    void Stop() override;
    void Detach() override {}
    // Makes the voice (kept even when no module brings its class).
    virtual void CreateVoice();

    float mWeatherFactor = 0.0f;
    EffectVoice* mVoice = nullptr;
    int32_t mVoiceReferences = 0;
};

class SFXOBJ_WindTunnel : public CARSFX {
public:
    SFXOBJ_WindTunnel();
    ~SFXOBJ_WindTunnel() override;
    const SoundClassRecord* GetClassRecord() const override;
    void Init() override;
    void Update(float dt) override;
    void Process() override;
    void Stop() override;
    void Detach() override {}

    EffectVoice* mVoice = nullptr;
    std::unique_ptr<RideInfo> mRide;
    const char* mCarName = nullptr;
    float mTunnelLevel2 = 0.0f;
    float mTunnelLevel1 = 0.0f;
    int16_t mStartCounter = 0;
    bool mActive = false;
};

AudioMemBase* CreateWindNoiseObject(int createArgument);
AudioMemBase* CreateWindWeatherObject(int createArgument);
AudioMemBase* CreateWindTunnelObject(int createArgument);
