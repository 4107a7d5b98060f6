// The terms of service come from the online service: any bytes go through
// the UTF-8 decoder into the bounded buffer the options keep and are split
// into the viewer's lines, which must hold every decoded unit but the line
// breaks, in order.
#include "frontend/engine/text/TextConversion.h"
#include "frontend/screens/options/FEPCOptionsScreens.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A small buffer, so the cut at the end is reached often.
    constexpr uint32_t kUnits = 64;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint16_t> buffer(kUnits, 0xFFFF);
    UTF8ToUCS2(buffer.data(), kUnits, text.c_str());
    size_t length = 0;
    while (length < kUnits && buffer[length] != 0)
        ++length;
    if (length >= kUnits) std::abort(); // the decoder always terminates
    const auto lines = SplitTermsLines(buffer.data(), length);
    size_t units = 0;
    for (const auto& line : lines)
        for (uint16_t c : line) {
            if (c == '\n' || c == 0) std::abort();
            ++units;
        }
    size_t breaks = 0, kept = 0;
    for (size_t i = 0; i < length; ++i) {
        if (buffer[i] == '\n') {
            ++breaks;
            if (i > 0 && buffer[i - 1] == '\r') --kept;
        } else {
            ++kept;
        }
    }
    if (units != kept) std::abort();
    if (lines.size() > breaks + 1) std::abort();
    return 0;
}
