#pragma once
// The game audio manager: one object for the life of the process, created
// by StartAudio during game initialisation and updated once per frame with
// the frame time. It owns the audio-core wrapper, the stream manager and
// the seven sound state managers; the game flow calls its load and unload
// entry points at every front-end and track transition, and gameplay calls
// StartRaceAudio when a race's audio starts.
//
// Audio can be switched off as a whole: while the audio-enabled switch is 0
// every entry point returns at once (the load entry points call their
// completion callback at once instead).
#include "audio/game/AudioMemory.h"
#include "audio/game/SndBase.h"
#include "audio/game/mixer/DynamicMixer.h"

#include <cstdint>

namespace Attrib {
class Instance;
}

class CSTATE_Base;
class CSTATEMGR_Base;
class QZXFrontEnd;
class QZXCommon;
class SndBase;
class QZXS_StreamManager;
class QZX_CarState;
class XJAudioCoreWrapper;
class NIS_RevManager;

// The four audio switches, each 1 at start: audio, music, speech and the
// cinematic stream. Finding audio disabled clears the other three.
extern int AudioEnabledSwitch;
extern int MusicEnabledSwitch;
extern int SpeechEnabledSwitch;
extern int NISStreamEnabledSwitch;
bool IsAudioEnabled();
void ClearAudioSubSwitches();
// Clears the audio switch and the three others.
void DisableAudio();

// Audio modes.
enum AudioMode : int {
    kAudioModeFrontEnd = 1,
    kAudioModeDragRace = 2,
    kAudioModeRace = 5,   // any other race, and the track load
    kAudioModeNoRace = 7, // on a track without race parameters
};

constexpr const char* kOnePlayerMixMap = "SOUND\\MixMaps\\MAPOUTPUTCIRCUIT.mxb";
constexpr const char* kTwoPlayerMixMap = "SOUND\\MixMaps\\MAPOUTPUTTWOCIRC.mxb";

// Keys of the audio attribute collection and the language attribute.
constexpr uint32_t kAudioClassKey = 0xd3c18f03;
constexpr uint32_t kAudioCollectionKey = 0x8baa8566;
constexpr uint32_t kLanguageCollectionsKey = 0xc243117c;

// The language collection's layout: the texts (4-byte text pointers) that
// name the speech data and the cinematic streams, by byte offset.
constexpr uint32_t kLanguageSampleTables = 4;
constexpr uint32_t kLanguageNISStream = 12;
constexpr uint32_t kLanguageNISBank = 16;
constexpr uint32_t kLanguageNISBankLength = 20; // int
constexpr uint32_t kLanguageHeaderData = 68;
constexpr uint32_t kLanguageEvents = 76;
constexpr uint32_t kLanguageSecondName = 80;
constexpr uint32_t kLanguageStreamArchive = 84;
constexpr uint32_t kLanguageModule = 92;
constexpr uint32_t kLanguageLayoutSize = 96;

// Data ids read through the front end.
constexpr int kSplitScreenOption = 3035;
constexpr int kFrontEndLevelOption = 5012;
constexpr int kInGameLevelOption = 5014;

// Frame bookkeeping.
struct AudioFrameState {
    int skipFrames = 0;
    uint8_t skipOnce = 0;
    uint32_t random = 0;
    float masterLevel = 0.0f; // a tenth of the master-volume word
};
extern AudioFrameState TheAudioFrame;

using AudioLoadCallback = void (*)(void* user);

class SFXObj_Music;
class SFXObj_NISStream;

class QZXSound : public AudioMemBase {
public:
    QZXSound();
    // Releases both sound collections, deletes the effect players, the
    // audio-core wrapper, the state managers and the engine-rev manager.
    ~QZXSound() override;

    static QZXSound* Get();

    // Builds the audio runtime (nothing when audio is disabled).
    void Init();
    // One audio frame.
    static void Update(float dt);

    void LoadFrontEnd(AudioLoadCallback callback, void* user);
    void UnloadFrontEnd();
    void LoadTrack(AudioLoadCallback callback, void* user);
    void UnloadTrack();
    void StartRace();
    void ReloadAttributes();
    void Shutdown();
    void StartStateManagers();
    void SelectLanguageCollection();
    void AttachCars();

