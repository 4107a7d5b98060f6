/*
 * Brings the audio core up in a fixed order, then follows the output options while the game runs.
 * Init creates the core, registers the plug-ins and builds the master voice, whose second plug-in
 * is the output device, then starts the legacy library and takes the reverb inputs. Update polls
 * OutputSettingsChanged and, on a change, pauses sound, resets the streams and has
 * ApplyOutputSettings send the new mode and rate. The stored mode and detail are what the options
 * are compared with, so they must follow what was applied.
 */
#include "audio/game/XJAudioCoreWrapper.h"

#include "audio/codecs/legacy/TamselConfig.h"
#include "audio/codecs/legacy/TamselLayer3.h"
#include "audio/codecs/legacy/TamselService.h"
#include "audio/engine/core/Dac.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/modules/Vrisk.h"
#include "audio/game/AudioArchive.h"
#include "audio/game/GamePlugIns.h"
#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/SubMixMgr.h"
#include "audio/game/UlmaLibraryHooks.h"
#include "audio/game/UlmaManager.h"
#include "files/BigHandler.h"
#include "render/handoff/RenderOptions.h"

using namespace xj::audio::core;

namespace {

// The device takes its mode as a float. 5.1 is 3 here but 2 in the player's option, so
// ApplyOutputSettings translates between the two.
constexpr float kStereoMode = 1.0f;
constexpr float k51Mode = 3.0f;

float RateForDetail(int detail) {
    return detail != 0 ? 48000.0f : 22050.0f;
}

// The result stays 0 if the front end writes nothing, and ApplyOutputSettings treats every value
// but 2 as stereo.
int ReadOutputModeOption() {
    int value = 0;
    AudioService<AudioFrontEndServices>().GetInt(kOutputModeOption, &value);
    return value;
}

} // namespace

XJAudioCoreWrapper::~XJAudioCoreWrapper() {
    // Init creates the pool before it tests whether audio is enabled, so the pool is deleted even
    // after a failed Init; mSubMixMgr is then null, which delete accepts.
    DeleteVriskSlotPool();
    delete mSubMixMgr;
    mSubMixMgr = nullptr;
}

// mDac stays null when the master voice could not be built, and events are then dropped, so
// callers need no check of their own.
void XJAudioCoreWrapper::SendDacEvent(int32_t event, void* parameters) {
    if (mDac != nullptr) mDac->HandleEvent(event, parameters);
}

bool XJAudioCoreWrapper::Init() {
    CreateVriskSlotPool();
    if (!IsAudioEnabled()) {
        ClearAudioSubSwitches();
        return false;
    }
    Vrisk::SetAllocator(&TheVriskCoreAllocator);
    Vrisk::Init();

    mCore = System::CreateInstance(&TheVODUCoreAllocator, kAudioCommandBufferBytes);
    if (mCore == nullptr) {
        ClearAudioSubSwitches();
        return false;
    }
    mCore->UseSharedLock();
    // The lock is held until the device has started. Both early returns come before it, so neither
    // has to unlock.
    mCore->Lock();
    mCore->mCpuBudget = 100.0f;
    // A handler that is already set is kept, and a new one is mounted before it is handed over.
    if (AudioArchive::GetHandler() == nullptr) {
        auto* handler = new xj::core::BigHandler(&TheVODUCoreAllocator);
        handler->Mount();
        AudioArchive::SetHandler(handler);
    }
    mRegistry = mCore->GetPlugInRegistry();
    mCore->RegisterBuiltIns();

    const GamePlugInSet& set = GamePlugIns();
    mHarvelDescriptor = RegisterGamePlugIn(mRegistry, set.harvelPlayer);
    RegisterGamePlugIn(mRegistry, set.peakingIir2);
    RegisterGamePlugIn(mRegistry, set.pan2D);
    RegisterGamePlugIn(mRegistry, set.lowPassButterworth);
    RegisterGamePlugIn(mRegistry, set.highPassButterworth);
    // These lookups come after both the built-in and the game registrations, so an id from either
    // group can be found.
    if (mRegistry != nullptr) {
        mSubMixDescriptor = mRegistry->FindById(GamePlugInIds::kSubMix);
        mDacDescriptor = mRegistry->FindById(GamePlugInIds::kDac);
        mSndPlayerDescriptor = mRegistry->FindById(GamePlugInIds::kSndPlayer1);
    }

    const VoduVoice master = BuildVoduVoice(mCore, kMasterVoiceSpec);
    mMasterVoice = master.voice;
    if (master.IsBuilt()) {
        mMasterInstances[0] = master.At(0);
        mMasterInstances[1] = master.At(1);
        mCore->SetMasterSubMix(mMasterInstances[0]);
        mDac = mMasterInstances[1];
    }

    // isSupported starts at 0, so a dropped or unanswered query counts as no 5.1 support.
    m51Supported = 0;
    EnumerateModeParams enumerate{k51Mode, 0.0f, nullptr};
    SendDacEvent(EVENT_ENUMERATEMODE, &enumerate);
    if (enumerate.isSupported != 0.0f) m51Supported = 1;
    SetModeParams stereo{kStereoMode};
    SendDacEvent(EVENT_SETMODE, &stereo);
    SetSampleRateParams rate{RateForDetail(mAudioDetail)};
    SendDacEvent(EVENT_SETSAMPLERATE, &rate);
    SendDacEvent(EVENT_START, nullptr);
    if (mRegistry != nullptr) mSendDescriptor = mRegistry->FindById(GamePlugInIds::kSend);
    mCore->Unlock();

    TamselSetBankCount(32);
    TamselSetVoiceCount(128);
    TamselSetStreamCount(36);

    // The game starts in stereo whatever the option says. With the option at 2, the first
    // OutputSettingsChanged sees 2 against 1 and the next Update switches to 5.1.
    mOutputMode = 1;
    mLastOutputMode = 1;
    ApplyOutputSettings(1);

    TamselRegisterMpeg();
    TamselRegisterQzLayer3();
    TamselServiceStart(nullptr);
    InstallUlmaLibraryHooks();

    mSubMixMgr = new voduSubMixMgr();
    mSubMixMgr->Init(this);
    // These inputs belong to voices of the sub-mix manager, so they can be read only after its
    // Init and are not deleted here.
    mSpeechVerbInput = mSubMixMgr->mPosVerb->mVoices[kSpeechVerb].At(0);
    mMusicVerbInput = mSubMixMgr->mPosVerb->mVoices[kMusicVerb].At(0);
    mWorldVerbInput = mSubMixMgr->mWorldVerb->mVoices[kWorldVerb].At(0);
    return true;
}

