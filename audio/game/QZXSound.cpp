/*
 * Builds, runs and tears down the game's sound system around one QZXSound object, held in gSound.
 * StartAudio makes the memory pools and the object; the front-end and track loads then queue sound
 * banks with the bank loader and report through a completion callback. A track load only prepares:
 * StartRace starts the state managers, loads the mix map and attaches the players' cars, and can
 * run again for a restart on the same track. Update drives the loader, listeners, managers and
 * mixer in a fixed order each frame. The free functions at the end guard the object's methods, so
 * that without the object or with audio disabled they do nothing, apart from load callbacks, which
 * still run.
 */
#include "audio/game/QZXSound.h"
#include "audio/game/effects/CollisionSound.h"
#include "audio/game/splicer/SpliceManager.h"
#include "audio/game/world/EnvironmentSounds.h"

#include "attrib/Gen.h"
#include "attrib/Instance.h"
#include "audio/codecs/legacy/TamselConfig.h"
#include "audio/engine/core/Dac.h"
#include "audio/engine/core/System.h"
#include "audio/engine/modules/Ulma.h"
#include "audio/engine/modules/Vrisk.h"
#include "audio/game/AudioArchive.h"
#include "audio/game/AudioListeners.h"
#include "audio/game/NISRevManager.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/SFXObj_Music.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundHandles.h"
#include "audio/game/SoundServices.h"
#include "audio/game/StateManagers.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/car/CarAudio.h"
#include "audio/game/car/SoundRacer.h"
#include "audio/game/objects/FrontEndSound.h"
#include "audio/game/objects/MediaObjects.h"
#include "core/Console.h"
#include "core/MemoryPool.h"
#include "core/Random.h"
#include "files/BigHandler.h"
#include "files/CoreTimers.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/Activity.h"
#include "game/sim/Player.h"
#include "gameplay/GRaceStatus.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

// Nonzero means on. A failed start-up clears all four through DisableAudio, and the reset at the
// end of the file sets them back to 1.
int AudioEnabledSwitch = 1;
int MusicEnabledSwitch = 1;
int SpeechEnabledSwitch = 1;
int NISStreamEnabledSwitch = 1;
AudioFrameState TheAudioFrame;

namespace {

QZXSound* gSound = nullptr;
// Name of the mix map the mixer last refused, cut to 63 characters; emptied again when a map is
// accepted.
char gRefusedMixMap[64] = {};
void (*gProblemReport)(const char* message) = nullptr;
// Borrowed pointer: either a caller's string or gAllocLabelBuffer, which the next LabelAllocFor
// overwrites.
const char* gAllocLabel = nullptr;
char gAllocLabelBuffer[32] = {};

// Gives every manager class a maker of the same signature, so the table below can hold them as
// plain function pointers.
template <class Manager> CSTATEMGR_Base* MakeManager(const char* label) {
    return new (label) Manager();
}

// The managers in their creation order, with their slots and labels.
struct ManagerSlot {
    int slot;
    const char* label;
    CSTATEMGR_Base* (*make)(const char* label);
};
// The table order is the creation order, while the slot decides where a manager is stored and
// found. A slot without an entry stays null, so loops over the managers test for null.
constexpr ManagerSlot kManagerSlots[] = {
    {kMgrMain, "SND: CSTATEMGR_MAIN", MakeManager<CSTATEMGR_Main>},
    {kMgrMusic, "SND: CSTATEMGR_Music", MakeManager<CSTATEMGR_Music>},
    {kMgrPlayerCar, "SND: CSTATEMGR_PlyrCar", MakeManager<CSTATEMGR_PlayerCar>},
    {kMgrAICar, "SND: CSTATEMGR_AICar", MakeManager<CSTATEMGR_AICar>},
    {kMgrEnviro, "SND: CSTATEMGR_ENVIRO", MakeManager<CSTATEMGR_Enviro>},
    {kMgrCollision, "SND: CSTATEMGR_Collision", MakeManager<CSTATEMGR_Collision>},
    {kMgrDriveBy, "SND: CSTATEMGR_DriveBy", MakeManager<CSTATEMGR_DriveBy>},
};

bool NISHooksEnabled() {
    return gSound != nullptr && IsAudioEnabled() && NISStreamEnabledSwitch != 0;
}

// The demo-splash notice: the flag in the first payload word (32 bytes).
struct DemoSplashMessage : Hermes::Message {
    DemoSplashMessage(uint32_t flag) : Hermes::Message(Hermes::Kinds::kMControlWayreave, 32), mFlag(flag) {}
    uint32_t mFlag;
    uint32_t mReserved[3] = {};
};
static_assert(sizeof(DemoSplashMessage) == 32);

} // namespace

// An id names only a position in a manager's states, so the class record is checked before the
// downcast; an object of another class there gives null.
SFXObj_NISStream* NISStreamObject() {
    SndBase* node = QZXSound::FindObjectById(kNISStreamObjectId);
    if (node == nullptr || !node->GetClassRecord()->DerivesFrom(SFXObj_NISStream::ClassRecord()))
        return nullptr;
    return static_cast<SFXObj_NISStream*>(node);
}

