/*
 * Streams cinematic sound from a bank of stream headers, and provides a speech object that passes
 * its source position to a controller and registers with the speech services. The stream object
 * requests its bank in Start, and Init finds the loaded data and builds the voice. Scene
 * attributes leave a pending index, which Update turns into a play with a deferred start so that
 * it can buffer. BeginNis then pulls the start time forward and opens the mix output. Update also
 * sets pitch and gain, polls the requests and queues loop passes, until EndNis closes the outputs.
 */
#include "audio/game/objects/MediaObjects.h"

#include "attrib/Gen.h"
#include "audio/engine/core/StreamPool.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/Resample.h"
#include "audio/engine/plugins/Send.h"
#include "audio/engine/plugins/SndPlayer1.h"
#include "audio/game/GamePlugIns.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/UlmaManager.h"
#include "audio/game/XJAudioCoreWrapper.h"
#include "audio/game/controllers/PositionControllers.h"
#include "gameplay/AttribRead.h"

#include <cstring>

using namespace xj::audio::core;

int NISStreamReadyWord = 0;

namespace {

constexpr uint32_t kSpeechTuningClass = 0xBC683501u;
constexpr uint32_t kNISHeaderBytes = 32;

// The cinematic's audio attributes.
constexpr uint32_t kNISMusicOutput = 0xF9075181u;   // bool: mix output 1
constexpr uint32_t kNISAmbientOutput = 0x79C50AFBu; // bool: mix output 2
constexpr uint32_t kNISVolume = 0x6821ABFFu;        // int
constexpr uint32_t kNISKeepPlaying = 0x32AB83D6u;   // byte
constexpr uint32_t kNISIndex = 0xDF2CF480u;         // int
constexpr uint32_t kNISLoop = 0xAB5EA938u;          // bool

// Writes straight into the mix block's output array; a missing block or an index out of range is
// ignored.
void SetOutput(Zandrel::DMixIO* io, int index, uint16_t value) {
    if (io != nullptr && io->mOutputs != nullptr && index >= 0 && index < Zandrel::kMixOutputs)
        io->mOutputs->mOutputs[index] = value;
}

} // namespace

// ---- SFXObj_Speech --------------------------------------------------------------------

SFXObj_Speech::SFXObj_Speech()
    : mTuning(Attrib::FindCollection(kSpeechTuningClass, Attrib::kDefaultCollectionKey)) {}

SFXObj_Speech::~SFXObj_Speech() {
    AudioService<AudioSpeechServices>().SetSpeechSoundObject(1, nullptr, 0);
}

void SFXObj_Speech::SetDependency(SndBase* controller) {
    // Masking the low four bits accepts class ids 0x30 to 0x3F: 0x35 becomes 0x30 and passes. The
    // cast below relies on this test, and other controllers are ignored.
    if (controller != nullptr && (controller->GetClassRecord()->mClassId & ~0xFu) == 0x30u)
        mPosition = static_cast<SFXCTL_3DObjPos*>(controller);
}

void SFXObj_Speech::Init() {
    SndBase::Init();
    // SetDependency must have run before Init, or no controller receives the position.
    if (mPosition != nullptr) mPosition->SetSourcePosition(mSourcePosition);
    // Kind 0 with flag 0 sends the object to the speech services; the destructor withdraws it
    // there.
    QZXSound::RegisterMediaObject(this, 0, 0);
}

AudioMemBase* CreateSpeechObject(int createArgument) {
    return new ("SFXObj_Speech", createArgument != 0) SFXObj_Speech();
}

AudioMemBase* CreateMoviesObject(int createArgument) {
    return new ("SFXObj_Movies", createArgument != 0) SFXObj_Movies();
}

// ---- SFXObj_NISStream -----------------------------------------------------------------

int NISTableSize(int language) {
    switch (language) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 14:
    case 15:
        return 60;
    default:
        return 3;
    }
}

SFXObj_NISStream::SFXObj_NISStream() {
    System* system = GetAudioSystem();
    if (system == nullptr) return;
    AudioCoreLock lock(system);
    // Plays name this pool by its GUID; the pointer is kept for the release in the destructor.
    mStreamPool = StreamPool::Create(kStreamPoolGuid, 1, kStreamBytes, 4, system, nullptr);
}

