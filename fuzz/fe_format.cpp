// Format texts and the language's format records come from language files:
// any format with any typed arguments, and any number, currency, time and
// date layout, must write a terminated text inside its destination. The input
// is five lines: the number, currency, time and date layouts, then the format
// text; the first ten bytes of the input also pick the arguments' kinds and
// values.
#include "frontend/engine/text/FEFormat.h"

#include "core/TickTime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    size_t from = 0;
    while (lines.size() < 4) {
        const size_t end = input.find('\n', from);
        if (end == std::string::npos) break;
        lines.push_back(input.substr(from, end - from));
        from = end + 1;
    }
    lines.resize(4);
    const std::string format = input.substr(from < input.size() ? from : input.size());

    FENumberFormatSpec number;
    FECurrencyFormatSpec currency;
    FETimeFormatSpec time;
    FEDateFormatSpec date;
    ParseNumberFormat(lines[0].c_str(), &number);
    ParseCurrencyFormat(lines[1].c_str(), &currency);
    ParseTimeFormat(lines[2].c_str(), &time);
    ParseDateFormat(lines[3].c_str(), &date);

    std::vector<FEFormatArg> args;
    for (size_t i = 0; i < 10; ++i) {
        const uint8_t b = i < size ? data[i] : 0;
        switch (b % 4) {
        case 0:
            args.emplace_back(static_cast<int32_t>(b * 0x01010101u));
            break;
        case 1:
            args.emplace_back(static_cast<double>(b) * 1.0e35);
            break;
        case 2:
            args.emplace_back("text");
            break;
        default:
            args.emplace_back(nullptr);
            break;
        }
    }
    char small[16];
    FEvsnprintf(small, sizeof(small), format.c_str(), {args.data(), static_cast<int>(args.size())});
    char big[1024];
    FEvsnprintf(big, sizeof(big), format.c_str(), {args.data(), static_cast<int>(args.size())});

    char out[128];
    const float value = size > 0 ? static_cast<float>(data[0]) * 1.0e36f : 0.0f;
    FormatLocalizedFloat(out, sizeof(out), value, number.separator, number.groupSize, number.decimal, 9);
    FormatLocalizedCurrencyWith(out, sizeof(out), value, currency);
    char timeText[TickTime::kDefaultTextSize];
    for (unsigned flags = 0; flags < 64; ++flags) {
        FormatLocalizedTimeWith(timeText, 123, 59, 7, 99, flags, time, (flags & 1) != 0);
        FormatLocalizedTimeWith(timeText, 0, 0, 0, 5, flags, time, (flags & 2) != 0);
    }
    char dateText[kFEDateTextSize];
    FormatLocalizedDateWith(dateText, 31, 12, 2026, date);
    return 0;
}