int XJAudioCoreWrapper::ApplyOutputSettings(int outputMode) {
    if (!IsAudioEnabled()) {
        ClearAudioSubSwitches();
        return outputMode;
    }
    SetModeParams mode{outputMode == 2 ? k51Mode : kStereoMode};
    // Storing the detail here is what stops OutputSettingsChanged from reporting the same detail
    // change again.
    mAudioDetail = RenderPlatform::GetOption(kAudioDetailOption);
    SetSampleRateParams rate{RateForDetail(mAudioDetail)};
    AudioCoreLock lock(mCore);
    SendDacEvent(EVENT_SETSAMPLERATE, &rate);
    SendDacEvent(EVENT_SETMODE, &mode);
    return outputMode;
}

bool XJAudioCoreWrapper::OutputSettingsChanged() {
    if (!IsAudioEnabled()) {
        ClearAudioSubSwitches();
        return false;
    }
    const int option = ReadOutputModeOption();
    // The detail is compared only when the mode is unchanged. A mode change needs no such test,
    // because ApplyOutputSettings reads the detail again anyway.
    if (option == mLastOutputMode) return RenderPlatform::GetOption(kAudioDetailOption) != mAudioDetail;
    mOutputMode = ReadOutputModeOption();
    mLastOutputMode = mOutputMode;
    return true;
}

void XJAudioCoreWrapper::Update() {
    if (!OutputSettingsChanged() || mCore == nullptr) return;
    // Evaluated once and used again at the end, so setting and releasing the pause depend on the
    // same answer.
    const bool pauseAllowed =
        TheAudioPause.pauseSwitch != 0 && QZXSound::Get() != nullptr && IsAudioEnabled();
    if (pauseAllowed && !IsSoundPauseReasonActive(kPauseReasonLostFocus))
        SetSoundPauseReason(true, kPauseReasonLostFocus, "XJAudioCoreWrapper::Update");
    if (QZXSound* sound = QZXSound::Get()) {
        if (sound->mStreamManager != nullptr)
            for (int slot = 0; slot < QZXS_StreamManager::kSlots; ++slot)
                sound->mStreamManager->ResetStreamPlayer(slot);
    }
    if (IsAudioEnabled()) {
        mOutputMode = ReadOutputModeOption();
        ApplyOutputSettings(mOutputMode);
    } else {
        ClearAudioSubSwitches();
    }
    if (pauseAllowed && IsSoundPauseReasonActive(kPauseReasonLostFocus))
        SetSoundPauseReason(false, kPauseReasonLostFocus, "XJAudioCoreWrapper::Update");
}
