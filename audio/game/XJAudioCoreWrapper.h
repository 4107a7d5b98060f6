#pragma once
// The game's owner of the audio core: it creates the System, registers the
// plug-ins the game's voices use, builds the master voice that feeds the
// sound card, applies the output mode and sample rate of the options,
// starts the legacy library's bridge, and builds the fixed reverb network
// whose speech, music and world inputs the sound objects send into.
#include "audio/engine/core/System.h"
#include "audio/game/AudioMemory.h"

#include <cstdint>

namespace xj::audio::core {
class PlugIn;
class PlugInRegistry;
class Voice;
struct PlugInDescriptor;
} // namespace xj::audio::core

class voduSubMixMgr;

constexpr uint32_t kAudioCommandBufferBytes = 0x20000;
constexpr const char* kMasterVoiceName = "VODU Mastering Voice";
constexpr int kOutputModeOption = 5066; // data id: 2 selects 5.1
constexpr int kAudioDetailOption = 31;  // render option: non-zero 48,000 Hz

class XJAudioCoreWrapper : public AudioMemBase {
public:
    // Deletes the sound-object slot pool and the sub-mix manager (the master
    // voice stays).
    ~XJAudioCoreWrapper() override;

    // Builds everything; false when audio is disabled.
    bool Init();
    // Once per frame: re-applies the output settings when they changed,
    // keeping every sound paused meanwhile (reason 16).
    void Update();
    bool OutputSettingsChanged();
    int ApplyOutputSettings(int outputMode);

    xj::audio::core::System* mCore = nullptr;
    xj::audio::core::PlugInRegistry* mRegistry = nullptr;
    xj::audio::core::PlugIn* mDac = nullptr;
    xj::audio::core::Voice* mMasterVoice = nullptr;
    xj::audio::core::PlugIn* mSpeechVerbInput = nullptr;
    xj::audio::core::PlugIn* mMusicVerbInput = nullptr;
    xj::audio::core::PlugIn* mWorldVerbInput = nullptr;
    const xj::audio::core::PlugInDescriptor* mSubMixDescriptor = nullptr;
    const xj::audio::core::PlugInDescriptor* mDacDescriptor = nullptr;
    const xj::audio::core::PlugInDescriptor* mSendDescriptor = nullptr;
    const xj::audio::core::PlugInDescriptor* mHarvelDescriptor = nullptr;
    const xj::audio::core::PlugInDescriptor* mSndPlayerDescriptor = nullptr;
    xj::audio::core::PlugIn* mMasterInstances[2] = {};
    int mOutputMode = 0;
    int mLastOutputMode = 0;
    int mAudioDetail = 1;
    uint8_t m51Supported = 0;
    voduSubMixMgr* mSubMixMgr = nullptr;

private:
    void SendDacEvent(int32_t event, void* parameters);
};

// The audio core's lock held for a scope.
class AudioCoreLock {
public:
    explicit AudioCoreLock(xj::audio::core::System* system) : mSystem(system) {
        if (mSystem != nullptr) mSystem->Lock();
    }
    ~AudioCoreLock() {
        if (mSystem != nullptr) mSystem->Unlock();
    }
    AudioCoreLock(const AudioCoreLock&) = delete;
    AudioCoreLock& operator=(const AudioCoreLock&) = delete;

private:
    xj::audio::core::System* mSystem;
};