// Same lookup and class check as for the cinematic stream. Callers must expect null, since the
// object can be found only through a live manager and state.
SFXObj_Music* MusicObject() {
    SndBase* node = QZXSound::FindObjectById(kMusicObjectId);
    if (node == nullptr || !node->GetClassRecord()->DerivesFrom(SFXObj_Music::ClassRecord())) return nullptr;
    return static_cast<SFXObj_Music*>(node);
}

bool IsAudioEnabled() {
    return AudioEnabledSwitch != 0;
}

void ClearAudioSubSwitches() {
    MusicEnabledSwitch = 0;
    SpeechEnabledSwitch = 0;
    NISStreamEnabledSwitch = 0;
}

// From here on the entry points that test IsAudioEnabled do nothing, though the sound object
// itself may still exist.
void DisableAudio() {
    AudioEnabledSwitch = 0;
    ClearAudioSubSwitches();
}

int AudioQuality() {
    return gSound != nullptr && gSound->mWrapper != nullptr ? gSound->mWrapper->mAudioDetail : 0;
}

// ---- QZXSound ---------------------------------------------------------------------

QZXSound::QZXSound() = default;

// Tears down in dependency order. gSound still points here while the members go, so lookups made
// on the way reach this object and find null in the slots already emptied.
QZXSound::~QZXSound() {
    delete mRootCollection;
    delete mLanguageCollection;
    mRootCollection = mLanguageCollection = nullptr;
    delete mFrontEnd;
    delete mCommon;
    mFrontEnd = nullptr;
    mCommon = nullptr;
    for (CSTATEMGR_Base*& m : mManagers) {
        delete m;
        m = nullptr;
    }
    delete mStreamManager;
    mStreamManager = nullptr;
    FreeMixMap();
    DestroySpliceManager(); // its voices go before the audio core
    delete mWrapper;
    mWrapper = nullptr;
    delete mRevManager;
    mRevManager = nullptr;
    mMixer.Shutdown();
    // Another object may have become the live one; then its pointer is left alone.
    if (gSound == this) gSound = nullptr;
}

QZXSound* QZXSound::Get() {
    return gSound;
}

void QZXSound::CreateManagers() {
    // All slots are cleared first because the table need not fill every one.
    for (CSTATEMGR_Base*& m : mManagers)
        m = nullptr;
    for (const ManagerSlot& s : kManagerSlots) {
        CSTATEMGR_Base* m = s.make(s.label);
        mManagers[s.slot] = m;
        // The manager learns its own slot number, the same number FindObjectById reads from bits
        // 16 to 23 of an object id.
        if (m != nullptr) m->SetIndex(uint32_t(s.slot));
    }
}

void QZXSound::ShutdownManagers() {
    for (CSTATEMGR_Base* m : mManagers)
        if (m != nullptr) m->Shutdown();
}

void QZXSound::Init() {
    if (!IsAudioEnabled()) return;
    mWrapper = new ("XJAudioCoreWrapper") XJAudioCoreWrapper();
    VriskSlotPool = nullptr;
    VriskSlotSize = 512;
    // A wrapper that fails to start turns audio off for the whole run. The object and the wrapper
    // stay allocated until the destructor, and none of the later parts are made.
    if (mWrapper == nullptr || !mWrapper->Init()) {
        DisableAudio();
        return;
    }
    if (QZXUlmaManager* loader = QZXUlmaManager::Get()) loader->SetBudgetReset(-2);
    CreateSpliceManager(20, 0);
    mRevManager = new ("NISRevMan") NIS_RevManager();
    CreateManagers();
    mMixer.Init(0, 8, &TheAudioResourceAllocator);
}