    static SndBase* FindObjectById(QZXSoundObjectId id);
    // The node (object or controller) a mixer connection id names: kind bits
    // 0x40000000 objects, 0x60000000 controllers; null when none.
    static SndBase* FindNodeByConnectionId(uint32_t id);
    // The number of states of the manager in a slot (0 without one).
    static int StateCount(int slot);
    CSTATE_Base* GetPlayerCarState(int index) const;
    int Random(int n);
    float GetLevelOption() const;
    int SetOutputMode(int outputMode);
    static void SetAllocLabel(const char* label);
    static const char* GetAllocLabel();
    static void LabelAllocFor(const SndBase* object);
    // Where problems the run goes on with are reported (none: silent). A
    // problem of a data file is reported once per file and run (the file as
    // the game names it; null for none).
    static void SetProblemReport(void (*report)(const char* message));
    static void ReportProblem(const char* file, const char* message);

    // A UI sound by index (see audio/game/objects/FrontEndSound.h).
    static void PlayUISound(int index);
    // With flag 0: kind 0 makes the object the speech module's sound object,
    // kinds 4 to 7 the effect object of both UI sound players.
    static void RegisterMediaObject(SndBase* object, int flag, int kind);
    // A text of the language collection's layout ("" when absent) and an
    // int (0 when absent).
    const char* LanguageText(uint32_t offset) const;
    int32_t LanguageInt(uint32_t offset) const;

    // The scene context is the cinematic's attribute collection.
    void PrepareNISStream(void* sceneContext, int value, void* owner);
    void StartNISStream(void* sceneContext, int value);
    void EndNIS();

    // Reads a mix map whole into audio memory (the main pool when the audio
    // pool cannot hold it) and keeps it; false when it cannot be read.
    bool LoadMixMap(const char* name);
    void FreeMixMap();
    // Loads the map and has the mixer build it; a map the mixer refuses is
    // reported by name and freed, and the mixer stays idle.
    bool UseMixMap(const char* name);

    QZXFrontEnd* mFrontEnd = nullptr;
    QZXCommon* mCommon = nullptr;
    int mSplitScreen = 0;
    int mAudioMode = 0;
    int mPreviousAudioMode = 0;
    XJAudioCoreWrapper* mWrapper = nullptr;
    NIS_RevManager* mRevManager = nullptr; // the cinematic engine-rev manager
    QZXS_StreamManager* mStreamManager = nullptr;
    Attrib::Instance* mRootCollection = nullptr;
    Attrib::Instance* mLanguageCollection = nullptr;
    uint32_t mSubscription = 0;
    void* mNISContext = nullptr;
    CSTATEMGR_Base* mManagers[8] = {};
    GameDMixImp mMixer;
    void* mMixMap = nullptr;
    int mMixMapSize = 0;
    bool mRaceAudioStarted = false;
    bool mRaceAudioStarting = false;

private:
    void ShutdownManagers();
    void CreateManagers();
};

// ---- Entry points ----------------------------------------------------------

// Creates the audio pools and the sound system, then runs its Init.
void StartAudio();
void LoadFrontEndAudio(AudioLoadCallback callback, void* user);
void UnloadFrontEndAudio();
void LoadTrackAudio(AudioLoadCallback callback, void* user);
uint8_t UnloadTrackAudio(uint8_t value);
void StartRaceAudio();
void ReloadAudioAttributes();
void ShutdownAudio();

void StartNISStreamPlayback();
bool IsNISStreamReady();

// Called by every menu screen's constructor (flag 1) and destructor (flag
// 0). For "DEMO_SPLASH.fng" it sends the demo-splash message to the port
// "DemoSplash" and returns the send's result; for another name the name
// comparison's non-zero result; 0 without the sound system.
int NotifyAudioScreenPackage(uint8_t flag, const char* packageName);

// The car record whose world id is `key`, or null.
QZX_CarState* FindCarStateByKey(uint32_t key);
// A mix map the mixer refused: its name (empty when none was), for the
// program's report.
const char* LastRefusedMixMap();

// The audio quality word (the wrapper's audio-detail field; 0 without it).
int AudioQuality();

// The music and cinematic-stream objects of the object tree, or null when
// they are missing or of another class.
SFXObj_Music* MusicObject();
SFXObj_NISStream* NISStreamObject();

// Ends the sound system and everything it made, and puts every global of
// the game audio back to its start (tests).
void ResetAudioForTesting();
