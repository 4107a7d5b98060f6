/*
 * Decides which music event plays and how loud, from game messages, the volume options and the
 * library's reports. Handlers set the context (front end, menus or race) and the mode (jukebox or
 * fallback), then pick a track with ChooseTrack and start it with PlayEvent. Update switches
 * between jukebox and fallback as volume and track choice change; Process sets the gains, consumes
 * the flags the library's callbacks left in mBlock and starts a pending event once the stream is
 * idle. Start must have requested the map's bank, and it must be loaded, before Init can register
 * the map.
 */
#include "audio/game/SFXObj_Music.h"

#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/music/Jukebox.h"
#include "audio/game/music/MusicLibrary.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kMapNameKey = 0xBAF7CDCDu;
constexpr int kMapFolder = 8;
// The same value as ChooseTrack's answer for no track, and the mark for an empty current, previous
// or pending event.
constexpr int32_t kNoEvent = -1;

// The music control message carries four words. The front end sends it
// under the literal kind it has always carried, game data and scripts under
// the key of its name: the music hears both.
constexpr UCrc32 kControlKinds[2] = {Hermes::Kinds::kMControlWayreave, Hermes::MControlWayreave::kKind};

// Fails on a message too short for four words, leaving the caller's array unset, so the words may
// be read only after a true result.
bool ControlWords(const Hermes::Message& m, int32_t (&words)[4]) {
    if (m.GetSize() < sizeof(Hermes::Message) + sizeof words) return false;
    std::memcpy(words, m.GetPayload(), sizeof words);
    return true;
}

// The racer handle of a racer message (its first payload word).
HSIMABLE RacerOf(const Hermes::Message& m) {
    if (m.GetSize() < sizeof(Hermes::Message) + sizeof(HSIMABLE)) return nullptr;
    HSIMABLE h = nullptr;
    std::memcpy(&h, m.GetPayload(), sizeof h);
    return h;
}

// A null or unknown handle counts as not the player, so short racer messages are ignored as well.
bool IsPlayerRacer(HSIMABLE h) {
    const ISimable* simable = ISimable::FindInstance(h);
    return simable != nullptr && simable->IsPlayer();
}

bool HubFirstFlag(const GHub* hub) {
    return (hub->GetRuntimeFlags() & 1u) != 0;
}

bool PauseStopsMusic() {
    return IsSoundPauseReasonActive(11) || IsSoundPauseReasonActive(20) || IsSoundPauseReasonActive(22);
}

// Scales the low 15 bits to 0..127, rounding small values up: 0 gives 0, 3 gives 258 / 258 = 1,
// 0x4000 gives 16639 / 258 = 64 and 0x7FFF gives 33022 / 258 = 127.
int LevelOf(int output) {
    return ((output & 0x7FFF) + 255) / 258;
}

template <void (SFXObj_Music::*Member)(const Hermes::Message&)>
uint32_t SubscribeTo(SFXObj_Music* music, Hermes::PortKey port, UCrc32 kind) {
    Hermes::Handler h = Hermes::Handler::ForMember<SFXObj_Music, Member>(music, kind);
    // The subscription takes messages on the port whatever target they name.
    h.acceptAnyTarget = true;
    return Hermes::Handler::Subscribe(h, port);
}

} // namespace