// Advances the sound system by one frame. A negative dt is refused, while zero runs a full pass.
void QZXSound::Update(float dt) {
    QZXSound* s = gSound;
    if (s == nullptr || !IsAudioEnabled() || dt < 0.0f) return;
    AudioFrameState& f = TheAudioFrame;
    // Skipped frames return before the loader is serviced, so bank loading stands still as well.
    // With skipFrames at 2 and skipOnce set, three updates in a row are dropped, since the two are
    // counted one after the other.
    if (f.skipFrames != 0) {
        --f.skipFrames;
        return;
    }
    if (f.skipOnce != 0) {
        f.skipOnce = 0;
        return;
    }
    // While reason 5 is active, speech requests get this additional service besides the regular
    // speech update further down.
    if (IsSoundPauseReasonActive(5)) AudioService<AudioSpeechServices>().ServiceRequests();
    if (QZXUlmaManager* loader = QZXUlmaManager::Get()) loader->Service();
    UpdateAudioListeners();
    if (s->mWrapper != nullptr) s->mWrapper->Update();
    if (s->mRevManager != nullptr) s->mRevManager->MapActors(dt);
    AudioService<AudioSpeechServices>().Update(dt);
    if (s->mFrontEnd != nullptr) s->mFrontEnd->Update(0);
    // Published before the managers run, so they read this frame's time. The running time grows by
    // dt even while audio time is frozen; only the time handed to the managers drops to zero.
    AudioFrameTime = dt;
    AudioRunningTime += dt;
    const float managerTime = IsAudioTimeFrozen() ? 0.0f : dt;
    for (CSTATEMGR_Base* m : s->mManagers)
        if (m != nullptr) m->Update(managerTime);
    // The mixer runs between the managers' two passes: after Update and before PostUpdate, which
    // therefore follows this frame's mix.
    GameDMixImp& mixer = s->mMixer;
    mixer.SetMode(AudioListeners[0].viewKind);
    mixer.Update(dt);
    // With focus lost the mixer is run on by more than a second within one frame: four updates add
    // up to 3 x dt + 1.0, so at dt = 0.02 it receives 1.06.
    if (IsSoundPauseReasonActive(16)) {
        mixer.Update(dt);
        mixer.Update(1.0f);
        mixer.Update(dt);
    }
    for (CSTATEMGR_Base* m : s->mManagers)
        if (m != nullptr) m->PostUpdate();
    if (s->mCommon != nullptr) s->mCommon->Update(0);
    AudioSoundAIServices& ai = AudioService<AudioSoundAIServices>();
    if (ai.HasMusicFlow()) ai.UpdateMusicFlow();
    // Brought level only at the end of a full update, so after a mode change the two modes differ
    // for the whole first update that is not skipped.
    s->mPreviousAudioMode = s->mAudioMode;
    // Cars are marked ready only once no bank load is outstanding.
    if (!IsSoundBankLoadPending()) MarkCarSoundsReady();
}

// Sets the system up for the menus. Banks are still loading when this returns; the callback comes
// through the loader once its work is done, or directly if there is no loader.
void QZXSound::LoadFrontEnd(AudioLoadCallback callback, void* user) {
    // Reason 17 keeps the pause state across the load. Otherwise the words are wiped without
    // resuming anything, and the stream manager is replaced below.
    if (!IsSoundPauseReasonActive(17)) ClearSoundPauseReasons();
    RunCoreTimers();
    // The next two updates only count this down.
    TheAudioFrame.skipFrames = 2;
    mPreviousAudioMode = mAudioMode;
    mAudioMode = kAudioModeFrontEnd;
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    if (loader != nullptr) loader->Reset();
    delete mStreamManager;
    mStreamManager = new ("QZXS_StreamManager") QZXS_StreamManager();

    // The root collection is made once and kept over later loads; ReloadAttributes is what
    // replaces it.
    if (mRootCollection == nullptr)
        mRootCollection = new Attrib::Instance(kAudioClassKey, kAudioCollectionKey);
    if (mLanguageCollection == nullptr) {
        const auto* ref = static_cast<const Attrib::RefSpec*>(
            mRootCollection->GetAttributePointer(kLanguageCollectionsKey, 0));
        // A missing reference gives an empty instance instead of null; the language getters then
        // fail their validity check and return defaults.
        mLanguageCollection = ref != nullptr ? new Attrib::Instance(*ref) : new Attrib::Instance();
    }
    delete mCommon;
    delete mFrontEnd;
    mCommon = new QZXCommon();
    mFrontEnd = new QZXFrontEnd();
    // Replaces the first language entry, held while the two objects above were constructed, with
    // the one for the player's language.
    SelectLanguageCollection();
    // The speech layer is given 2 for the front end; LoadTrack passes 1, or 3 in split screen.
    AudioService<AudioSpeechServices>().Init(2);
    TheAudioFrame.random = RandomInt(0xFFFFFFFFu);
    // Only the low 16 bits carry the volume, in tenths: a word of 0x0001004B gives 0x4B = 75, so a
    // level of 7.5.
    TheAudioFrame.masterLevel =
        float(AudioService<AudioFrontEndServices>().MasterVolumeWord() & 0xFFFF) * 0.1f;
    if (loader != nullptr) loader->CreateSlots();
    // The front end needs just these two managers; StartStateManagers starts all of them for a
    // race.
    if (mManagers[kMgrMain] != nullptr) mManagers[kMgrMain]->Start(mAudioMode);
    if (mManagers[kMgrMusic] != nullptr) mManagers[kMgrMusic]->Start(mAudioMode);

    if (mCommon != nullptr) mCommon->Start();
    if (mFrontEnd != nullptr) mFrontEnd->Start();
    UseMixMap(kOnePlayerMixMap);
    AttachCars();
    // Registered last, after the start calls above have had the chance to request their banks.
    if (loader != nullptr)
        loader->SetCompletion(callback, user);
    else if (callback != nullptr)
        callback(user);
    RunCoreTimers();
}

