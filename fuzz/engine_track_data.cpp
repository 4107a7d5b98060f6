// Binds arbitrary engine-sound track data the way the engine sound does and
// evaluates what binds: the first four bytes drive the engine input, the
// rest is the data. Data the check refuses leaves the block unbound and the
// registry empty; data that binds evaluates without reading outside its
// copy, and releasing the block frees the registry.
#include "audio/game/mixer/TrackMixer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

class Block : public TMIX::TrackBlock {
public:
    void BindInput(float* values, uint32_t* record) override {
        if (record[3] == 0) {
            engine = values;
            elements = record[4];
        }
    }
    float* engine = nullptr;
    uint32_t elements = 0;

protected:
    int SourceLimit() const override { return TMIX::kMaxSources; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 16)) return 0;
    const std::vector<uint8_t> track(data + 4, data + size);
    const bool accepted = TMIX::CheckTrackData(track.data(), uint32_t(track.size()), TMIX::kMaxSources);
    {
        Block b;
        const bool bound = b.Bind(track.data(), uint32_t(track.size()), true);
        if (bound != accepted) std::abort();
        if (!bound && TMIX::Sys::Get() != nullptr) std::abort();
        for (int frame = 0; bound && frame < 10; ++frame) {
            if (b.engine != nullptr)
                for (uint32_t e = 0; e < b.elements && e < 5; ++e)
                    b.engine[e] = float(data[e % 4]) * 40.0f * float(frame + 1);
            b.Evaluate();
            for (int s = 0; s < b.SourceCount(); ++s)
                (void)b.SourceValue(s);
        }
    }
    if (TMIX::Sys::Get() != nullptr) std::abort();
    return 0;
}