SFXObj_NISStream::~SFXObj_NISStream() {
    // The voice has to go before the pool, because its player streams through it.
    Stop();
    if (mStreamPool != nullptr) {
        AudioCoreLock lock(GetAudioSystem());
        StreamPool::Release(mStreamPool);
        mStreamPool = nullptr;
    }
}

void SFXObj_NISStream::Start() {
    QZXSound* sound = QZXSound::Get();
    if (sound == nullptr) return;
    const char* name = sound->LanguageText(kLanguageNISBank);
    if (name[0] == '\0') return;
    const int length = sound->LanguageInt(kLanguageNISBankLength);
    // A length of 0 or less is passed as -1. Init applies the same rule.
    RequestAssets(name, length > 0 ? length : -1, 17, kBankTypeData, -1, 1);
}

void SFXObj_NISStream::Init() {
    SndBase::Init();
    QZXSound* sound = QZXSound::Get();
    QZXUlmaManager* loader = QZXUlmaManager::Get();
    System* system = GetAudioSystem();
    // An existing voice ends Init here, so a repeated call does not build a second one.
    if (sound == nullptr || loader == nullptr || system == nullptr || mVoice != nullptr) return;
    BankRequest bank;
    const int length = sound->LanguageInt(kLanguageNISBankLength);
    // Name and length must be those requested in Start, because the loaded data is looked up by
    // this request's key.
    bank.SetName(sound->LanguageText(kLanguageNISBank), length > 0 ? length : -1);
    const void* data = nullptr;
    uint32_t size = 0;
    // If the bank is not loaded the object stays without a voice, and Update and StartStream then
    // do nothing.
    if (bank.mName[0] == '\0' || !loader->FindLoadedData(bank.mKey, &data, &size)) return;
    // This points into the loader's data without a copy, so the bank must stay loaded while the
    // object uses it.
    mData = static_cast<const uint8_t*>(data);
    mDataSize = size;
    // The voice: stream player, rechannel, resampler, send.
    PlugInRegistry* registry = system->GetPlugInRegistry();
    const PlugInDescriptor* player = registry->FindById(GamePlugInIds::kSndPlayer1);
    const PlugInDescriptor* rechannel = registry->FindById(MakeFourCC('R', 'c', 'h', '0'));
    const PlugInDescriptor* resample = registry->FindById(MakeFourCC('R', 's', 'p', '0'));
    const PlugInDescriptor* send = registry->FindById(GamePlugInIds::kSend);
    if (player == nullptr || rechannel == nullptr || resample == nullptr || send == nullptr) return;
    // The rechannel entry takes this value by address, so it must stay in scope through the create
    // call.
    const float channels = 4.0f;
    // The order is both the signal path and the index into the instances, so the picks of 0, 2 and
    // 3 below depend on it.
    const VoiceEntry entries[4] = {
        {nullptr, player, 6}, {&channels, rechannel, 6}, {nullptr, resample, 6}, {nullptr, send, 6}};
    AudioCoreLock lock(system);
    PlugIn** instances = nullptr;
    mVoice = Voice::Create(0, 4, entries, &instances, system);
    if (mVoice == nullptr) return;
    mVoice->SetName("SFXObj_NISStream - SndPlayerVoice");
    mPlayer = instances[0];
    mResampler = instances[2];
    mSend = instances[3];
    XJAudioCoreWrapper* wrapper = sound->mWrapper;
    Send::ConnectByPointerParams connect{
        static_cast<SubMix*>(wrapper != nullptr ? wrapper->mMasterInstances[0] : nullptr)};
    mSend->HandleEvent(Send::EVENT_CONNECTBYPOINTER, &connect);
    // A handle of 0 stands for no request; BeginNis tests the previous one this way.
    mCurrentRequest = mPreviousRequest = 0.0f;
    mKeepPlaying = 0;
}

void SFXObj_NISStream::StopPlayer() {
    if (mPlayer == nullptr) return;
    AudioCoreLock lock(GetAudioSystem());
    mPlayer->HandleEvent(SndPlayer1::EVENT_STOP, nullptr);
}

