#pragma once
// Three controllers of the main sound state that describe the world around
// the listener: how far the reverb zone around the player's car reaches to
// either side and which reverb presets it names (SFXCTL_TrackPath); whether
// the lead car is in a tunnel-like zone, with a drive-by sound asked for as
// it is about to enter or leave one (SFXCTL_Tunnel); and the volume options
// and the game's modes as mixer inputs (SFXCTL_MasterVol).
#include "audio/game/SndBase.h"

#include <cstdint>

struct TrackPathZone;
namespace Hermes {
class Message;
}

// Zone types the sound reads.
inline constexpr int kReverbZoneType = 48;

// A zone's sound parameters (its four parameter words) and its side flag.
struct ZoneSoundParams {
    uint32_t worldReverbKey;
    int32_t minimumDistance;
    int32_t maximumDistance;
    uint32_t positionedPreset;
    uint16_t sideFlag;
};
ZoneSoundParams ReadZoneSoundParams(const TrackPathZone& zone);
// Distance from (x, y) along the unit direction (dx, dy) to the nearest
// crossing of the zone's outline; false when the ray crosses nothing (a zone
// of fewer than three corners, or figures that are not finite, cross nothing).
bool ZoneSideDistance(const TrackPathZone& zone, float x, float y, float dx, float dy, float& out);

class SFXCTL_TrackPath : public SFXCTL {
public:
    static constexpr int kRing = 8;

    const SoundClassRecord* GetClassRecord() const override;
    void Init() override;
    void Update(float dt) override;

    const TrackPathZone* mZone = nullptr;
    uint32_t mWorldReverbKey = 0;
    float mMinimum = 20.0f;
    float mMaximum = 100.0f;
    uint32_t mPositionedPreset = 0;
    float mLeft = 20.0f;
    float mRight = 20.0f;
    float mAverageMinimum = 20.0f;
    float mAverageMaximum = 100.0f;
    uint8_t mZoneChanged = 0;
    uint8_t mInZone = 0;
    float mRings[4][kRing] = {}; // left, right, minimum, maximum
    int mRingPosition = 0;

private:
    void TakeZone(const TrackPathZone* zone);
};

class SFXCTL_Tunnel : public SFXCTL {
public:
    // Seconds before the same entry or exit can sound again.
    static constexpr float kHoldSeconds = 3.0f;

    const SoundClassRecord* GetClassRecord() const override;
    void Init() override;
    void Update(float dt) override;
    void PostUpdate() override;

    uint8_t mInTunnel = 0;
    uint8_t mInTunnelCopy = 0;
    int32_t mTypeAhead = 0;
    int32_t mTypeHere = 0;
    uint8_t mEntry = 0;
    float mProbe[3] = {};
    float mEntryFactor = 0.0f;
    float mEntryHold = 0.0f;
    const TrackPathZone* mEntryZone = nullptr;
    uint8_t mExit = 0;
    float mExitFactor = 0.0f;
    float mExitHold = 0.0f;
};

class SFXCTL_MasterVol : public SFXCTL {
public:
    // The options the volumes are read from (data ids of the front end).
    static constexpr int kMasterOption = 5007;
    static constexpr int kTwoPlayerOption = 3035;

    SFXCTL_MasterVol();
    ~SFXCTL_MasterVol() override;
    const SoundClassRecord* GetClassRecord() const override;
    void Init() override {}
    void Update(float dt) override;

    uint32_t mSubscription = 0;

private:
    void OnMusicFlow(const Hermes::Message& message);
};

AudioMemBase* CreateTrackPathController(int createArgument);
AudioMemBase* CreateTunnelController(int createArgument);
AudioMemBase* CreateMasterVolController(int createArgument);
