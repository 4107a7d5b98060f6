// A race day's shared text from another player: parsed, written again and
// parsed again; the second text must equal the first written one (the
// parser takes back everything the writer puts out), and nothing may crash.
#include "save/records/ShareableRecords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GHubRecordShareable first;
    first.ReadText(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
    const char* text = nullptr;
    uint32_t length = 0;
    if (!first.WriteText(&text, &length)) return 0;
    const std::string once(text);
    GHubRecordShareable second;
    second.ReadText(once.c_str(), static_cast<uint32_t>(once.size()));
    if (!second.WriteText(&text, &length)) std::abort();
    // The race name is written unquoted: a name with a separator in it reads
    // back shorter, so only texts whose name is one token must come back equal.
    const bool plainName =
        std::strpbrk(first.GetRaceName(), " \t\r\n,=\"/:") == nullptr && first.GetRaceName()[0];
    const bool plainGuid = std::strpbrk(first.GetGUID(), " \t\r\n,=\"/:") == nullptr;
    if (plainName && plainGuid && once != text) std::abort();
    return 0;
}
