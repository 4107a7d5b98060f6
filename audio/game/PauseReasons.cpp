/*
 * Turns pause reasons into paused categories. SetSoundPauseReason flips one reason bit, rebuilds
 * the category word from the mask table and hands the categories that changed to ActOnCategory,
 * which pauses or resumes music, speech or the cinematic stream. All of it works on the one
 * TheAudioPause, and a category resumes when the last reason holding it is cleared.
 */
#include "audio/game/PauseReasons.h"

#include "audio/game/QZXSound.h"
#include "audio/game/SFXObj_Music.h"
#include "audio/game/SoundServices.h"
#include "audio/game/StateManagers.h"
#include "audio/game/music/MusicLibrary.h"
#include "audio/game/objects/MediaObjects.h"
#include "core/Console.h"
#include "game/events/Events.h"

// Indexed by reason; bit n of a mask stands for category n. Reason 9 is 0x32, which is categories
// 1, 4 and 5.
const uint32_t kPauseReasonMasks[kPauseReasonCount] = {
    0xFFFFFFFF, 0x3F, 0,    0x1C, 0xB8,       0xBC,       0x478, 0x100, 0x200,  0x32, 0x38, 0x3F,
    0x1,        0x7F, 0x38, 0,    0xFFFFFFFF, 0xFFFFFFFF, 0x38,  0x838, 0x107F, 0xB8, 0x7C, 0x2000,
};

AudioPauseWords TheAudioPause;

namespace {

void ActOnCategory(int category, bool paused) {
    switch (category) {
    case 0:
        if (SFXObj_Music* music = MusicObject()) {
            if (paused) {
                // The flag marks the music as paused, and the resume below does nothing without
                // it.
                music->mFlags |= kMusicPausedFlag;
                MusicLibrary().Pause(kWayreaveAllStreams, 1);
            } else if ((music->mFlags & kMusicPausedFlag) != 0) {
                music->mFlags &= ~kMusicPausedFlag;
                MusicLibrary().Pause(kWayreaveAllStreams, 0);
            }
        }
        break;
    case 1:
        AudioService<AudioSpeechServices>().PauseNotice(paused);
        break;
    case 2:
        if (SFXObj_NISStream* stream = NISStreamObject()) {
            if (paused)
                stream->PauseNis();
            else
                stream->ResumeNis();
        }
        break;
    default:
        break;
    }
}

} // namespace

void SetSoundPauseReason(bool set, int reason, const char* label) {
    if (reason < 0 || reason >= kPauseReasonCount) {
        ConsolePrintf("SetSoundPauseReason: no reason %d (%s)\n", reason, label != nullptr ? label : "");
        return;
    }
    AudioPauseWords& w = TheAudioPause;
    if (w.pauseSwitch == 0 || QZXSound::Get() == nullptr || !IsAudioEnabled()) return;
    const uint32_t bit = 1u << reason;
    if (((w.reasons & bit) != 0) == set) return;
    w.previousReasons = w.reasons;
    w.previousCategories = w.categories;
    if (set)
        w.reasons |= bit;
    else
        w.reasons &= ~bit;
    // Rebuilt from all active reasons because the masks overlap: with 11 (0x3F) and 12 (0x1) set,
    // clearing 12 leaves category 0 held by 11, so nothing changes.
    w.categories = 0;
    for (int r = 0; r < kPauseReasonCount; ++r)
        if ((w.reasons & (1u << r)) != 0) w.categories |= kPauseReasonMasks[r];
    // The words are already updated here, so reasons are recorded even while there is no stream
    // manager to act on.
    if (QZXSound::Get()->mStreamManager == nullptr) return;
    const uint32_t changed = w.categories ^ w.previousCategories;
    for (int c = 0; c < kPauseCategoryCount; ++c)
        if ((changed & (1u << c)) != 0) ActOnCategory(c, (w.categories & (1u << c)) != 0);
}

bool IsSoundPauseReasonActive(int reason) {
    return reason >= 0 && reason < kPauseReasonCount && (TheAudioPause.reasons & (1u << reason)) != 0;
}

bool IsAudioTimeFrozen() {
    const uint32_t r = TheAudioPause.reasons;
    return (r & kFrozenReasonsLow) != 0 || (r & kFrozenReasonsHigh) != 0;
}

void ClearSoundPauseReasons() {
    AudioPauseWords& w = TheAudioPause;
    w.reasons = w.previousReasons = 0;
    w.categories = w.previousCategories = 0;
}

void SetLoadingScreenSoundPause(int kind) {
    // The choice depends on whether reason 20 is already active; a negative result means there is
    // nothing to set.
    const int reason =
        ELoadingScreenOn::AudioPauseReason(kind, IsSoundPauseReasonActive(kPauseReasonLoadingScreen));
    if (reason >= 0) SetSoundPauseReason(true, reason, "ELoadingScreenOn");
}

void ClearLoadingScreenSoundPause() {
    const int reasons[] = {kPauseReasonLoadingScreen, kPauseReasonLoadingScreenLate,
                           kPauseReasonLoadingScreenKind2};
    for (int r : reasons)
        if (IsSoundPauseReasonActive(r))
            SetSoundPauseReason(false, r, "ELoadingScreenOff::eLOADING_RESET_ALL");
}
