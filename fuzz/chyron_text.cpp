// Chyron texts come from peers: any text through AddMessage and ShowNext, then
// 600 scroll steps with frame times taken from the input (hitches, no time,
// huge jumps), must keep the shown part inside the text. The ticks run the
// chyron's own steps: scroll, hide and the idle cycle.
#include "frontend/engine/framework/FeChyron.h"

#include "core/Timer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class Chyron final : public FeChyronBase {
public:
    Chyron() : FeChyronBase({"FUZZ.fng", nullptr, 0}, 0.0f) {}
    void OnHide() override {}
    void Post(uint32_t, uint32_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const size_t split = size / 2;
    const std::string text(reinterpret_cast<const char*>(data), split);
    Chyron chyron;
    chyron.AddMessage(text.c_str(), size > 0 ? data[0] : 0, 1.0f, true);
    chyron.ShowNext();
    const FEAnimatedTextWidget& line = chyron.TextLine();
    for (int i = 0; i < 600; ++i) {
        const uint8_t b = split + size_t(i) < size ? data[split + size_t(i)] : uint8_t(i);
        RealTimeTicks += b < 200 ? b : uint32_t(b) << 20;
        chyron.NotificationMessage(0xC98356BAu, nullptr, 0, nullptr);
        const TextScroll& s = line.Scroll();
        if (s.First() < 0 || s.Last() < s.First() || s.Last() > line.Length()) std::abort();
    }
    return 0;
}
