// The save-device library's text files come from the data folder: any bytes
// must either parse into numbered texts that keep the format's bounds or be
// refused with the previous texts untouched.
#include "frontend/screens/common/FEMemcardFolders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace FEMemcardFolders;
    std::map<int, std::string> texts = {{-1, "before"}};
    std::string error;
    if (ParseLocale(reinterpret_cast<const char*>(data), size, texts, &error)) {
        for (const auto& [number, text] : texts) {
            if (number < 0 || number > kMaxLocaleNumber || text.size() > kMaxLocaleText) std::abort();
            for (char c : text)
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) std::abort();
        }
    } else if (texts.size() != 1 || texts.begin()->second != "before" || error.empty()) {
        std::abort();
    }
    return 0;
}
