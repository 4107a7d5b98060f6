#include "audio/game/AudioStartup.h"

#include "audio/game/PauseReasons.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/UlmaManager.h"
#include "audio/speech/music/Wayreave.h"
#include "game/events/Events.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "render/device/RenderServices.h"

namespace {

class GameSoundPauses final : public render::SoundPauses {
public:
    bool ManagerExists() override { return QZXSound::Get() != nullptr; }
    void SetPauseReason(bool set, uint32_t reason, const char* caller) override {
        SetSoundPauseReason(set, int(reason), caller);
    }
};

// Pauses and resumes the music streams of the interactive music library.
class WayreaveMusic final : public AudioMusicServices {
public:
    void PauseStreaming(int stream, int pause) override {
        if (stream >= 24) return;
        WAYR_pause(stream < 0 ? kWayreaveAllStreams : WayreaveHandle(1u << stream), pause);
    }
};

} // namespace

AudioMusicServices& MusicStreamingForSound() {
    static WayreaveMusic music;
    return music;
}

render::SoundPauses& SoundPausesForRenderer() {
    static GameSoundPauses pauses;
    return pauses;
}

void InstallGameAudio() {
    SetInitHook(InitStep::Audio, [](GameStartup&) {
        CreateUlmaManager();
        StartAudio();
        return true;
    });
    SetFrameHook(FrameStep::Audio, [](const FrameContext& frame) { QZXSound::Update(frame.frameSeconds); });
    render::SoundPausesService::Install(&SoundPausesForRenderer());
    InstallAudioService<AudioMusicServices>(&MusicStreamingForSound());
    ELoadingScreenOn::SetAction([](ELoadingScreenOn& e) { SetLoadingScreenSoundPause(e.mKind); });
    ELoadingScreenOff::SetImmediate([](ELoadingScreenOff&) { ClearLoadingScreenSoundPause(); });
}
