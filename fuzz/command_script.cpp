// Tokenises arbitrary text as a command script and reads it every way a
// caller may. The first byte picks how the rest is read.
#include "core/CommandScript.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    // An exact-size copy of the text: nothing after it may be read.
    std::vector<char> text(data + 1, data + size);
    CommandScript script;
    script.CommandScriptFromText("fuzz", text.empty() ? nullptr : text.data(),
                                 static_cast<uint32_t>(text.size()), (mode & 1) != 0);
    for (int guard = 0; guard < 100000; ++guard) {
        const char* command = (mode & 2) != 0 ? script.GetNextCommand() : script.FindCommand("A:");
        if (command == nullptr) break;
        while (script.PeekNextArgument() != nullptr) {
            switch ((mode >> 2) & 3) {
            case 0:
                script.GetNextArgumentInt();
                break;
            case 1:
                script.GetNextArgumentFloat();
                break;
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
    return 0;
}
