/*
 * Turns polled game conditions into mixer inputs: each PostUpdate writes its words as either 0 or
 * kFull, with no value between. The staging condition comes through a callback installed from
 * outside, and counts as false while none is set.
 */
#include "audio/game/world/GameControllers.h"

#include "audio/game/PauseReasons.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/StateManagers.h"
#include "gameplay/GRaceStatus.h"

namespace {

constexpr int32_t kFull = 32767;
constexpr int kGameStateWords = 15;

bool (*gStagingReader)() = nullptr;

} // namespace

void SetAudioStagingReader(bool (*reader)()) {
    gStagingReader = reader;
}

bool AudioStagingExited() {
    return gStagingReader != nullptr && gStagingReader();
}

const SoundClassRecord* SFXCTL_GameState::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXCTL_GameState");
    return record;
}

void SFXCTL_GameState::PostUpdate() {
    // The mask is read once, so the fifteen words describe one moment; bits above 14 are ignored.
    // A mask of 0x5 fills words 0 and 2 and zeroes the others.
    const uint32_t categories = TheAudioPause.categories;
    for (int i = 0; i < kGameStateWords; ++i)
        SetInput(i, (categories >> i) & 1u ? kFull : 0);
}

const SoundClassRecord* SFXCTL_GameFlow::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXCTL_GameFlow");
    return record;
}

void SFXCTL_GameFlow::PostUpdate() {
    // Clearing the four mode words first leaves them at 0 without a race or with an unlisted mode.
    // Mode and word numbers differ: mode 2 fills word 3, mode 4 fills word 1.
    for (int word : {2, 0, 3, 1})
        SetInput(word, 0);
    if (const GRaceStatus* race = GRaceStatus::Get()) {
        switch (race->GetCurrentRaceMode()) {
        case 1:
            SetInput(0, kFull);
            break;
        case 2:
            SetInput(3, kFull);
            break;
        case 3:
            SetInput(2, kFull);
            break;
        case 4:
            SetInput(1, kFull);
            break;
        default:
            break;
        }
        SetInput(4, 0);
    }
    if (AudioStagingExited()) SetInput(4, kFull);
    SetInput(5, AudioService<AudioCinematicServices>().InPhase(5) ? kFull : 0);
    SetInput(6, AudioQuality() == 0 ? kFull : 0);
}

AudioMemBase* CreateGameStateController(int createArgument) {
    return new ("SFXCTL_GameState", createArgument != 0) SFXCTL_GameState();
}

AudioMemBase* CreateGameFlowController(int createArgument) {
    return new ("SFXCTL_GameFlow", createArgument != 0) SFXCTL_GameFlow();
}
