#pragma once
// The game music object (manager 1, object 0; lookup id 0x40010000). It
// decides which music plays: it listens to game and front-end messages,
// keeps a music context (where in the game the player is) and a mode (no
// music yet, fallback music, a jukebox track), starts music events in the
// music library, sets the map's variables, and each frame turns the music
// volume options and the mixer's outputs into the library's gain, dry level
// and effect-send level.
#include "audio/game/SndBase.h"
#include "audio/game/music/MusicController.h"

#include <cstdint>

namespace Hermes {
class Message;
}

constexpr QZXSoundObjectId kMusicObjectId = 0x40010000u;
constexpr uint32_t kMusicPausedFlag = 0x400;
constexpr uint32_t kMusicSplitScreenFlag = 0x2;

// Music event codes (group 0 in bits 24..27, the map's event id below).
constexpr int32_t kFrontEndFallbackMusic = 0x0163D4F3;
constexpr int32_t kRaceFallbackMusic = 0x01033159;
constexpr int32_t kWreckedMusic = 0x012B1EED;
constexpr int32_t kCrewWinMusic = 0x015D7DAB;
constexpr int32_t kRaceLostMusic = 0x01761444;

// Data ids of the music options.
constexpr int kMasterMusicOption = 5007;
constexpr int kMusicFlagOption = 5067;

class SFXObj_Music : public CARSFX {
public:
    static constexpr uint32_t kActive = 1u << 2;
    static constexpr uint32_t kRestartBit3 = 1u << 3;
    static constexpr uint32_t kInitialFlag = 1u << 6;
    static constexpr uint32_t kRestartBit8 = 1u << 8;
    static constexpr uint32_t kNoJukeboxTrack = 1u << 16;
    static constexpr uint32_t kCollectionRead = 1u << 17;
    static constexpr uint32_t kOptionFlag = 1u << 18;
    static constexpr uint32_t kJukeboxScreen = 1u << 19;
    static constexpr int kSubscriptionCount = 29;

    enum Mode : int { kModeNone = 0, kModeFallback = 1, kModeJukebox = 2 };
    enum Context : int {
        kContextNone = 0,
        kContextFrontEnd = 1,
        kContextMenus = 2,
        kContextPreparation = 3,
        kContextRace = 4,
        kContextRaceOver = 5,
    };

    // Subscribes the 29 messages; flags bit 6, bit 17 and bit 18 from the
    // option 5067.
    SFXObj_Music();
    // Removes the subscriptions and, with audio enabled, stops as Stop does.
    ~SFXObj_Music() override;
    const SoundClassRecord* GetClassRecord() const override { return ClassRecord(); }
    static const SoundClassRecord* ClassRecord();
    const char* GetClassName() const override { return "SFXObj_Music"; }
    int GetDependencyType(int index) const override { return index == 0 ? 0 : -1; }
    void SetDependency(SndBase* controller) override;
    void SetState(CSTATE_Base* state) override;
    // Requests the music map's bank.
    void Start() override;
    // Takes the loaded map and has the controller load it.
    void Init() override;
    void Stop() override;
    void Update(float dt) override;
    void Process() override;
    void Detach() override;
    void PostUpdate() override {}
    int StopMusic();

    void PlayEvent(int32_t code, bool force, bool stopFirst);
    bool IsPlaying();
    // The music volume option of the current context (0: music off).
    float VolumeOption() const;
    void NewTrack(bool narrow, bool force, bool stopFirst);
    void OnSequenceEnded();

    // Message handlers.
    void OnJukeboxCommand(const Hermes::Message& m);
    void OnEventCommand(const Hermes::Message& m);
    void OnJukeboxScreen(const Hermes::Message& m);
    void OnRestartRace(const Hermes::Message& m);
    void OnRacerStarted(const Hermes::Message& m);
    void OnPlayerTotalled(const Hermes::Message& m);
    void OnRacerFinished(const Hermes::Message& m);
    void OnMatchupScreen(const Hermes::Message& m);
    void OnPlayJukeboxSong(const Hermes::Message& m);
    void OnRacerReady(const Hermes::Message& m);
    void OnFrontendScreen(const Hermes::Message& m);
    void OnRaceDone(const Hermes::Message& m);
    void OnIgnored(const Hermes::Message&) {}

    MusicBlock mBlock;
    SFXCTL_Music* mController = nullptr;
    uint32_t mFlags = 0;
    uint8_t mNewTrack[2] = {};
    uint8_t mEventFailed = 0;
    // Set when a choice changed the track.
    uint8_t mTrackChanged = 0;
    int32_t mCurrentEvent = -1;
    int32_t mPreviousEvent = -1;
    int32_t mPendingEvent = -1;
    int mMode = kModeNone;
    // -1 music off, 0 front end, 1 in race, -2 shut down.
    int mEnabledState = -1;
    int mContext = kContextNone;
    int mDryLevel = 127;
    int mSendLevel = 0;
    uint32_t mSubscriptions[kSubscriptionCount] = {};
    // The control ports' subscriptions under the control message's second kind.
    uint32_t mExtraSubscriptions[17] = {};

    // The controller while it lives.
    SFXCTL_Music* Controller() const;

private:
    void SetOrgVariable();
};

AudioMemBase* CreateMusicObject(int createArgument);