// Undoes LoadFrontEnd. The loader must be idle first, so that no bank is still arriving while its
// users are taken down.
void QZXSound::UnloadFrontEnd() {
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    if (loader != nullptr) loader->WaitUntilIdle();
    AudioService<AudioSpeechServices>().Unload();
    ShutdownManagers();
    delete mStreamManager;
    mStreamManager = nullptr;
    // The mixer lets go of its map before the block it was loaded from is freed.
    mMixer.UnloadMap();
    FreeMixMap();
    delete mFrontEnd;
    delete mCommon;
    mFrontEnd = nullptr;
    mCommon = nullptr;
    // Banks go last, after the managers are shut down and the front-end and common objects are
    // deleted.
    if (loader != nullptr) loader->ReleaseAll();
    RunCoreTimers();
}

namespace {

// The caller's completion for the track load in progress. There is room for one; a second
// LoadTrack replaces it.
AudioLoadCallback gTrackLoaded = nullptr;
void* gTrackLoadedUser = nullptr;

void TrackBanksLoaded(void*) {
    CheckLoadedSpliceBanks();
    // Copied and cleared before the call, so a callback that starts another track load does not
    // have its new entry wiped afterwards.
    const AudioLoadCallback callback = gTrackLoaded;
    void* user = gTrackLoadedUser;
    gTrackLoaded = nullptr;
    gTrackLoadedUser = nullptr;
    if (callback != nullptr) callback(user);
}

} // namespace

// Prepares a track: fresh stream manager, language, speech and the queue of in-game banks. State
// managers and mix map are left to StartRace, which depends on the flags set here.
void QZXSound::LoadTrack(AudioLoadCallback callback, void* user) {
    delete mStreamManager;
    mStreamManager = new ("QZXS_StreamManager") QZXS_StreamManager();
    // Tells StartRace that this is the first start on the track, so it skips the teardown meant
    // for restarts.
    mRaceAudioStarted = false;
    // Stays 0 if the option cannot be read, and any nonzero value is stored as 1, which the tests
    // against 1 rely on.
    int splitScreen = 0;
    AudioService<AudioFrontEndServices>().GetInt(kSplitScreenOption, &splitScreen);
    mSplitScreen = splitScreen != 0 ? 1 : 0;
    mPreviousAudioMode = mAudioMode;
    mAudioMode = kAudioModeRace;
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    if (loader != nullptr) loader->Reset();
    ClearAIEngineList();
    SelectLanguageCollection();
    AudioService<AudioSpeechServices>().Init(mSplitScreen == 1 ? 3 : 1);
    // Without a root collection no banks are queued, but the completion below is still registered.
    if (mRootCollection != nullptr) QueueInGameBanks(*mRootCollection);
    if (loader != nullptr) {
        // Once the track's banks are in, damaged splice banks are named.
        gTrackLoaded = callback;
        gTrackLoadedUser = user;
        loader->SetCompletion(&TrackBanksLoaded, nullptr);
    } else if (callback != nullptr) {
        // With no loader the callback runs before LoadTrack returns, and without the splice bank
        // check.
        callback(user);
    }
}

namespace {

// The race watcher the sound system asked for when the race's audio
// started (made by the speech layer above, found by its factory name).
Sim::IActivity* gRaceSoundAI = nullptr;

// Clearing the pointer makes a repeated call harmless and lets the next StartRace create a new
// watcher.
void ReleaseRaceSoundAI() {
    if (gRaceSoundAI != nullptr) gRaceSoundAI->Release();
    gRaceSoundAI = nullptr;
}

} // namespace

void QZXSound::UnloadTrack() {
    ReleaseRaceSoundAI();
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    if (loader != nullptr) loader->WaitUntilIdle();
    // Zero means no subscription, so it is reset to keep a second unload from unsubscribing again.
    if (mSubscription != 0) {
        Hermes::Unsubscribe(mSubscription);
        mSubscription = 0;
    }
    AudioService<AudioSpeechServices>().Unload();
    RunCoreTimers();
    if (mManagers[kMgrMain] != nullptr) mManagers[kMgrMain]->Shutdown();
    mMixer.UnloadMap();
    FreeMixMap();
    delete mCommon;
    mCommon = nullptr;
    if (loader != nullptr) loader->ReleaseAll();
    delete mStreamManager;
    mStreamManager = nullptr;
    RunCoreTimers();
}

