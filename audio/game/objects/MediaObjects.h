#pragma once
// The sound objects that connect sources outside the cars to the mix: the
// speech object (the game speech module's place in the mix and its
// position), the cinematic stream object (the streamed soundtrack of an
// in-game cinematic, on a voice of its own) and the movie state's
// placeholder object.
#include "attrib/Instance.h"
#include "audio/game/SndBase.h"

#include <cstdint>

namespace xj::audio::core {
class PlugIn;
class StreamPool;
class Voice;
} // namespace xj::audio::core
class SFXCTL_3DObjPos;

constexpr QZXSoundObjectId kNISStreamObjectId = 0x40000040u;

// The speech object (main object 0).
class SFXObj_Speech : public CARSFX {
public:
    SFXObj_Speech();
    // Unregisters it from the speech module.
    ~SFXObj_Speech() override;
    const SoundClassRecord* GetClassRecord() const override { return ClassRecord(); }
    static const SoundClassRecord* ClassRecord();
    // A voice-actor position controller (class id 0x30 with its low bits
    // clear) becomes its position controller.
    void SetDependency(SndBase* controller) override;
    // The position controller follows the object's position; the object
    // becomes the speech module's sound object.
    void Init() override;

    SFXCTL_3DObjPos* mPosition = nullptr;
    float mSourcePosition[3] = {};
    // The "default" collection of the speech tuning class.
    Attrib::Instance mTuning;
    // How many emitter positions it speaks from: none are kept, so it stays 0.
    int mEmitterCount = 0;
};

// The movie state's placeholder (main object 2, not registered).
class SFXObj_Movies : public CARSFX {
public:
    const SoundClassRecord* GetClassRecord() const override { return ClassRecord(); }
    static const SoundClassRecord* ClassRecord();
};

// The NIS position tables: languages 1, 2, 3, 4, 14 and 15 have 60 entries,
// every other language 3. They come with the cinematics' data: the header
// bank holds the table's 32-byte stream headers (NIS i at i x 32) followed
// by one u32 per entry, the byte position of NIS i's audio in the
// language's stream file. An index past the table, or a bank too short for
// its table, names no stream.
int NISTableSize(int language);

// The cinematic audio stream object (main object 4; lookup id 0x40000040).
class SFXObj_NISStream : public SndBase {
public:
    static constexpr uint32_t kStreamPoolGuid = 0x004E6973u; // "Nis"
    static constexpr uint32_t kStreamBytes = 0x20000;
    static constexpr double kDeferral = 600000.0;

    // Makes the stream pool.
    SFXObj_NISStream();
    // Stops, then releases the voice and the stream pool.
    ~SFXObj_NISStream() override;
    const SoundClassRecord* GetClassRecord() const override { return ClassRecord(); }
    static const SoundClassRecord* ClassRecord();
    // Asks for the language's NIS header bank.
    void Start() override;
    // Takes the loaded header bank and makes the voice.
    void Init() override;
    void Stop() override;
    void Update(float dt) override;

    // The cinematic hooks. The scene context is the cinematic's attribute
    // collection (an Attrib::Collection).
    void PrepareNis(const void* sceneContext);
    void StartNis(const void* sceneContext, void* cameraTrack);
    void BeginNis();
    void EndNis();
    void PauseNis() { mPitch = 0.0f; }
    void ResumeNis() { mPitch = 1.0f; }
    bool IsNISStreamReady() const;

    void SetOwner(void* owner) { mOwner = owner; }

    void* mOwner = nullptr;
    void* mCameraTrack = nullptr;
    const uint8_t* mData = nullptr; // the header bank
    uint32_t mDataSize = 0;
    xj::audio::core::Voice* mVoice = nullptr;
    xj::audio::core::PlugIn* mPlayer = nullptr;
    xj::audio::core::PlugIn* mResampler = nullptr;
    xj::audio::core::PlugIn* mSend = nullptr;
    float mCurrentRequest = 0.0f;
    float mPreviousRequest = 0.0f;
    float mPitch = 1.0f;
    uint8_t mLoop = 0;
    uint8_t mReady = 1;
    uint8_t mKeepPlaying = 0;
    int32_t mPendingIndex = -1;
    int32_t mCurrentIndex = -1;
    int32_t mVolume = 0x7fff;
    xj::audio::core::StreamPool* mStreamPool = nullptr;

private:
    void ReadSceneAttributes(const void* sceneContext);
    void StartStream(int index, bool deferred);
    void StopPlayer();
    void DestroyVoice();
};

// The stream's ready word, cleared when a scene is prepared.
extern int NISStreamReadyWord;

AudioMemBase* CreateSpeechObject(int createArgument);
AudioMemBase* CreateNISStreamObject(int createArgument);
AudioMemBase* CreateMoviesObject(int createArgument);
