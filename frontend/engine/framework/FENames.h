#pragma once
// The FE message and script names the screens and widgets compare against,
// each kept once as its upper-case name hash, and the front end's fixed
// colours (packed, alpha in the top byte).
#include "core/Hash.h"

#include <cstdint>

class Mutex;

namespace FENames {

// Aspect and screen control.
inline constexpr uint32_t kSetWidescreen = FEHashUpper("SET_WIDESCREEN");
inline constexpr uint32_t kSetStandard = FEHashUpper("SET_STANDARD");
inline constexpr uint32_t kStart = FEHashUpper("START");
inline constexpr uint32_t kStartEnter = FEHashUpper("START_ENTER");
inline constexpr uint32_t kInit = FEHashUpper("INIT");
inline constexpr uint32_t kShow = FEHashUpper("SHOW");
inline constexpr uint32_t kHide = FEHashUpper("HIDE");
inline constexpr uint32_t kNormal = FEHashUpper("NORMAL");
inline constexpr uint32_t kNone = FEHashUpper("NONE");
inline constexpr uint32_t kBlackPolyFrame = FEHashUpper("BLACK_POLY_FRAME");
inline constexpr uint32_t kIceCameraDone = FEHashUpper("ICE_CAMERA_DONE");

// The messenger's tabs.
inline constexpr uint32_t kFriendsTabHighlight = FEHashUpper("FRIENDS_TAB_HIGHLIGHT");
inline constexpr uint32_t kFriendsTabUnhighlight = FEHashUpper("FRIENDS_TAB_UNHIGHLIGHT");
inline constexpr uint32_t kBlockedTabHighlight = FEHashUpper("BLOCKED_TAB_HIGHLIGHT");
inline constexpr uint32_t kBlockedTabUnhighlight = FEHashUpper("BLOCKED_TAB_UNHIGHLIGHT");
inline constexpr uint32_t kSharesTabHighlight = FEHashUpper("SHARES_TAB_HIGHLIGHT");
inline constexpr uint32_t kSharesTabUnhighlight = FEHashUpper("SHARES_TAB_UNHIGHLIGHT");
inline constexpr uint32_t kSearchTabHighlight = FEHashUpper("SEARCH_TAB_HIGHLIGHT");
inline constexpr uint32_t kSearchTabUnhighlight = FEHashUpper("SEARCH_TAB_UNHIGHLIGHT");
inline constexpr uint32_t kRecentTabHighlight = FEHashUpper("RECENT_TAB_HIGHLIGHT");
inline constexpr uint32_t kRecentTabUnhighlight = FEHashUpper("RECENT_TAB_UNHIGHLIGHT");

// The mouse: the same value as the engine's left-button-released message.
inline constexpr uint32_t kMouseLeftReleased = FEHashUpper("Mouse_Left_Released");

// The garage camera's positions.
inline constexpr uint32_t kCarPositionMuscle = FEHashUpper("CarPosition_Muscle");
inline constexpr uint32_t kCarPositionTuner = FEHashUpper("CarPosition_Tuner");
inline constexpr uint32_t kCarPositionExotic = FEHashUpper("CarPosition_Exotic");
inline constexpr uint32_t kCarPositionCarLotMuscle = FEHashUpper("CarPosition_CarLot_Muscle");
inline constexpr uint32_t kCarPositionCarLotTuner = FEHashUpper("CarPosition_CarLot_Tuner");
inline constexpr uint32_t kCarPositionCarLotExotic = FEHashUpper("CarPosition_CarLot_Exotic");
inline constexpr uint32_t kCarPositionCarLotMazda = FEHashUpper("CarPosition_CarLot_Mazda");
inline constexpr uint32_t kCarPositionMain = FEHashUpper("CarPosition_Main");
inline constexpr uint32_t kCarPositionGeneric = FEHashUpper("CarPosition_Generic");
inline constexpr uint32_t kCarPositionCarClass = FEHashUpper("CarPosition_CarClass");

// Hub and map item states.
inline constexpr uint32_t kLock = FEHashUpper("LOCK");
inline constexpr uint32_t kLockSel = FEHashUpper("LOCK_SEL");
inline constexpr uint32_t kUnlock = FEHashUpper("UNLOCK");
inline constexpr uint32_t kUnlockSel = FEHashUpper("UNLOCK_SEL");
inline constexpr uint32_t kUnlockAni = FEHashUpper("UNLOCK_ANI");
inline constexpr uint32_t kWin = FEHashUpper("WIN");
inline constexpr uint32_t kWinSel = FEHashUpper("WIN_SEL");
inline constexpr uint32_t kWinAni = FEHashUpper("WIN_ANI");
inline constexpr uint32_t kDominate = FEHashUpper("DOMINATE");
inline constexpr uint32_t kDominateSel = FEHashUpper("DOMINATE_SEL");
inline constexpr uint32_t kDominateAni = FEHashUpper("DOMINATE_ANI");
inline constexpr uint32_t kFullField = FEHashUpper("FULL_FIELD");
inline constexpr uint32_t kEmptyField = FEHashUpper("EMPTY_FIELD");
inline constexpr uint32_t kRaceHighlight = FEHashUpper("RACE_HIGHLIGHT");

// Levels and fades.
inline constexpr uint32_t kLow = FEHashUpper("LOW");
inline constexpr uint32_t kMedium = FEHashUpper("MEDIUM");
inline constexpr uint32_t kHigh = FEHashUpper("HIGH");
inline constexpr uint32_t kFadeIn = FEHashUpper("FADE_IN");
inline constexpr uint32_t kFadeOut = FEHashUpper("FADE_OUT");

} // namespace FENames

namespace FEColours {
// The game interface's override colours of modes 0 and 1.
inline constexpr uint32_t kOverride[2] = {0xFFE6E6C8u, 0xFFFFAF41u};
// The four colours further screens read.
inline constexpr uint32_t kScreens[4] = {0xC8CFE9F2u, 0xFFFFFFFFu, 0x50549AC0u, 0xFF323232u};
} // namespace FEColours

// The front-end movie lock: held while the front-end movie player stops.
Mutex& FEMovieLock();