SFXObj_Music::SFXObj_Music() {
    using namespace Hermes;
    // Both lists are filled without a bounds check: 29 ids go here and 17 to the extra list.
    // Adding a subscription means checking the array sizes in the class.
    uint32_t* s = mSubscriptions;
    int e = 0;
    // The control ports, under both kinds: the first kind's ids go to the
    // subscription list, the second's to the extra list.
#define TM_MUSIC_CONTROL(port, member)                                                                       \
    *s++ = SubscribeTo<&SFXObj_Music::member>(this, PortKey(port), kControlKinds[0]);                        \
    mExtraSubscriptions[e++] = SubscribeTo<&SFXObj_Music::member>(this, PortKey(port), kControlKinds[1])
    TM_MUSIC_CONTROL("Wayreave5", OnJukeboxCommand);
    TM_MUSIC_CONTROL("Event", OnEventCommand);
    TM_MUSIC_CONTROL("Juke", OnJukeboxScreen);
    *s++ = SubscribeTo<&SFXObj_Music::OnRestartRace>(this, Ports::kGameplay, MRestartRace::kKind);
    *s++ = SubscribeTo<&SFXObj_Music::OnRacerStarted>(this, Ports::kGameplay, MNotifyRacerStarted::kKind);
    TM_MUSIC_CONTROL("PlayerTotalled", OnPlayerTotalled);
    *s++ = SubscribeTo<&SFXObj_Music::OnRacerFinished>(this, Ports::kGameplay, MNotifyRacerFinished::kKind);
    TM_MUSIC_CONTROL("MatchupScreen", OnMatchupScreen);
    *s++ = SubscribeTo<&SFXObj_Music::OnPlayJukeboxSong>(this, Ports::kFrontend, MPlayJukeboxSong::kKind);
    *s++ = SubscribeTo<&SFXObj_Music::OnRacerReady>(this, Ports::kGameplay, MNotifyRacerReady::kKind);
    TM_MUSIC_CONTROL("FrontendScreen", OnFrontendScreen);
    *s++ = SubscribeTo<&SFXObj_Music::OnRaceDone>(this, Ports::kGameplay, MRaceDone::kKind);
    for (UCrc32 kind : {Kinds::kMNotifyRoamStarted, Kinds::kMNotifyRaceStarted, Kinds::kMNISComplete,
                        Kinds::kMEnterPostRaceFlow, Kinds::kMTriggerEnter})
        *s++ = SubscribeTo<&SFXObj_Music::OnIgnored>(this, Ports::kGameplay, kind);
    *s++ = SubscribeTo<&SFXObj_Music::OnIgnored>(this, Ports::kFrontend, Kinds::kMHubEntered);
    for (const char* port : {"LoadEvent", "33PctGripDone", "66PctGripDone", "SongAboutToStop",
                             "SetStartIntensity", "PlayerFinalStretch", "PlayerLastLap", "PlayerOffTrack",
                             "PlayerCrashDrivable", "PlayerHitOpponent", "OpponentHitPlayer"}) {
        TM_MUSIC_CONTROL(port, OnIgnored);
    }
#undef TM_MUSIC_CONTROL
    // Starts at 0 so that an option that cannot be read leaves the flag off.
    int option = 0;
    AudioService<AudioFrontEndServices>().GetInt(kMusicFlagOption, &option);
    mFlags = kInitialFlag | kCollectionRead | (option != 0 ? kOptionFlag : 0u);
}

SFXObj_Music::~SFXObj_Music() {
    for (uint32_t id : mSubscriptions)
        if (id != 0) Hermes::Unsubscribe(id);
    for (uint32_t id : mExtraSubscriptions)
        if (id != 0) Hermes::Unsubscribe(id);
    // By this point the subscriptions are gone, so no handler can start music while the library
    // shuts down.
    if (IsAudioEnabled()) SFXObj_Music::Stop();
}

void SFXObj_Music::SetDependency(SndBase* controller) {
    // The class check makes the static_cast below valid. Other dependencies are ignored and leave
    // an earlier controller in place.
    if (controller != nullptr && controller->GetClassRecord()->ClassIndex() == 0 &&
        controller->GetClassRecord()->DerivesFrom(SFXCTL_Music::ClassRecord()))
        mController = static_cast<SFXCTL_Music*>(controller);
}

void SFXObj_Music::SetState(CSTATE_Base* state) {
    SndBase::SetState(state);
    mBlock.Reset();
    float master = 0.0f;
    AudioService<AudioFrontEndServices>().GetFloat(kMasterMusicOption, &master);
    const QZXSound* sound = QZXSound::Get();
    // State -1 means music is off, 0 the front end and 1 the other audio modes. An unread option
    // leaves master at 0 and so counts as off.
    if (master <= 0.0f)
        mEnabledState = -1;
    else
        mEnabledState = sound != nullptr && sound->mAudioMode == kAudioModeFrontEnd ? 0 : 1;
}