// Starts the sound of a race. On a restart the earlier race's sound is taken down first; then
// slots are counted and created, the managers started, the mix map loaded and the cars attached.
void QZXSound::StartRace() {
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    if (mRaceAudioStarted) {
        delete mCommon;
        mCommon = nullptr;
        if (mStreamManager != nullptr) {
            // Old streams must stop before the managers that started them shut down and the race
            // is set up again.
            mStreamManager->ResetStreamPlayer(0);
            mStreamManager->ResetStreamPlayer(2);
            mStreamManager->ResetStreamPlayer(3);
        }
        ShutdownManagers();
        mMixer.UnloadMap();
        FreeMixMap();
        // Slots and their counts are both dropped, so the count below starts from nothing and not
        // on top of the last race's numbers.
        if (loader != nullptr) {
            loader->FreeSlots();
            loader->ZeroSlotCounts();
        }
    }
    const unsigned players = Sim::CountPlayers();
    if (loader != nullptr) {
        // The count depends on the number of players and decides what CreateSlots makes, so it has
        // to come first.
        loader->CountSlotsForRace(players);
        loader->CreateSlots();
    }
    mRaceAudioStarted = true;
    // Guards against re-entry: a StartRace made from inside this block skips it instead of
    // starting the managers twice.
    if (!mRaceAudioStarting) {
        mRaceAudioStarting = true;
        const GRaceStatus* race = GRaceStatus::Get();
        const char* map = players > 1 ? kTwoPlayerMixMap : kOnePlayerMixMap;
        mPreviousAudioMode = mAudioMode;
        // Three outcomes: an active race of mode 3 is a drag race, another active race is a normal
        // one, and no active race or no parameters gives the no-race mode. A drag race takes the
        // one-player map even with two players.
        if (race != nullptr && race->IsRaceActive() && race->GetRaceParameters() != nullptr) {
            if (race->GetCurrentRaceMode() == 3) {
                mAudioMode = kAudioModeDragRace;
                map = kOnePlayerMixMap;
            } else {
                mAudioMode = kAudioModeRace;
            }
        } else {
            mAudioMode = kAudioModeNoRace;
        }
        // The mode must be settled by now, because each manager is started with it. Cars are
        // attached after that, since attaching needs a free state from the player-car manager.
        StartStateManagers();
        UseMixMap(map);
        AttachCars();
        mRaceAudioStarting = false;
    }
    // Depends on the split-screen option read by LoadTrack, not on the player count, and is
    // written both ways so a kept flag cannot linger.
    if (SFXObj_Music* music = MusicObject()) {
        if (mSplitScreen == 1)
            music->mFlags |= kMusicSplitScreenFlag;
        else
            music->mFlags &= ~kMusicSplitScreenFlag;
    }
    // The first update after a race start is dropped.
    TheAudioFrame.skipOnce = 1;
    // Kept over restarts and created only when missing; if creation gives null, the next start
    // tries again.
    if (gRaceSoundAI == nullptr) gRaceSoundAI = Sim::Activity::Create(UCrc32("SoundAI"), Sim::Param());
}

// Makes a new common object and starts every manager with the current audio mode, reseeding the
// sound random state in between.
void QZXSound::StartStateManagers() {
    delete mCommon;
    mCommon = new QZXCommon();
    if (mCommon != nullptr) mCommon->Start();
    TheAudioFrame.random = RandomInt(0xFFFFFFFFu);
    for (CSTATEMGR_Base* m : mManagers)
        if (m != nullptr) m->Start(mAudioMode);
}

void QZXSound::SelectLanguageCollection() {
    delete mLanguageCollection;
    mLanguageCollection = nullptr;
    const int language = AudioService<AudioFrontEndServices>().CurrentLanguage();
    uint32_t element = 0;
    // Maps the language number to an index in the root's list: 1 to 4 stand for themselves, 14
    // becomes 5, 15 becomes 6, and any other value falls back to entry 0.
    switch (language) {
    case 1:
    case 2:
    case 3:
    case 4:
        element = uint32_t(language);
        break;
    case 14:
        element = 5;
        break;
    case 15:
        element = 6;
        break;
    default:
        break;
    }
    const auto* ref = mRootCollection != nullptr
                          ? static_cast<const Attrib::RefSpec*>(
                                mRootCollection->GetAttributePointer(kLanguageCollectionsKey, element))
                          : nullptr;
    mLanguageCollection = ref != nullptr ? new Attrib::Instance(*ref) : new Attrib::Instance();
}

// Reads a text pointer stored at a byte offset in the language layout. The whole field must fit:
// with 8-byte pointers, offset 8 needs 16 bytes. The text is not copied, and a missing collection,
// short layout or null pointer gives an empty string.
const char* QZXSound::LanguageText(uint32_t offset) const {
    const Attrib::Instance* language = mLanguageCollection;
    if (language == nullptr || !language->IsValid() ||
        !Attrib::Gen::Fits(language->GetCollection(), 0, offset + sizeof(const char*)))
        return "";
    const char* text = nullptr;
    // Copied bytewise, so the offset need not be aligned for a pointer.
    std::memcpy(&text, static_cast<const uint8_t*>(language->GetLayoutPointer()) + offset, sizeof text);
    return text != nullptr ? text : "";
}

int32_t QZXSound::LanguageInt(uint32_t offset) const {
    const Attrib::Instance* language = mLanguageCollection;
    if (language == nullptr || !language->IsValid() ||
        !Attrib::Gen::Fits(language->GetCollection(), 0, offset + sizeof(int32_t)))
        return 0;
    int32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(language->GetLayoutPointer()) + offset, sizeof value);
    return value;
}

// Rebuilds what was resolved from attributes. The root comes first because the language collection
// and the event modules are both looked up through it.
void QZXSound::ReloadAttributes() {
    delete mRootCollection;
    mRootCollection = new Attrib::Instance(kAudioClassKey, kAudioCollectionKey);
    SelectLanguageCollection();
    if (QZXUlmaManager* loader = QZXUlmaManager::Get()) loader->LoadEventModules(*mRootCollection);
    RegisterSoundClasses();
}

