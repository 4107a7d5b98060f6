// The online service's terms of service arrive as UTF-8 text of any bytes:
// decoding into the terms screen's bounded text must stay inside its
// capacity, keep surrogate pairs whole and always end with a terminator.
#include "frontend/screens/online/FEPCOnlineLogin.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks a small capacity, so cuts fall everywhere; 0
    // stands for the screen's own.
    const int capacity = data[0] == 0 ? FEOnlineLoginStateManager::kTermsCapacity : data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<uint16_t> out;
    FEOnlineLoginStateManager::DecodeTerms(text.c_str(), capacity, out);
    if (out.empty() || out.back() != 0 || out.size() > size_t(capacity) + 1) std::abort();
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        const bool high = out[i] >= 0xD800 && out[i] < 0xDC00;
        const bool low = out[i] >= 0xDC00 && out[i] < 0xE000;
        if (high && !(out[i + 1] >= 0xDC00 && out[i + 1] < 0xE000)) std::abort();
        if (low && (i == 0 || !(out[i - 1] >= 0xD800 && out[i - 1] < 0xDC00))) std::abort();
    }
    return 0;
}
