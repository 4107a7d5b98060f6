// Fuzzes the speech frame decoder: the first byte picks marker mode (raw
// patches after 0xEE markers) and the first-frame flag, the rest is the
// coded data. Every sample delivered must be finite and no read may leave
// the data.
#include "audio/codecs/legacy/TamselSpeech.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // A copy of exactly the coded bytes, so a read past them is caught.
    const std::vector<uint8_t> coded(data + 1, data + size);
    auto* d = static_cast<TamselSpeechDecoder*>(std::calloc(1, sizeof(TamselSpeechDecoder)));
    if (d == nullptr) return 0;
    d->markerMode = data[0] & 1u;
    d->firstFrame = 1;
    const int32_t limit = int32_t(kTamselSpeechFrameSamples) * 6;
    if (TamselSpeechStart(d, coded.empty() ? data : coded.data(), int32_t(coded.size()), limit,
                          uint32_t(coded.size())) == 0) {
        std::vector<float> out(kTamselSpeechFrameSamples + 7);
        int32_t delivered = 0;
        for (int pull = 0; pull < 40 && delivered < limit; ++pull) {
            const int32_t n = TamselSpeechRead(d, out.data(), 1 + (data[0] >> 1) % uint32_t(out.size()));
            if (n < 0 || n > int32_t(out.size())) std::abort();
            for (int32_t i = 0; i < n; ++i)
                if (!std::isfinite(out[size_t(i)])) std::abort();
            if (n == 0) break;
            delivered += n;
        }
    }
    std::free(d);
    return 0;
}