namespace {

// Returns an empty string instead of null, so Start can take its length and Init can test the
// first character.
const char* MapName() {
    const QZXSound* sound = QZXSound::Get();
    const char* name =
        sound != nullptr ? GameplayAttrib::ReadText(sound->mRootCollection, kMapNameKey) : nullptr;
    return name != nullptr ? name : "";
}

} // namespace

void SFXObj_Music::Start() {
    const char* name = MapName();
    RequestAssets(name, int(std::strlen(name)), kMapFolder, kBankTypeData, -1, 1);
}

void SFXObj_Music::Init() {
    SndBase::Init();
    if (!IsAudioEnabled()) return;
    // Set before the map lookup, so handlers and Process treat the object as active even when Init
    // returns early without a map.
    mFlags |= kActive;
    const QZXSound* sound = QZXSound::Get();
    mMode = sound != nullptr && sound->mAudioMode == kAudioModeFrontEnd ? kModeNone : kModeJukebox;
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    BankRequest bank;
    bank.SetName(MapName());
    const void* data = nullptr;
    uint32_t size = 0;
    if (bank.mName[0] == '\0' || loader == nullptr || !loader->FindLoadedData(bank.mKey, &data, &size))
        return;
    // The library changes the map's variables in place: the bank's block is
    // the map's for as long as it is loaded.
    mBlock.mMapImage = const_cast<void*>(data);
    mBlock.mMapSize = size;
    if (SFXCTL_Music* controller = Controller()) {
        controller->LoadMap(&mBlock, 0, 0);
        if (mBlock.mMapLoaded == 0) {
            char message[200];
            std::snprintf(message, sizeof message,
                          "music map sound\\WYData\\%s is damaged; the music stays silent", bank.mName);
            const std::string file = std::string("sound\\WYData\\") + bank.mName;
            QZXSound::ReportProblem(file.c_str(), message);
        }
    }
    mDryLevel = 0;
    mSendLevel = 0;
    MusicLibraryCalls& library = MusicLibrary();
    // Both sends start at zero; Process later ramps them to the mixer's levels.
    library.FxSendLevel(kWayreaveAllStreams, 0, 0);
    library.DryLevel(kWayreaveAllStreams, 0);
    Hermes::MNotifyAudioTransitionDone done;
    done.Post(Hermes::Ports::kGameplay);
}

SFXCTL_Music* SFXObj_Music::Controller() const {
    // Nodes of a state go in any order: a controller already destroyed is
    // no longer the global one.
    return mController != nullptr && mController == MusicController() ? mController : nullptr;
}

void SFXObj_Music::Stop() {
    if (!IsAudioEnabled()) return;
    // Unload comes before Shutdown because it still uses the library. The current block may be
    // null, which UnloadMap accepts.
    if (SFXCTL_Music* controller = Controller()) controller->UnloadMap(CurrentMusicBlock());
    MusicLibrary().Shutdown();
    mEnabledState = -2;
    Detach();
    mFlags &= ~kActive;
}

void SFXObj_Music::Detach() {
    mCurrentEvent = kNoEvent;
    mPreviousEvent = kNoEvent;
    mPendingEvent = kNoEvent;
}

// Stops this object's stream only, but clears the queued events of all maps so that none of them
// starts music again.
int SFXObj_Music::StopMusic() {
    mEnabledState = -1;
    MusicLibraryCalls& library = MusicLibrary();
    library.ClearAllEvents(kWayreaveAllMaps);
    if (Controller() != nullptr) mBlock.mBusy = 0;
    return library.Stop(mBlock.mStream);
}

// The level depends on mContext, so handlers set the context before they call PlayEvent. An option
// that cannot be read gives 0, which means silent.
float SFXObj_Music::VolumeOption() const {
    const int id =
        mContext == kContextFrontEnd || mContext == kContextMenus ? kFrontEndLevelOption : kInGameLevelOption;
    float level = 0.0f;
    AudioService<AudioFrontEndServices>().GetFloat(id, &level);
    return level;
}

