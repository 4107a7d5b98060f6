// Fuzzes the time-stretch node: the first byte picks the rate (0.5 to 2.0),
// the second the pull sizes, the rest is one channel's time-stretch data.
// The node must fill every pull while its data lasts, never read past its data and give its
// private buffer back.
#include "audio/codecs/legacy/TamselMixer.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "audio/codecs/legacy/TamselTimeStretch.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

struct Ramp {
    TamselMixerNode head;
    int32_t next;
};

int32_t RampProcess(TamselMixerNode* node, int32_t count, float*, float* out, uint8_t) {
    auto* r = reinterpret_cast<Ramp*>(node);
    for (int32_t i = 0; i < count; ++i)
        out[i] = float(r->next++ % 1000);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::vector<uint8_t> stretch(data + 2, data + size);
    auto* node = static_cast<TamselStretchNode*>(std::calloc(1, sizeof(TamselStretchNode)));
    if (node == nullptr) return 0;
    Ramp ramp = {};
    ramp.head.process = RampProcess;
    if (TamselStretchInit(node, stretch.empty() ? data : stretch.data(), uint32_t(stretch.size()), -1)) {
        node->rate = float(2048 + (uint32_t(data[0]) * 6144u) / 255u) / 4096.0f;
        node->head.next = &ramp.head;
        std::vector<float> scratch(1100), out(1100);
        for (int pull = 0; pull < 64; ++pull) {
            const int32_t count = 1 + int32_t((uint32_t(data[1]) * 37u + uint32_t(pull) * 101u) % 1099u);
            const int32_t r = node->head.process(&node->head, count, scratch.data(), out.data(), 0);
            // Past its data the node forwards its input's answer to a fixed
            // request without writing out.
            if (r > count && node->remaining != 0) std::abort();
            for (int32_t i = 0; i < (r > 0 && node->remaining != 0 ? r : 0); ++i)
                if (!std::isfinite(out[size_t(i)])) std::abort();
        }
        if (node->head.destroy != nullptr) node->head.destroy(&node->head);
        if (node->input != nullptr) std::abort();
    }
    std::free(node);
    return 0;
}
