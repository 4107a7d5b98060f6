// Feeds any bytes to the race-day record reader, with a data layer that
// unlocks odd track keys and knows even car keys. A kept record must pass
// full validation again, stay byte-identical when stored and read back, and
// keep its texts terminated; a cleared one must equal the empty record.
#include "gameplay/GRaceDayRecord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class LenientDataLayer final : public RaceDayDataLayer {
public:
    void GetAllRaces(std::set<uint32_t>& out) override { out.clear(); }
    void GetUnlockedTracks(std::set<uint32_t>& out) override { out = {1u, 3u, 0x62000011u}; }
    void GetFilteredRaces(uint32_t, std::set<uint32_t>& out) override { out = {0x51000001u}; }
    bool IsPlayerCar(uint32_t car) override { return (car & 1u) == 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static LenientDataLayer layer;
    RaceDayDataLayerService::Scoped installed(layer);
    Gameplay::GHubRecord record;
    const bool kept = Gameplay::ReadRaceDayRecord(data, size, record);
    uint8_t image[Gameplay::GHubRecord::kSize];
    record.ToBytes(image);
    if (kept) {
        if (!record.Validate(false) || !record.IsLoaded()) std::abort();
        if (std::strlen(record.GetRaceName()) > 31 || std::strlen(record.GetGUID()) > 20) std::abort();
        Gameplay::GHubRecord again;
        if (!Gameplay::ReadRaceDayRecord(image, sizeof(image), again)) std::abort();
        uint8_t second[sizeof(image)];
        again.ToBytes(second);
        if (std::memcmp(image, second, sizeof(image)) != 0) std::abort();
        char line[64];
        for (int i = -1; i <= 8; ++i)
            record.FormatEventLine(i, line, sizeof(line));
    } else if (size == Gameplay::GHubRecord::kSize && record.IsLoaded()) {
        Gameplay::GHubRecord empty;
        empty.SetLoaded(true);
        uint8_t want[sizeof(image)];
        empty.ToBytes(want);
        if (std::memcmp(image, want, sizeof(image)) != 0) std::abort();
    }
    return 0;
}