// Starts an event unless one is still waiting for its first node report, the volume is zero
// outside fallback mode, or the same code is already current and force is false. With stopFirst
// the other streams and queued events are cleared, but only after those checks have passed, so a
// refused call leaves the playing music alone.
void SFXObj_Music::PlayEvent(int32_t code, bool force, bool stopFirst) {
    if (!IsAudioEnabled() || mBlock.mBusy != 0) return;
    if (VolumeOption() == 0.0f && mMode != kModeFallback) return;
    if (!force && code == mCurrentEvent) return;
    MusicLibraryCalls& library = MusicLibrary();
    if (stopFirst) {
        if (Controller() != nullptr) mBlock.mBusy = 0;
        library.Stop(kWayreaveAllStreams);
        library.ClearAllEvents(kWayreaveAllMaps);
    }
    // Set before the event is sent, so that a node report arriving during the call clears it and
    // is not overwritten afterwards.
    mBlock.mBusy = 1;
    const int32_t r = library.Event(mBlock.mStream, uint32_t(code));
    if (r == WAYR_OK) {
        // The new event starts with gain and sends at zero; the next Process sets the gain from
        // the mixer and ramps the sends.
        library.Gain(mBlock.mStream, 0.0f);
        library.FxSendLevel(kWayreaveAllStreams, 0, 0);
        library.DryLevel(kWayreaveAllStreams, 0);
        mPreviousEvent = mCurrentEvent;
        mCurrentEvent = code;
        mBlock.mCurrentEvent = code;
    } else if (r != WAYR_NOTREADY) {
        // WAYR_NOTREADY skips this branch, so it is not recorded as a failed event.
        mPreviousEvent = 0;
        mEventFailed = 1;
    }
}

bool SFXObj_Music::IsPlaying() {
    WayreaveStatus status{};
    // A failed status query reads as not playing, which lets callers go on to start music.
    return MusicLibrary().Status(mBlock.mStream, &status) >= 0 && status.mWord[9] != 0;
}

// With narrow the unplayed set is first cut down to the tracks still enabled, so a track just
// switched off cannot be picked. Without a track the mode and the playing music stay as they are.
void SFXObj_Music::NewTrack(bool narrow, bool force, bool stopFirst) {
    if (narrow) BuildJukeboxTrackMask(false, 1);
    const int32_t t = ChooseTrack(*this, 0);
    if (t == -1) return;
    mMode = kModeJukebox;
    PlayEvent(t, force, stopFirst);
}

namespace {

void SetNewTrackFlags(SFXObj_Music& music) {
    music.mNewTrack[0] = 1;
    music.mNewTrack[1] = 0;
}

} // namespace