void SFXObj_NISStream::DestroyVoice() {
    if (mVoice == nullptr) return;
    AudioCoreLock lock(GetAudioSystem());
    Voice::Destroy(mVoice);
    mVoice = nullptr;
    // The plug-ins belong to the voice. Their pointers are cleared with it because StopPlayer and
    // StartStream test mPlayer, not mVoice.
    mPlayer = mResampler = mSend = nullptr;
}

// Stops the player while the voice still exists, then destroys it; only another Init builds a new
// one.
void SFXObj_NISStream::Stop() {
    StopPlayer();
    mVolume = 0x7fff;
    mKeepPlaying = 0;
    DestroyVoice();
}

void SFXObj_NISStream::ReadSceneAttributes(const void* sceneContext) {
    const Attrib::Instance nis(static_cast<const Attrib::Collection*>(sceneContext));
    // An invalid collection leaves the settings of the earlier scene in place.
    if (!nis.IsValid()) return;
    SetOutput(mMixIO, 1, GameplayAttrib::Read<uint8_t>(&nis, kNISMusicOutput) != 0 ? 0x7fff : 0);
    SetOutput(mMixIO, 2, GameplayAttrib::Read<uint8_t>(&nis, kNISAmbientOutput) != 0 ? 0x7fff : 0);
    const bool hasVolume = nis.Get(kNISVolume).IsValid();
    // A scene without a volume plays at full level. A given one is then held within 0..0x7fff, so
    // 40000 becomes 32767.
    mVolume = hasVolume ? GameplayAttrib::Read<int32_t>(&nis, kNISVolume) : 0x7fff;
    mVolume = mVolume < 0 ? 0 : (mVolume > 0x7fff ? 0x7fff : mVolume);
    mKeepPlaying = GameplayAttrib::Read<uint8_t>(&nis, kNISKeepPlaying);
    // Storing an index other than -1 is the start signal; the play itself is made by the next
    // Update.
    mPendingIndex = GameplayAttrib::Read<int32_t>(&nis, kNISIndex);
    mLoop = GameplayAttrib::Read<uint8_t>(&nis, kNISLoop) != 0 ? 1 : 0;
}

void SFXObj_NISStream::PrepareNis(const void* sceneContext) {
    ReadSceneAttributes(sceneContext);
}

// Reads the attributes just as PrepareNis does, so the index becomes pending here too; the camera
// track is only stored.
void SFXObj_NISStream::StartNis(const void* sceneContext, void* cameraTrack) {
    mCameraTrack = cameraTrack;
    ReadSceneAttributes(sceneContext);
}

void SFXObj_NISStream::BeginNis() {
    if (mPlayer != nullptr) {
        AudioCoreLock lock(GetAudioSystem());
        // The request was made with a start time kDeferral seconds ahead; moving it to 0.0 ends
        // that wait.
        SndPlayer1::ModifyStartTimeParams now{0.0, mCurrentRequest};
        mPlayer->HandleEvent(SndPlayer1::EVENT_MODIFYSTARTTIME, &now);
        // A previous request exists only after Update has queued a loop pass, and it then needs
        // the same new start time.
        if (mPreviousRequest > 0.0f) {
            SndPlayer1::ModifyStartTimeParams previous{0.0, mPreviousRequest};
            mPlayer->HandleEvent(SndPlayer1::EVENT_MODIFYSTARTTIME, &previous);
        }
    }
    // Update multiplies its gain by output 0, so this opens the level.
    SetOutput(mMixIO, 0, 0x7fff);
}

void SFXObj_NISStream::EndNis() {
    // Cleared before the voice test, so a cinematic that ends early leaves nothing pending for a
    // later Update.
    mPendingIndex = -1;
    if (mVoice == nullptr) return;
    SetOutput(mMixIO, 0, 0);
    SetOutput(mMixIO, 2, 0);
    SetOutput(mMixIO, 1, 0);
    // A scene marked to keep playing leaves the player running and its volume unchanged.
    if (mKeepPlaying == 0) {
        StopPlayer();
        mKeepPlaying = 0;
        mVolume = 0x7fff;
    }
}

bool SFXObj_NISStream::IsNISStreamReady() const {
    // With audio off no stream will ever buffer, so the answer is yes and a waiting caller is not
    // held up.
    if (!IsAudioEnabled()) return true;
    // The pending test matters because mReady still describes the earlier stream until StartStream
    // clears it.
    return mPendingIndex == -1 && mReady != 0;
}