// Quiets the system at process end without deleting it; the managers and the wrapper stay until
// the destructor.
void QZXSound::Shutdown() {
    ReleaseRaceSoundAI();
    ShutdownManagers();
    if (QZXUlmaManager* loader = QZXUlmaManager::Get()) loader->WaitUntilIdle();
    mMixer.UnloadMap();
    FreeMixMap();
    if (mRevManager != nullptr) {
        mRevManager->FreeRevData();
        // FreeRevData sends nothing, so the end of scripted revving is announced here.
        EngineRevMessage message;
        message.Send(Hermes::Ports::kRevOff);
    }
    RunCoreTimers();
}

// Gives player cars a state, taking cars of type 0 in list order until there are as many as
// players. A car counts even if no state was free. With zero players the count never matches, so
// every type 0 car is tried.
void QZXSound::AttachCars() {
    CSTATEMGR_Base* manager = mManagers[kMgrPlayerCar];
    const unsigned players = Sim::CountPlayers();
    unsigned count = 0;
    for (QZX_CarState* car : QZX_CarState::List) {
        if (car->carType != 0) continue;
        ++count;
        if (manager != nullptr) {
            if (CSTATE_Base* state = manager->GetFreeState(car)) state->Attach(car);
        }
        if (count == players) break;
    }
}

// Decodes an object id: bits 16 to 23 are the manager slot, 11 to 15 the state, 4 to 10 the
// object; the low four bits are ignored. 0x40021850 is slot 2, state 3, object 5. Ids outside
// 0x40000000 to 0x5FFFFFFF give null.
SndBase* QZXSound::FindObjectById(QZXSoundObjectId id) {
    if (gSound == nullptr) return nullptr;
    const uint32_t slot = (id >> 16) & 0xFF;
    if (slot >= 8) return nullptr;
    CSTATEMGR_Base* manager = gSound->mManagers[slot];
    if (manager == nullptr) return nullptr;
    CSTATE_Base* state = manager->FindStateByIndex(int((id >> 11) & 31));
    if (state == nullptr) return nullptr;
    if (id < 0x40000000u || id > 0x5FFFFFFFu) return nullptr;
    return state->FindObject((id >> 4) & 127);
}

// The top three bits choose the kind: 0x4... or 0x5... is an object, 0x6... or 0x7... a controller
// with the same fields below. 0x60021850 is controller 5 of state 3 in slot 2.
SndBase* QZXSound::FindNodeByConnectionId(uint32_t id) {
    const uint32_t kind = id & 0xE0000000u;
    if (kind == 0x40000000u) return FindObjectById(id);
    if (kind != 0x60000000u || gSound == nullptr) return nullptr;
    const uint32_t slot = (id >> 16) & 0xFF;
    if (slot >= 8 || gSound->mManagers[slot] == nullptr) return nullptr;
    CSTATE_Base* state = gSound->mManagers[slot]->FindStateByIndex(int((id >> 11) & 31));
    return state != nullptr ? state->FindController((id >> 4) & 127) : nullptr;
}

int QZXSound::StateCount(int slot) {
    if (gSound == nullptr || slot < 0 || slot >= 8 || gSound->mManagers[slot] == nullptr) return 0;
    return gSound->mManagers[slot]->mStateCount;
}

CSTATE_Base* QZXSound::GetPlayerCarState(int index) const {
    CSTATEMGR_Base* manager = mManagers[kMgrPlayerCar];
    return manager != nullptr ? manager->FindStateByIndex(index) : nullptr;
}

// Draws from the sound system's own state word, which LoadFrontEnd and StartStateManagers seed.
int QZXSound::Random(int n) {
    return int(RandomIntWithState(unsigned(n), TheAudioFrame.random));
}

// The front end and the race have separate options; one that cannot be read counts as level 0.
float QZXSound::GetLevelOption() const {
    float level = 0.0f;
    const int id = mAudioMode == kAudioModeFrontEnd ? kFrontEndLevelOption : kInGameLevelOption;
    if (!AudioService<AudioFrontEndServices>().GetFloat(id, &level)) return 0.0f;
    return level;
}

// Hands the requested mode back in every case, stored or not. With audio disabled it also clears
// the music, speech and cinematic switches.
int QZXSound::SetOutputMode(int outputMode) {
    if (!IsAudioEnabled()) {
        ClearAudioSubSwitches();
        return outputMode;
    }
    if (mWrapper != nullptr) mWrapper->mOutputMode = outputMode;
    return outputMode;
}

void QZXSound::SetProblemReport(void (*report)(const char* message)) {
    gProblemReport = report;
}

void QZXSound::ReportProblem(const char* file, const char* message) {
    // A named file must be claimed first, which keeps the same file from being reported
    // repeatedly; a null file skips the claim and is reported on each call.
    if (file != nullptr && !ClaimDataFileReport(file)) return;
    ConsolePrintf("QZXSound: %s\n", message);
    if (gProblemReport != nullptr) gProblemReport(message);
}