void SFXObj_Music::Update(float) {
    // While such a pause lasts, the mode must not change and no track may start; Process does the
    // stopping.
    if (PauseStopsMusic()) return;
    mFlags &= ~kOptionFlag;
    // The mixer inputs show the mode: input 0 is full in jukebox mode, input 2 in fallback mode,
    // and input 1 stays at zero.
    for (int i = 0; i < 3; ++i)
        SetInput(i, 0);
    if (mMode == kModeFallback) SetInput(2, 0x7FFF);
    if (mMode == kModeJukebox) SetInput(0, 0x7FFF);
    const bool frontEnd = mContext == kContextFrontEnd || mContext == kContextMenus;
    const bool race = mContext >= kContextPreparation && mContext <= kContextRaceOver;
    MusicLibraryCalls& library = MusicLibrary();
    // Fallback mode tries to get back to the jukebox on each update, as soon as the volume is
    // above zero and ChooseTrack finds a track.
    if (mMode == kModeFallback) {
        if (frontEnd) {
            if (VolumeOption() > 0.0f) {
                const int32_t t = ChooseTrack(*this, 0);
                if (t != -1) {
                    library.ClearAllEvents(kWayreaveAllMaps);
                    // PlayEvent returns at once while mBusy is set, so a fallback event still
                    // waiting for its node would block the jukebox track.
                    mBlock.mBusy = 0;
                    mMode = kModeJukebox;
                    PlayEvent(t, true, false);
                    SetNewTrackFlags(*this);
                }
            } else if (!IsPlaying() && mContext != kContextMenus) {
                PlayEvent(kFrontEndFallbackMusic, true, false);
            }
        } else if (race && VolumeOption() > 0.0f) {
            // The enabled tracks may have changed during fallback, so the set is rebuilt before
            // the pick.
            BuildJukeboxTrackMask(false, 1);
            const int32_t t = ChooseTrack(*this, 0);
            if (t != -1) {
                mMode = kModeJukebox;
                PlayEvent(t, false, true);
            }
        }
        return;
    }
    if (frontEnd) {
        const float volume = VolumeOption();
        // While the jukebox screen is open the front end's music is left to that screen's own
        // commands.
        if ((mFlags & kJukeboxScreen) != 0) return;
        if (volume == 0.0f || (mFlags & kNoJukeboxTrack) != 0) {
            // The mode must change first: PlayEvent lets an event through at zero volume only in
            // fallback mode.
            mMode = kModeFallback;
            if (mContext != kContextMenus) PlayEvent(kFrontEndFallbackMusic, true, false);
        } else if (mContext == kContextMenus && !IsPlaying() && mBlock.mBusy == 0) {
            // In the menus a finished track is replaced here, since OnSequenceEnded does not serve
            // that context.
            const int32_t t = ChooseTrack(*this, 0);
            if (t != -1) {
                library.ClearAllEvents(kWayreaveAllMaps);
                mMode = kModeJukebox;
                PlayEvent(t, true, false);
            }
        }
    } else if (race) {
        if (VolumeOption() == 0.0f || (mMode == kModeJukebox && (mFlags & kNoJukeboxTrack) != 0)) {
            // The map's variable is set before the fallback event is sent, so the event starts
            // with the current race's number, or 0 when there is none.
            library.SetVariable(mBlock.mStream, "TrackID", RaceTrackId());
            mMode = kModeFallback;
            PlayEvent(kRaceFallbackMusic, true, false);
        }
    }
}

void SFXObj_Music::Process() {
    if (!IsAudioEnabled() || (mFlags & kActive) == 0) return;
    MusicLibraryCalls& library = MusicLibrary();
    // The current event moves to mPreviousEvent and the pending one is dropped, so nothing queued
    // before the pause starts after it.
    if (PauseStopsMusic() && IsPlaying()) {
        if (Controller() != nullptr) mBlock.mBusy = 0;
        library.Stop(kWayreaveAllStreams);
        library.ClearAllEvents(kWayreaveAllMaps);
        mPreviousEvent = mCurrentEvent;
        mCurrentEvent = kNoEvent;
        mPendingEvent = kNoEvent;
        return;
    }
    int output = 0;
    switch (mContext) {
    case kContextFrontEnd:
        output = GetMixOutput(mMode == kModeFallback ? 4 : 0, Zandrel::DMixIO::kRaw);
        break;
    case kContextMenus:
        output = GetMixOutput(2, Zandrel::DMixIO::kRaw);
        break;
    case kContextPreparation:
    case kContextRace:
    case kContextRaceOver: {
        const GRaceStatus* race = GRaceStatus::Get();
        const bool grip = race != nullptr && race->IsRaceActive() && race->GetCurrentRaceMode() == 1;
        // Fallback takes output 5 ahead of the race kind; otherwise an active race of mode 1 takes
        // output 3 and other cases output 1.
        output = GetMixOutput(mMode == kModeFallback ? 5 : (grip ? 3 : 1), Zandrel::DMixIO::kRaw);
        break;
    }
    default:
        break;
    }
    const int level = LevelOf(output);
    // The level is a percentage: 64 gives a gain of 0.64, and the top level 127 gives 1.27.
    library.Gain(mBlock.mStream, float(level) / 100.0f);
    mDryLevel = mMixIO != nullptr ? LevelOf(GetMixOutput(8, Zandrel::DMixIO::kRaw)) : 0;
    mSendLevel = mMixIO != nullptr ? LevelOf(GetMixOutput(7, Zandrel::DMixIO::kRaw)) : 0;
    // Ramps over 50 ms instead of jumping, because the target can change with each pass.
    library.DryLevelRamp(kWayreaveAllStreams, mDryLevel, 50, 1);
    library.FxSendLevelRamp(kWayreaveAllStreams, mSendLevel, 50, 1);
    // Runs before the pending check below, so a track picked for an ended sequence can start in
    // the same pass.
    if (mBlock.mSequenceEnded != 0) OnSequenceEnded();
    if (mBlock.mNodeChanged != 0) {
        if (mMode == kModeJukebox)
            UpdateNowPlaying(*this);
        else
            mBlock.mNodeChanged = 0;
    }
    // A pending event waits for the stream to fall silent, which lets the current track play to
    // its end.
    if (mPendingEvent != kNoEvent && !IsPlaying()) {
        const int32_t pending = mPendingEvent;
        mPendingEvent = kNoEvent;
        PlayEvent(pending, true, false);
    }
}

