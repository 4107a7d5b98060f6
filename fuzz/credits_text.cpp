// Credits files come from the data folder: any bytes (any size, an odd byte
// count, no line ends, either byte order, overlong lines) must give credit
// lines that each fit the 128-byte line buffer.
#include "frontend/screens/shell/FECredits.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    for (const std::string& line : Credits::LinesOf(data, static_cast<uint32_t>(size)))
        if (line.size() >= size_t(Credits::kLineSize)) std::abort();
    return 0;
}
