#pragma once
// Small services the online layer, the race runtime and the front end share:
// telemetry events with their category and event codes, the locale code sent
// to the online service, seconds since the online start, the identifier text
// of shared items, and allocation from the "Online" pool.
#include "core/Service.h"

#include <cstdint>

enum TelemetryCategory : int32_t {
    kTelemetryCareer,
    kTelemetrySolo,
    kTelemetryMulti,
    kTelemetrySplitScreen,
    kTelemetryPractice,
    kTelemetryCars,
    kTelemetryOnlineStats,
    kTelemetryOnlineFinish,
    kTelemetryBlueprint,
    kTelemetryRaceDay,
    kTelemetryOptions,
    kTelemetryCategoryCount
};

enum TelemetryEvent : int32_t {
    kTelemetryStart,
    kTelemetryProgress,
    kTelemetryShow1,
    kTelemetryShow2,
    kTelemetryShow3,
    kTelemetryKingGrip,
    kTelemetryKingSpeed,
    kTelemetryKingDrift,
    kTelemetryKingDrag,
    kTelemetryKingShowdown,
    kTelemetryHub,
    kTelemetryGrip,
    kTelemetryGripTimeAttack,
    kTelemetryGripSectorShootout,
    kTelemetryDriftSolo,
    kTelemetryDriftTeam,
    kTelemetrySpeedChallenge,
    kTelemetryTopSpeed,
    kTelemetryDrag,
    kTelemetryDragWheelie,
    kTelemetryBuy,
    kTelemetryWins,
    kTelemetryUse,
    kTelemetryPurchase,
    kTelemetryEliminate,
    kTelemetryTotal,
    kTelemetryFinish,
    kTelemetryQuickMatch,
    kTelemetryInvite,
    kTelemetryVoice,
    kTelemetryMake,
    kTelemetryMode,
    kTelemetryDifficulty,
    kTelemetryMarkers,
    kTelemetryEvents,
    kTelemetryShare,
    kTelemetryAccept,
    kTelemetryManual,
    kTelemetryClutch,
    kTelemetryTraction,
    kTelemetryElectronics,
    kTelemetryBestLine,
    kTelemetryArrows,
    kTelemetryCamera,
    kTelemetryShadow,
    kTelemetryBeatAlert,
    kTelemetryAiUsed,
    kTelemetryCollisionUsed,
    kTelemetryEventCount
};

// The four characters of a code read as a little-endian value; 0 for an
// index outside its table.
uint32_t TelemetryCategoryCode(int32_t category);
// The category whose four characters the text starts with; -1 for none.
int32_t TelemetryCategoryIndex(const char* text);
uint32_t TelemetryEventCode(int32_t event);

// Formats the text (at most 15 characters) and hands (category code, event
// code, text) to the service layer's telemetry manager.
void LogTelemetryEvent(int32_t category, int32_t event, const char* format, ...);

// The current language index of the front end.
class OnlineLanguage {
public:
    virtual ~OnlineLanguage() = default;
    virtual int32_t LanguageIndex() = 0;
};
class NullOnlineLanguage final : public OnlineLanguage {
public:
    int32_t LanguageIndex() override { return 0; }
};
using OnlineLanguageService = Service<OnlineLanguage, NullOnlineLanguage>;

// The locale of the current language ("en_US" for an unknown one).
const char* GetOnlineLocaleCode();

// Takes the online start tick (at online run-time start-up).
void SetOnlineStartTick();
uint32_t GetOnlineStartTick();
// (now − start tick) / 1000, the difference taken as unsigned 32-bit.
float GetSessionSeconds();

// 20 upper-case hexadecimal digits: the adapter's 12, then the low 32 bits
// of the calendar time. text holds 21 bytes.
void MakeOnlineGuid(char* text);
// Five 16-bit words of a 20-digit text, and back (text holds 21 bytes).
void GuidTextToWords(const char* text, uint16_t* words);
void GuidWordsToText(const uint16_t* words, char* text);

// A block of the "Online" pool.
void* OnlineAlloc(int size, unsigned flags);