// Queues the next track instead of playing it. It serves the front end, and a race only in jukebox
// mode with a race status present; elsewhere the flag is just cleared.
void SFXObj_Music::OnSequenceEnded() {
    mBlock.mSequenceEnded = 0;
    const bool race = mContext >= kContextPreparation && mContext <= kContextRaceOver &&
                      GRaceStatus::Get() != nullptr && mMode == kModeJukebox;
    if (mContext != kContextFrontEnd && !race) return;
    const int32_t t = ChooseTrack(*this, 0);
    if (t == -1) return;
    mPendingEvent = t;
    mMode = kModeJukebox;
}

// ---- Handlers ----------------------------------------------------------------------------

void SFXObj_Music::OnJukeboxCommand(const Hermes::Message& m) {
    int32_t w[4];
    // Only a command whose second word is 0 is taken; the other words are not looked at.
    if (!IsAudioEnabled() || (mFlags & kActive) == 0 || !ControlWords(m, w) || w[1] != 0) return;
    mContext = kContextFrontEnd;
    // Clears the wait for a node report, which would otherwise make PlayEvent refuse the new
    // track.
    mBlock.mBusy = 0;
    MusicLibrary().ClearAllEvents(kWayreaveAllMaps);
    BuildJukeboxTrackMask(false, 1);
    const int32_t t = ChooseTrack(*this, 0);
    if (t == -1) return;
    mMode = kModeJukebox;
    PlayEvent(t, false, true);
    SetNewTrackFlags(*this);
}

void SFXObj_Music::OnEventCommand(const Hermes::Message& m) {
    int32_t w[4];
    if (!IsAudioEnabled() || !ControlWords(m, w)) return;
    const bool active = (mFlags & kActive) != 0;
    // An active object answers word 0 with a jukebox track, or with the empty event when there is
    // none. Words 1 and 2 send the empty event, and other words do nothing. An inactive object
    // sends the empty event for any word.
    if (active && w[1] == 0) {
        BuildJukeboxTrackMask(false, 1);
        mContext = kContextFrontEnd;
        const int32_t t = ChooseTrack(*this, 0);
        if (t != -1) {
            mMode = kModeJukebox;
            PlayEvent(t, false, true);
            return;
        }
        // Without force this is a no-op when no event is current; otherwise PlayEvent stops the
        // streams before it sends the code.
        PlayEvent(kNoEvent, false, true);
        return;
    }
    if (!active || w[1] == 1 || w[1] == 2) PlayEvent(kNoEvent, false, true);
}

