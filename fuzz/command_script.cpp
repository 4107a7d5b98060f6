// Tokenises arbitrary text as a command script and reads it every way a
// caller may; the same text read again yields the same. The first byte picks
// how the rest is read.
#include "core/CommandScript.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Everything the script yields read the way the mode byte picks, as text.
std::vector<std::string> ReadAll(uint8_t mode, const std::vector<char>& text) {
    std::vector<std::string> seen;
    CommandScript script;
    script.CommandScriptFromText("fuzz", text.empty() ? nullptr : text.data(),
                                 static_cast<uint32_t>(text.size()), (mode & 1) != 0);
    for (int guard = 0; guard < 100000; ++guard) {
        const char* command = (mode & 2) != 0 ? script.GetNextCommand() : script.FindCommand("A:");
        if (command == nullptr) break;
        seen.emplace_back(command);
        while (const char* peek = script.PeekNextArgument()) {
            seen.emplace_back(peek);
            switch ((mode >> 2) & 3) {
            case 0:
                seen.push_back(std::to_string(script.GetNextArgumentInt()));
                break;
            case 1: {
                const float v = script.GetNextArgumentFloat();
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                seen.push_back(std::to_string(bits));
                break;
            }
            case 2: {
                float v[3];
                script.GetNextArgumentVector3(v);
                break;
            }
            default:
                script.GetNextArgumentIfAny();
                break;
            }
        }
        script.GetNextArgument();
    }
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    // An exact-size copy of the text: nothing after it may be read.
    const std::vector<char> text(data + 1, data + size);
    // The reading depends on the text alone: a second script over the same
    // text yields the same.
    if (ReadAll(mode, text) != ReadAll(mode, text)) std::abort();
    return 0;
}
