// A blueprint's shared text from another player: read, written again and
// read again; the two written texts must be equal (the reader takes back
// every field the writer puts out), and nothing may crash.
#include "save/records/ShareableRecords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BlueprintShareable first;
    if (!first.ReadText(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size))) return 0;
    uint32_t length = 0;
    const std::string once = first.WriteBlueprintText(first.Blueprint(), first.CarKey(), &length);
    BlueprintShareable second;
    if (!second.ReadText(once.c_str(), static_cast<uint32_t>(once.size()))) {
        // Only a creator name holding a quote mark cannot be written back.
        if (!std::strchr(first.CreatorName(), '"')) std::abort();
        return 0;
    }
    const std::string twice = second.WriteBlueprintText(second.Blueprint(), second.CarKey(), &length);
    if (!std::strchr(first.CreatorName(), '"') && once != twice) std::abort();
    return 0;
}