void SFXObj_Music::OnJukeboxScreen(const Hermes::Message& m) {
    int32_t w[4];
    if (!IsAudioEnabled() || !ControlWords(m, w)) return;
    // A first word of 1 opens the screen, and another value closes it. Closing goes on to start a
    // fresh track if the current one is still enabled.
    if (w[0] == 1) {
        mFlags |= kJukeboxScreen;
        return;
    }
    mFlags &= ~kJukeboxScreen;
    if (mCurrentEvent == kNoEvent) return;
    int found = -1;
    const int n = MusicTrackCount();
    uint32_t key = 0;
    // The loop ends at the first match, so key still holds the matching track's collection key for
    // the comparison below.
    for (int i = 0; i < n && found < 0; ++i) {
        int32_t code = -1;
        if (GetMusicTrack(i, &code, nullptr, &key) && code == mCurrentEvent) found = i;
    }
    if (found < 0 && mMode != kModeFallback) return;
    // The track must be enabled in the jukebox.
    bool enabled = false;
    AudioFrontEndServices& fe = AudioService<AudioFrontEndServices>();
    const int count = fe.JukeboxCount();
    // Looks at 40 entries at most. In fallback mode with no matching track, any entry with a mode
    // of 1 to 3 is enough; otherwise the entry must also carry the track's key.
    for (int i = 0; i < count && i < 40 && !enabled; ++i) {
        AudioJukeboxEntry e{};
        if (fe.GetJukeboxEntry(i, e) && (found < 0 || e.trackKey == key) && e.mode >= 1 && e.mode <= 3)
            enabled = true;
    }
    if (!enabled) return;
    const int32_t t = ChooseTrack(*this, 0);
    if (t != -1) PlayEvent(t, true, false);
}

void SFXObj_Music::OnRestartRace(const Hermes::Message&) {
    if (!IsAudioEnabled()) return;
    mFlags &= ~(kRestartBit3 | kRestartBit8);
    // Zero instead of kNoEvent: the next unforced PlayEvent may start the same track again, while
    // OnJukeboxScreen still sees an event as current.
    mCurrentEvent = 0;
}

void SFXObj_Music::SetOrgVariable() {
    const GHub* hub = CurrentMusicHub();
    const int org = hub != nullptr ? hub->GetOrgIndex() : -1;
    // Indexes 0 to 5 become 7 down to 2: 0 gives 7 and 5 gives 2. No hub or an index outside that
    // range gives 1.
    MusicLibrary().SetVariable(mBlock.mStream, "OrgID", org >= 0 && org <= 5 ? 7 - org : 1);
}

void SFXObj_Music::OnPlayerTotalled(const Hermes::Message&) {
    if (!IsAudioEnabled() || (mFlags & kActive) == 0) return;
    const GHub* hub = CurrentMusicHub();
    if (hub != nullptr && HubFirstFlag(hub)) return;
    SetOrgVariable();
    mContext = kContextRace;
    mMode = kModeJukebox;
    // Not forced, so a repeated message does not restart the wrecked music while it is current.
    PlayEvent(kWreckedMusic, false, false);
}

void SFXObj_Music::OnRacerFinished(const Hermes::Message& m) {
    if (!IsAudioEnabled() || m.GetSize() < sizeof(Hermes::MNotifyRacerFinished)) return;
    Hermes::MNotifyRacerFinished finished;
    // The whole message is copied, header included, which the size check above allows.
    std::memcpy(static_cast<void*>(&finished), &m, sizeof finished);
    GRaceStatus* race = GRaceStatus::Get();
    const GHub* hub = CurrentMusicHub();
    if (!IsPlayerRacer(finished.Racer) || (mFlags & kActive) == 0 || race == nullptr || hub == nullptr ||
        HubFirstFlag(hub) || race->GetRaceParameters() == nullptr)
        return;
    SetOrgVariable();
    int32_t code = kNoEvent;
    bool force = false;
    bool stopFirst = false;
    switch (finished.Reason) {
    case 6: {
        // The result is judged from the first player's racer entry, not from the handle in the
        // message; without an entry no music is chosen.
        IPlayer* first = IPlayer::GetFirst(PLAYER_ALL);
        ISimable* simable = first != nullptr ? first->GetSimable() : nullptr;
        GRacerInfo* info = simable != nullptr ? race->GetRacerInfo(simable->GetInstanceHandle()) : nullptr;
        if (info == nullptr) return;
        code = CrewWin(info->group, info->place) ? kCrewWinMusic : kRaceLostMusic;
        // Forced and with a stop, so the result music cuts off the race track at once.
        force = stopFirst = true;
        break;
    }
    case 42:
    case 74:
        // OnPlayerTotalled may have started this music already; returning here also leaves context
        // and mode untouched.
        if (mCurrentEvent == kWreckedMusic) return;
        code = kWreckedMusic;
        break;
    case 1034:
        code = kRaceLostMusic;
        force = stopFirst = true;
        break;
    default:
        return;
    }
    mContext = kContextRace;
    mMode = kModeJukebox;
    PlayEvent(code, force, stopFirst);
}

