// Subtitle files of any bytes through the record reader and the subtitler's
// ticks: records stay inside the data and the clock only ever moves on.
#include "frontend/screens/shell/SubTitler.h"

#include <cstdint>
#include <cstring>

namespace {
class QuietSubTitler final : public SubTitler {
public:
    void ShowLine(uint32_t) override { ++shown; }
    unsigned shown = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<SubtitleRecord> records = Subtitles::Parse(data, size);
    if (records.size() > size / sizeof(SubtitleRecord)) __builtin_trap();
    QuietSubTitler subtitles;
    subtitles.SetRecords(records);
    // Ticks from the first bytes: steps of up to 65,535 ticks.
    uint32_t now = 1;
    float clock = 0.0f;
    for (size_t i = 0; i + 1 < size && i < 512; i += 2) {
        uint16_t step;
        std::memcpy(&step, data + i, sizeof step);
        now += step;
        subtitles.Tick(now);
        if (subtitles.GetClockSeconds() < clock) __builtin_trap();
        clock = subtitles.GetClockSeconds();
    }
    if (subtitles.shown > records.size()) __builtin_trap();
    return 0;
}