void QZXSound::SetAllocLabel(const char* label) {
    gAllocLabel = label;
}

const char* QZXSound::GetAllocLabel() {
    return gAllocLabel;
}

// Builds the label in one shared buffer of 32 bytes: a long class name is cut, and the next call
// changes the text behind an earlier label.
void QZXSound::LabelAllocFor(const SndBase* object) {
    if (object == nullptr) return;
    std::snprintf(gAllocLabelBuffer, sizeof(gAllocLabelBuffer), " %s, 0x%x ", object->GetClassName(),
                  unsigned(object->mObjectId));
    SetAllocLabel(gAllocLabelBuffer);
}

void QZXSound::PrepareNISStream(void* sceneContext, int, void* owner) {
    if (!NISHooksEnabled()) return;
    mNISContext = sceneContext;
    if (SFXObj_NISStream* stream = NISStreamObject()) {
        stream->SetOwner(owner);
        // Cleared before preparing, so a ready mark from an earlier scene is not taken for this
        // one.
        NISStreamReadyWord = 0;
        stream->PrepareNis(sceneContext);
    }
}

void QZXSound::StartNISStream(void* sceneContext, int) {
    if (!NISHooksEnabled()) return;
    mNISContext = sceneContext;
    // Reuses the owner that PrepareNISStream gave the stream.
    if (SFXObj_NISStream* stream = NISStreamObject()) stream->StartNis(sceneContext, stream->mOwner);
    AudioSpeechServices& speech = AudioService<AudioSpeechServices>();
    speech.ClearAllRequests();
    speech.Stop();
}

// Lifts the pause reasons 6, 7, 9 and 10, where those not set are left as they are, then ends the
// stream and asks the cinematic to continue if there is a music object.
void QZXSound::EndNIS() {
    if (!NISHooksEnabled()) return;
    for (int reason : {6, 7, 9, 10})
        SetSoundPauseReason(false, reason, "QZXSound::EndNIS");
    if (NISStreamEnabledSwitch == 0) return;
    if (SFXObj_NISStream* stream = NISStreamObject()) stream->EndNis();
    AudioCinematicServices& cinematic = AudioService<AudioCinematicServices>();
    if (MusicObject() != nullptr && cinematic.Exists()) cinematic.RequestContinue();
}

// Replaces the held block with the file's contents. The old block goes first, so after any failure
// no map is held.
bool QZXSound::LoadMixMap(const char* name) {
    FreeMixMap();
    const int size = bFileSize(name);
    if (size < 1) {
        ConsolePrintf("QZXSound: mix map \"%s\" cannot be read\n", name);
        // An empty file is passed to the problem report; a negative size reaches only the console.
        if (size == 0) {
            char message[160];
            std::snprintf(message, sizeof(message), "mix map %s is empty; the mixer stays idle", name);
            ReportProblem(name, message);
        }
        return false;
    }
    void* block = AudioAlloc(size_t(size), name);
    bFile* file = block != nullptr ? bOpen(name, kFileModeRead) : nullptr;
    // A short read counts as a failure, so a partly filled block is not kept.
    const bool read = file != nullptr && bReadBlocking(file, block, size) == size;
    bClose(file);
    if (!read) {
        ConsolePrintf("QZXSound: mix map \"%s\" cannot be read\n", name);
        AudioFree(block);
        return false;
    }
    mMixMap = block;
    mMixMapSize = size;
    return true;
}

// Loads the file and offers it to the mixer. If the mixer refuses it, the name is remembered and
// the block freed; a file that could not be read leaves the remembered name unchanged.
bool QZXSound::UseMixMap(const char* name) {
    if (!LoadMixMap(name)) return false;
    if (mMixer.LoadMap(mMixMap, uint32_t(mMixMapSize))) {
        gRefusedMixMap[0] = '\0';
        return true;
    }
    char message[128];
    std::snprintf(message, sizeof(message), "mix map %s is damaged; the mixer stays idle", name);
    ReportProblem(name, message);
    std::snprintf(gRefusedMixMap, sizeof(gRefusedMixMap), "%s", name);
    FreeMixMap();
    return false;
}

void QZXSound::FreeMixMap() {
    AudioFree(mMixMap);
    mMixMap = nullptr;
    mMixMapSize = 0;
}

// ---- Entry points -----------------------------------------------------------------------

void StartAudio() {
    if (gSound != nullptr) return;
    if (!CreateAudioPools(IsAudioEnabled())) {
        if (IsAudioEnabled()) {
            ConsolePrintf("StartAudio: the audio memory pool cannot be made; audio is disabled\n");
            DisableAudio();
        }
        // Second try in the disabled form, so that the object below can still be made with audio
        // off.
        if (!CreateAudioPools(false)) ConsolePrintf("StartAudio: no audio memory pool\n");
    }
    // Assigned before Init runs, so code reached from Init already finds the object. With audio
    // disabled Init returns at once.
    gSound = new ("AUD:QZXSound") QZXSound();
    if (gSound != nullptr) gSound->Init();
}