void SFXObj_NISStream::StartStream(int index, bool deferred) {
    QZXSound* sound = QZXSound::Get();
    System* system = GetAudioSystem();
    if (mPlayer == nullptr || sound == nullptr || system == nullptr || mData == nullptr) return;
    const int entries = NISTableSize(AudioService<AudioFrontEndServices>().CurrentLanguage());
    // Nothing outside the language's table, or outside the bank, is read.
    const uint64_t needed = uint64_t(entries) * (kNISHeaderBytes + 4);
    if (index < 0 || index >= entries || mDataSize < needed) return;
    uint32_t position = 0;
    // The offsets follow all the headers. With 3 entries, index 2 has its header at byte 64 and
    // its offset at 96 + 8 = 104.
    std::memcpy(&position, mData + uint32_t(entries) * kNISHeaderBytes + uint32_t(index) * 4, 4);
    AudioCoreLock lock(system);
    SndPlayer1::PlayParams play{};
    // A deferred play starts kDeferral seconds ahead, which leaves time to buffer before BeginNis;
    // a loop pass uses the current time.
    play.startTime = system->GetTime() + (deferred ? kDeferral : 0.0);
    play.streamFileOffset = double(position);
    play.pStreamFilePath = sound->LanguageText(kLanguageNISStream);
    play.pRamData = mData + uint32_t(index) * kNISHeaderBytes;
    play.streamPoolGuid = kStreamPoolGuid;
    mPlayer->HandleEvent(SndPlayer1::EVENT_PLAY, &play);
    // The player fills in the handle while handling the play event, so it can be read only
    // afterwards.
    mCurrentRequest = play.requestHandle;
    mCurrentIndex = index;
    // Update sets this again once the new request is fully buffered.
    mReady = 0;
}

void SFXObj_NISStream::Update(float) {
    if (mVoice == nullptr) return;
    // 1. A pending cinematic pre-buffers without playing.
    if (mPendingIndex != -1) {
        StartStream(mPendingIndex, true);
        // A new cinematic has no pass before it, and BeginNis must not retime a request of the
        // last one.
        mPreviousRequest = 0.0f;
        // Cleared even if StartStream refused the index, so each pending index gets one attempt.
        mPendingIndex = -1;
    }
    // 2. Its level.
    const int out0 =
        mMixIO != nullptr && mMixIO->mOutputs != nullptr ? mMixIO->mOutputs->mOutputs[0] & 0x7fff : 0;
    // Output 16384 with volume 32767 gives a gain of 0.5; both at 32767 give just under 1.
    const float gain = float(out0) * float(mVolume) / 32768.0f / 32767.0f;
    // 3.
    SndPlayer1::IsRequestDoneParams previous{mPreviousRequest, 0.0f};
    // Filled in after step 1, so the query uses the handle of a stream started in this same call.
    SndPlayer1::GetRequestBufferedParams current{mCurrentRequest, 0.0f, 0.0f};
    {
        // One lock covers the settings and both queries; it is released before StartStream, which
        // takes the lock itself.
        AudioCoreLock lock(GetAudioSystem());
        mResampler->SetParameter(Resample::ATTRIBUTE_SETPITCH, mPitch);
        mSend->SetParameter(Send::ATTRIBUTE_SETGAIN, gain);
        mPlayer->HandleEvent(SndPlayer1::EVENT_ISREQUESTDONE, &previous);
        mPlayer->HandleEvent(SndPlayer1::EVENT_GETREQUESTBUFFERED, &current);
    }
    // 4. A looping stream keeps a second request queued behind the playing
    // one, so the loop restarts without a gap.
    if (current.isFullyBuffered != 0.0f) mReady = 1;
    if (mLoop != 0 && previous.isRequestDone != 0.0f && mCurrentIndex >= 0) {
        // The handle must move over before StartStream overwrites it. With A playing and B queued,
        // the end of A makes B the previous request and the new play C the current one.
        mPreviousRequest = mCurrentRequest;
        StartStream(mCurrentIndex, false);
    }
}

AudioMemBase* CreateNISStreamObject(int createArgument) {
    return new ("SFXObj_NISStream", createArgument != 0) SFXObj_NISStream();
}
