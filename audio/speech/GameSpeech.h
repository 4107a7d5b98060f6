#pragma once
// The race commentary's module: it loads the speech data the language's
// audio attributes name (the event database, the phrase banks' headers in an
// archive, the sound-object module whose events the triggers fire, and the
// banks' sample tables in an archive), hands the database and the bank
// headers to the scheduler, and plays the sentences it builds phrase after
// phrase on one stream-player voice into the speech sub-mix. The phrase
// audio stays in the stream archive: bank i's stream is the entry named like
// its header entry with the ending "dat".
//
// Speech modes: 1 game speech; 3 speech off (nothing is made). The module is
// ready once all four files are loaded and its banks are bound; a file that
// is missing or empty keeps it silent.
#include "audio/game/AudioArchive.h"
#include "audio/game/AudioMemory.h"
#include "audio/speech/SpeechRequests.h"

#include <cstdint>
#include <vector>

class CARSFX;
namespace xj::audio::core {
class PlugIn;
class StreamPool;
class Voice;
} // namespace xj::audio::core

namespace Speech {

constexpr int kBankNameCapacity = 51;
constexpr uint32_t kSpeechStreamPoolBytes = 0x40000;

struct BankTableEntry {
    const uint8_t* header;
    uint32_t headerBytes;
    const uint8_t* sampleTable;
    uint32_t sampleTableBytes;
    char name[kBankNameCapacity + 1];
    int32_t handle; // -1 when the scheduler refused the bank
};

// The speech data files, in load order.
enum SpeechFile : int { kEventsFile, kHeaderFile, kModuleFile, kSampleTableFile, kSpeechFiles };

class Module : public AudioMemBase {};

class GameSpeech : public Module {
public:
    enum Flags : uint32_t {
        kAllLoaded = 0x1,
        kPaused = 0x2,
        kInterrupting = 0x4,
        kOnVoice = 0x8,
        kStartReported = 0x10,
        kFlag20 = 0x20,
        kModuleLoaded = 0x40,
        kEventsLoaded = 0x80,
        kHeadersLoaded = 0x100,
        kTablesLoaded = 0x200,
        kFlag400 = 0x400,
    };

    GameSpeech() = default;
    // Stops, destroys the voice and frees every block (the module
    // unregistered and the database's subscriptions taken back first).
    ~GameSpeech() override;

    // Reads the names and starts the four reads.
    void Init(uint32_t channel);
    void BindBanks();
    int GetBankCount() const { return mBankCount; }
    int FindKey(uint32_t) const { return -1; }
    const BankTableEntry* FindBank(int32_t handle) const;
    void Update();
    const char* GetStreamArchiveName() const { return mStreamArchiveName; }
    int ProcessSampleRequests();
    const void* GetSoundObjectModule() const { return mBlocks[kModuleFile]; }
    uint32_t GetChannel() const { return mChannel; }
    const void* GetEventDatabase() const { return mBlocks[kEventsFile]; }
    bool IsLoaded() const { return (mFlags & kAllLoaded) != 0; }
    void StopAll();
    // Lets go of the samples a stop left playing once the sound thread has
    // run the stop (and every play queued before it); with wait, waits for
    // that (bounded) first.
    void ReleaseStoppedSamples(bool wait);
    // Whether the player reports the request done (negative: the last one
    // queued); stamps the silence time when that one is done.
    bool HasReached(float handle);

    void StartSentence(ScheduledSpeechEvent* request);
    void StartNext();
    void SetSoundObject(CARSFX* object) { mSoundObject = object; }
    CARSFX* SoundObject() const { return mSoundObject; }
    ScheduledSpeechEvent* Current() const { return mCurrent; }
    void ForgetCurrentSpeaker(const VoiceActor* speaker);
    bool HasVoice() const { return mVoice != nullptr; }
    // A load's completion (file 0..3, the bytes read; negative: failed).
    void OnLoaded(int file, int result);

    BankTableEntry* mBanks = nullptr;
    void* mReleased = nullptr;
    int mBankCount = 0;
    uint32_t mFlags = 0;
    const char* mSecondName = "";
    const char* mStreamArchiveName = "";
    int32_t mSilenceTime = 0;
    CARSFX* mSoundObject = nullptr;
    uint8_t mByte13 = 0;
    std::vector<SpeechSampleData*> mVoiceSamples;
    // Samples of a stopped sentence: plays queued before the stop still read
    // them on the sound thread until the frame after mStopFrame.
    std::vector<SpeechSampleData*> mStoppedSamples;
    uint32_t mStopFrame = 0;
    ScheduledSpeechEvent* mCurrent = nullptr;
    int32_t mSentenceStart = 0;
    int32_t mVolume = 0x7fff;
    uint16_t mSpeakerId = 0;
    xj::audio::core::PlugIn* mPlayer = nullptr;
    xj::audio::core::PlugIn* mResampler = nullptr;
    xj::audio::core::PlugIn* mSend = nullptr;
    xj::audio::core::Voice* mVoice = nullptr;
    float mLastQueued = -1.0f;
    float mSentenceFirst = -1.0f;
    float mSentenceLast = -1.0f;
    AudioArchive mStreamArchive;
    uint32_t mChannel = 0;
    void* mBlocks[kSpeechFiles] = {};
    uint32_t mSizes[kSpeechFiles] = {};
    bool mRegistered = false;

private:
    bool MakeVoice();
    void BankSetUp();
    void DropPlayedSamples();
};

// The speech module table.
struct SpeechModuleTable {
    GameSpeech* modules[3] = {};
    int mode = 0;
    int bankTotal = 0;
    bool ready = false;
    bool touched = false;
    int32_t seed = 0;
    bool seeded = false;
    xj::audio::core::StreamPool* streamPool = nullptr;
    void* registry = nullptr;
};
SpeechModuleTable& SpeechModules();

GameSpeech* GetSpeechModule(int index);
void SpeechInit(int mode);
void SpeechShutdown();
void SetSpeechSoundObject(int index, CARSFX* object, int kind);
bool IsCurrentSpeechEvent(uint32_t eventId);
void PostNisStart(uint32_t target);
// The ticks of the game clock, as the speech system stamps its times.
int32_t SpeechNow();
// The speech mode (1 on, 3 off), and whether the system was shut down.
int SpeechMode();
bool SpeechIsShutDown();

// Shuts speech down and also frees the sample pool that stays between
// sessions, so the audio pool can go (tests).
void ResetSpeechForTesting();

// The scheduler's host clock: real frames x 1000 / 60 ms.
uint32_t SpeechClockMs();

} // namespace Speech

// The speech module behind the sound system's speech service; installed by
// the program entry.
void InstallSpeech();
