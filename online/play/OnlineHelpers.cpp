/*
 * Turns telemetry categories and events into four-character codes and logs them with a short text,
 * picks the locale string, measures the time since the online start, and builds and converts the
 * 20-digit identifiers. The code tables are indexed directly by the header's enums, so both must
 * keep the same order. Session time rests on one shared start tick, which has to be set before the
 * seconds mean anything.
 */
#include "online/play/OnlineHelpers.h"

#include "core/Format.h"
#include "core/MemoryPool.h"
#include "net/socket/Socket.h"
#include "online/service/Telemetry.h"
#include "platform/sys/Time.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Each row is four characters and a terminator. TelemetryCategoryIndex compares just the four, so
// a longer text such as "SOLO_2" still gives index 1.
constexpr char kCategories[kTelemetryCategoryCount][5] = {"CARE", "SOLO", "MULT", "SSCR", "PRAC", "CARS",
                                                          "OSTT", "OFIN", "BLUE", "CRDY", "OPTN"};

constexpr char kEvents[kTelemetryEventCount][5] = {
    "STRT", "PROG", "SHO1", "SHO2", "SHO3", "KIGR", "KISP", "KIDF", "KIDG", "KISH", "HUB ", "GRIP",
    "GRTA", "GRSS", "DFSL", "DFTA", "SPCG", "TPSP", "DRAG", "DGWH", "BUY ", "WINS", "USE ", "PURC",
    "ELIM", "TOTL", "FNSH", "QUIK", "INVT", "VOIP", "MAKE", "MODE", "DIFF", "MRKS", "EVTS", "SHAR",
    "ACPT", "MANU", "CLU ", "TRAC", "ELEC", "BSLN", "ARWS", "CAM ", "SHDW", "BTAS", "AIU ", "COLU"};

constexpr const char* kLocales[] = {"en_US", "fr_FR", "de",    "it",    "es", "nl", "sv", "da", "hu", "cs",
                                    "es",    "ko",    "zh_TW", "zh_CN", "ja", "ru", "th", "pl", "fi"};

// The telemetry's code order: the first character in the most significant byte.
uint32_t Code(const char (&code)[5]) {
    return uint32_t(NetCode(code));
}

uint32_t gOnlineStartTick = 0;

} // namespace

uint32_t TelemetryCategoryCode(int32_t category) {
    return category >= 0 && category < kTelemetryCategoryCount ? Code(kCategories[category]) : 0;
}

int32_t TelemetryCategoryIndex(const char* text) {
    if (text == nullptr) return -1;
    for (int32_t i = 0; i < kTelemetryCategoryCount; ++i)
        if (std::strncmp(text, kCategories[i], 4) == 0) return i;
    return -1;
}

uint32_t TelemetryEventCode(int32_t event) {
    return event >= 0 && event < kTelemetryEventCount ? Code(kEvents[event]) : 0;
}

void LogTelemetryEvent(int32_t category, int32_t event, const char* format, ...) {
    char text[16];
    va_list args;
    va_start(args, format);
    VFormatStringN(text, sizeof(text), format, args);
    va_end(args);
    // Ends the text whatever the formatter left in the last byte, since the logger takes it as a C
    // string.
    text[sizeof(text) - 1] = 0;
    Zorv::TelemetryLogText(TelemetryCategoryCode(category), TelemetryEventCode(event), text);
}

const char* GetOnlineLocaleCode() {
    const int32_t index = OnlineLanguageService::Get().LanguageIndex();
    // The 19 entries answer to indices 0 to 18; a language added to the front end needs its entry
    // at the same position.
    if (index < 0 || index >= int32_t(sizeof(kLocales) / sizeof(kLocales[0]))) return "en_US";
    return kLocales[index];
}

void SetOnlineStartTick() {
    gOnlineStartTick = platform::sys::TickCountMs();
}

uint32_t GetOnlineStartTick() {
    return gOnlineStartTick;
}

float GetSessionSeconds() {
    // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFF00 and a
    // present tick of 0x100 give 0x200, or 0.512 s.
    const uint32_t elapsed = platform::sys::TickCountMs() - gOnlineStartTick;
    return float(elapsed) / 1000.0f;
}

void MakeOnlineGuid(char* text) {
    const char* address = GetMachineAddressText();
    if (address == nullptr) address = "";
    if (address[0] == '$') ++address;
    char digits[13] = "000000000000";
    const size_t n = strnlen(address, 12);
    // Right-aligns a short address behind zeros: "ABC" has n = 3, lands at offset 9 and gives
    // "000000000ABC". The identifier thus keeps 12 + 8 digits.
    std::memcpy(digits + (12 - n), address, n);
    FormatStringN(text, 21, "%s%08X", digits, uint32_t(platform::sys::CalendarTime()));
    for (int i = 0; text[i] != 0; ++i)
        text[i] = char(std::toupper(uint8_t(text[i])));
}

void GuidTextToWords(const char* text, uint16_t* words) {
    // A short text gives zero words past its end rather than a read past it.
    bool ended = false;
    for (int i = 0; i < 5; ++i) {
        char number[7] = {'0', 'x', 0, 0, 0, 0, 0};
        // Once the terminator is met, ended stays set for the later groups too. A text "12" gives
        // 0x0012 and then four words of 0, as strtoul reads a bare "0x" as 0.
        for (int j = 0; j < 4 && !ended; ++j) {
            if (text[i * 4 + j] == 0)
                ended = true;
            else
                number[2 + j] = text[i * 4 + j];
        }
        words[i] = uint16_t(std::strtoul(number, nullptr, 16));
    }
}

void GuidWordsToText(const uint16_t* words, char* text) {
    // Each group's terminator falls on the next group's first byte and is overwritten there; the
    // last one lands in text[20].
    for (int i = 0; i < 5; ++i)
        FormatStringN(text + i * 4, 5, "%04X", words[i]);
}

void* OnlineAlloc(int size, unsigned flags) {
    // Replaces whatever pool number the caller's flags carry and keeps the other bits.
    return PoolMalloc(size, (flags & ~unsigned(kMemoryPoolNumberMask)) | unsigned(kOnlinePool));
}
