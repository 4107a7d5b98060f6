#pragma once
// Audio pause reasons. Every part of the game that wants sound to stop for
// a while owns one of 24 reasons and sets or clears it. A fixed table maps
// each reason to a set of pause categories; the union over the active
// reasons is the category word. Categories 0 (music streaming), 1 (speech)
// and 2 (cinematic stream) are acted on at once, while a stream manager
// exists; the others are read by the sound objects.
#include <cstdint>

constexpr int kPauseReasonCount = 24;
constexpr int kPauseCategoryCount = 14;

// The reasons' category masks.
extern const uint32_t kPauseReasonMasks[kPauseReasonCount];

// Reasons that freeze audio time: 0, 1, 3, 4, 5, 11, 14, 16, 17.
constexpr uint32_t kFrozenReasonsLow = 0x3B;
constexpr uint32_t kFrozenReasonsHigh = 0x34800;

// Reasons the renderer and the loading screens set.
constexpr int kPauseReasonLostFocus = 16;
constexpr int kPauseReasonLoadingScreen = 20;
constexpr int kPauseReasonLoadingScreenKind2 = 22;
constexpr int kPauseReasonLoadingScreenLate = 14;

struct AudioPauseWords {
    uint32_t reasons = 0;
    uint32_t previousReasons = 0;
    uint32_t categories = 0;
    uint32_t previousCategories = 0;
    uint8_t pauseSwitch = 1; // 0: SetSoundPauseReason does nothing
};
extern AudioPauseWords TheAudioPause;

// Sets or clears one reason (0..23; others are refused with a diagnostic).
// Nothing happens while the pause switch is 0, without the sound system or
// with audio disabled; setting a reason that is set (or clearing one that
// is clear) changes nothing. The label names the caller.
void SetSoundPauseReason(bool set, int reason, const char* label);
bool IsSoundPauseReasonActive(int reason);
// True while any of the reasons that freeze audio time is active: the state
// managers are then given no time and their running times stand still.
bool IsAudioTimeFrozen();
// Clears both words and their previous values without any category action
// (the front-end load, unless reason 17 is active).
void ClearSoundPauseReasons();

// The loading screen's reasons: kinds 0, 1, 3, 4 and 5 set 20, kind 2 sets
// 22, kinds 6 and above set 14 unless 20 is active. Turning the screen off
// clears whichever of 20, 14 and 22 is active, in that order.
void SetLoadingScreenSoundPause(int kind);
void ClearLoadingScreenSoundPause();