void LoadFrontEndAudio(AudioLoadCallback callback, void* user) {
    // The callback still runs without audio, so a caller waiting for the load is not left hanging.
    if (gSound == nullptr || !IsAudioEnabled()) {
        if (callback != nullptr) callback(user);
        return;
    }
    gSound->LoadFrontEnd(callback, user);
}

void UnloadFrontEndAudio() {
    if (gSound != nullptr && IsAudioEnabled()) gSound->UnloadFrontEnd();
}

void LoadTrackAudio(AudioLoadCallback callback, void* user) {
    if (gSound == nullptr || !IsAudioEnabled()) {
        if (callback != nullptr) callback(user);
        return;
    }
    gSound->LoadTrack(callback, user);
}

// The value is passed through unchanged, whether or not anything was unloaded.
uint8_t UnloadTrackAudio(uint8_t value) {
    if (gSound != nullptr && IsAudioEnabled()) gSound->UnloadTrack();
    return value;
}

void StartRaceAudio() {
    if (gSound != nullptr && IsAudioEnabled()) gSound->StartRace();
}

void ReloadAudioAttributes() {
    if (gSound != nullptr && IsAudioEnabled()) gSound->ReloadAttributes();
}

void ShutdownAudio() {
    if (gSound != nullptr && IsAudioEnabled()) gSound->Shutdown();
}

void StartNISStreamPlayback() {
    if (!NISHooksEnabled()) return;
    if (SFXObj_NISStream* stream = NISStreamObject()) stream->BeginNis();
}

bool IsNISStreamReady() {
    // Reports ready when cinematic streaming is off, so a scene does not wait for sound that will
    // not come.
    if (!NISHooksEnabled()) return true;
    SFXObj_NISStream* stream = NISStreamObject();
    // Without the stream object there is nothing to wait for.
    return stream == nullptr || stream->IsNISStreamReady();
}

// Sends the demo-splash notice for one exact package name. For another package the result is the
// nonzero comparison value, otherwise what Send returns.
int NotifyAudioScreenPackage(uint8_t flag, const char* packageName) {
    if (gSound == nullptr || !IsAudioEnabled()) return 0;
    const int different = std::strcmp(packageName != nullptr ? packageName : "", "DEMO_SPLASH.fng");
    if (different != 0) return different;
    DemoSplashMessage message(flag);
    return message.Send(Hermes::Ports::kDemoSplash);
}

QZX_CarState* FindCarStateByKey(uint32_t key) {
    return QZX_CarState::FindByWorldId(key);
}

const char* LastRefusedMixMap() {
    return gRefusedMixMap;
}

// Returns the module to its start-up state. Order matters: the sound object goes first, then the
// loader, the audio core, and the memory pools they allocate from.
void ResetAudioForTesting() {
    ReleaseRaceSoundAI();
    if (gSound != nullptr) {
        // Loads in flight must finish before the objects they serve are deleted.
        if (QZXUlmaManager* loader = QZXUlmaManager::Get()) loader->WaitUntilIdle();
        delete gSound;
    }
    gSound = nullptr;
    // Stream pools released on the way go on the audio thread's next frames;
    // the system waits for them (a while at most) before it goes.
    if (xj::audio::core::System* system = GetAudioSystem()) {
        const uint32_t start = system->mFrameCounter;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Waits for three audio frames and for no pending releases, giving up after two seconds or
        // when the output stops. The signed difference survives counter wrap: from 0xFFFFFFFF to 2
        // counts as 3.
        while ((int32_t(system->mFrameCounter - start) < 3 || system->mPendingPoolReleases > 0) &&
               xj::audio::core::Dac::IsRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    delete QZXUlmaManager::Get();
    ClearSoundClassLists();
    // The legacy library allocates from the audio core: it stops first.
    TamselResetConfigForTesting();
    xj::audio::core::System::DestroyInstance();
    if (xj::core::BigHandler* handler = AudioArchive::GetHandler()) {
        // Detached before deletion, so GetHandler cannot return a dead handler.
        AudioArchive::SetHandler(nullptr);
        delete handler;
    }
    DeleteVriskSlotPool();
    DestroyAudioPools();
    Vrisk::ResetForTesting();
    UlmaResetForTesting();
    ResetSoundHandles();
    // The switches and frame words return to their initial values; the problem report function
    // stays installed.
    AudioEnabledSwitch = MusicEnabledSwitch = SpeechEnabledSwitch = NISStreamEnabledSwitch = 1;
    TheAudioFrame = AudioFrameState{};
    TheAudioPause = AudioPauseWords{};
    AudioFrameTime = 0.0f;
    AudioRunningTime = 0.0f;
    NISStreamReadyWord = 0;
    gAllocLabel = nullptr;
    gRefusedMixMap[0] = '\0';
    ResetAudioListeners();
    ClearAIEngineList();
}