void SFXObj_Music::OnMatchupScreen(const Hermes::Message&) {
    if (!IsAudioEnabled() || (mFlags & kActive) == 0 || IsPlaying()) return;
    BuildJukeboxTrackMask(false, 1);
    mContext = kContextRace;
    // In fallback mode only the context changes here; Update then looks for a jukebox track under
    // the in-game volume.
    if (mMode != kModeFallback) NewTrack(false, false, true);
}

void SFXObj_Music::OnPlayJukeboxSong(const Hermes::Message& m) {
    if (!IsAudioEnabled() || m.GetSize() < sizeof(Hermes::Message) + 4) return;
    uint32_t key = 0;
    std::memcpy(&key, m.GetPayload(), sizeof key);
    if (key == 0) return;
    const int index = FindMusicTrackByKey(key);
    int32_t code = -1;
    if (index < 0 || !GetMusicTrack(index, &code, nullptr, nullptr)) return;
    // Passes the song's own event code, since a code of 0 would ask for a random pick.
    const int32_t t = ChooseTrack(*this, code);
    if (t == -1) return;
    MusicLibrary().ClearAllEvents(kWayreaveAllMaps);
    // The player's choice replaces whatever was starting, so the wait is cleared and PlayEvent is
    // forced even for the track already current.
    mBlock.mBusy = 0;
    mMode = kModeJukebox;
    PlayEvent(t, true, true);
}

void SFXObj_Music::OnRacerReady(const Hermes::Message& m) {
    if (!IsAudioEnabled()) return;
    const GHub* hub = CurrentMusicHub();
    // Serves only hubs whose first flag is set, the ones that OnPlayerTotalled and OnRacerFinished
    // skip.
    if (GRaceStatus::Get() == nullptr || hub == nullptr || !HubFirstFlag(hub) || !IsPlayerRacer(RacerOf(m)) ||
        (mFlags & kActive) == 0)
        return;
    mContext = kContextRace;
    NewTrack(false, false, true);
}

void SFXObj_Music::OnRacerStarted(const Hermes::Message& m) {
    // Music that is already playing carries on through the start; a new track is picked only out
    // of silence.
    if (!IsAudioEnabled() || !IsPlayerRacer(RacerOf(m)) || (mFlags & kActive) == 0 || IsPlaying()) return;
    mContext = kContextRace;
    NewTrack(false, false, true);
}

void SFXObj_Music::OnFrontendScreen(const Hermes::Message& m) {
    int32_t w[4];
    if (!IsAudioEnabled() || !ControlWords(m, w)) return;
    // The third word names the screen. A number not listed keeps the context as it was.
    switch (w[2]) {
    case 1:
        mContext = kContextPreparation;
        break;
    case 5:
    case 6:
    case 7:
    case 9:
        mContext = kContextFrontEnd;
        break;
    case 2:
    case 3:
    case 4:
    case 8:
        mContext = kContextMenus;
        break;
    default:
        break;
    }
    // The context above is updated even when music is playing or the object is inactive, because
    // the volume option and mixer output follow it.
    if ((mFlags & kActive) != 0 && !IsPlaying()) NewTrack(true, false, true);
}

void SFXObj_Music::OnRaceDone(const Hermes::Message&) {
    if (!IsAudioEnabled()) return;
    mContext = kContextRaceOver;
    if (mMode != kModeJukebox) return;
    // The pick is only queued, so the race's track plays out before Process starts the next one.
    const int32_t t = ChooseTrack(*this, 0);
    if (t == -1) return;
    // Comes after the pick, so this rebuild affects later choices and not the track just queued.
    BuildJukeboxTrackMask(false, 1);
    mPendingEvent = t;
}

AudioMemBase* CreateMusicObject(int createArgument) {
    return new ("SFXObj_Music", createArgument != 0) SFXObj_Music();
}
