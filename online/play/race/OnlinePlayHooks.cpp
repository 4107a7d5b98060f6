/*
 * Looks up telemetry category and event indices in two fixed tables of four-character codes, and
 * formats a short text to log with the pair.
 */
#include "online/play/race/OnlinePlayHooks.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Position is the index, so reordering entries changes which code a number selects: 2 selects
// "MULT".
constexpr const char* kCategories[kTelemetryCategoryCount] = {
    "CARE", "SOLO", "MULT", "SSCR", "PRAC", "CARS", "OSTT", "OFIN", "BLUE", "CRDY", "OPTN",
};

constexpr const char* kEvents[kTelemetryEventCount] = {
    "STRT", "PROG", "SHO1", "SHO2", "SHO3", "KIGR", "KISP", "KIDF", "KIDG", "KISH", "HUB ", "GRIP",
    "GRTA", "GRSS", "DFSL", "DFTA", "SPCG", "TPSP", "DRAG", "DGWH", "BUY ", "WINS", "USE ", "PURC",
    "ELIM", "TOTL", "FNSH", "QUIK", "INVT", "VOIP", "MAKE", "MODE", "DIFF", "MRKS", "EVTS", "SHAR",
    "ACPT", "MANU", "CLU ", "TRAC", "ELEC", "BSLN", "ARWS", "CAM ", "SHDW", "BTAS", "AIU ",
};

} // namespace

// An index outside the table yields null, which LogTelemetryEvent takes as the sign to log
// nothing.
const char* TelemetryCategoryCode(int index) {
    return index >= 0 && index < kTelemetryCategoryCount ? kCategories[index] : nullptr;
}

const char* TelemetryEventCode(int index) {
    return index >= 0 && index < kTelemetryEventCount ? kEvents[index] : nullptr;
}

void LogTelemetryEvent(int category, int event, const char* format, ...) {
    const char* categoryCode = TelemetryCategoryCode(category);
    const char* eventCode = TelemetryEventCode(event);
    if (categoryCode == nullptr || eventCode == nullptr) return;
    // Room for 15 characters and a terminator: vsnprintf cuts longer text there, and a null format
    // leaves the text empty.
    char text[16] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
    }
    OnlineTelemetryService::Get().LogEvent(categoryCode, eventCode, text);
}
