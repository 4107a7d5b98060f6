// Bytes as map tiers and an input sequence: tier indices and gate flags,
// hub positions (any float, NaN and huge ones included), sticks, pan groups,
// frame times and preview requests and completions through the map's
// directional search, tier steps, animators and preview picture. Indices
// stay in range, the animators stay finite, one preview loads at a time and
// every loaded texture is released at most once.
#include "frontend/screens/career/FEMapView.h"
#include "fuzz/InputReader.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

class HeldLoads final : public FEMapTextureLoader {
public:
    struct Pending {
        uint32_t texture;
        Done done;
        void* argument;
    };
    void Load(uint32_t texture, Done done, void* argument) override {
        pending.push_back({texture, done, argument});
        ++loads;
    }
    void Release(uint32_t) override { ++releases; }
    std::vector<Pending> pending;
    int loads = 0;
    int releases = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader in(data, size);
    // Tiers: up to 11, each with up to 8 hubs.
    const int tierCount = in.Byte() % 12;
    std::vector<FEMapTierStep> tiers;
    std::vector<FEMapCandidate> hubs;
    for (int t = 0; t < tierCount; ++t) {
        const uint8_t flags = in.Byte();
        tiers.push_back({int(int8_t(in.Byte())), (flags & 1) != 0, (flags & 2) != 0});
        const int count = in.Byte() % 9;
        for (int h = 0; h < count; ++h)
            hubs.push_back({in.Float(), in.Float(), (in.Byte() & 1) != 0});
    }
    HeldLoads loader;
    SetFEMapTextureLoader(&loader);
    FEMapAnimators animators;
    int currentTier = tiers.empty() ? -1 : 0;
    {
        FEMapPreview preview(nullptr);
        for (int step = 0; step < 256 && !in.Done(); ++step) {
            switch (in.Byte() % 6) {
            case 0: {
                const float x = in.Float(), y = in.Float(), sx = in.Float(), sy = in.Float();
                const bool raceDay = (in.Byte() & 1) != 0;
                const FEMapSearch search = FEMapSearchParameters(raceDay, (in.Byte() & 1) != 0);
                const int found = FEMapFindInDirection(x, y, sx, sy, hubs.data(), int(hubs.size()), search);
                if (found < -1 || found >= int(hubs.size())) __builtin_trap();
                if (found >= 0 && !hubs[size_t(found)].selectable) __builtin_trap();
                break;
            }
            case 1: {
                const bool forward = (in.Byte() & 1) != 0;
                const int next = forward ? FEMapNextTier(tiers.data(), int(tiers.size()), currentTier)
                                         : FEMapPreviousTier(tiers.data(), int(tiers.size()), currentTier);
                if (next < -1 || next >= int(tiers.size())) __builtin_trap();
                if (next >= 0) currentTier = next;
                break;
            }
            case 2: {
                const int group = int(int8_t(in.Byte()));
                const uint8_t how = in.Byte();
                animators.SetTarget(FEMapPanTarget(group, (how & 4) != 0), (how & 1) != 0, (how & 2) != 0);
                break;
            }
            case 3: {
                const float frame = float(in.Byte()) / 240.0f;
                animators.Advance(frame);
                const FEMapTarget now = animators.Current();
                if (!std::isfinite(now.x) || !std::isfinite(now.y) || !std::isfinite(now.zoom))
                    __builtin_trap();
                break;
            }
            case 4:
                preview.Request(uint32_t(in.Byte() % 5));
                break;
            case 5:
                if (!loader.pending.empty()) {
                    const HeldLoads::Pending done = loader.pending.front();
                    loader.pending.erase(loader.pending.begin());
                    done.done(done.argument);
                }
                break;
            }
            if (loader.pending.size() > 1) __builtin_trap();
        }
    }
    // Loads still out complete after the panel went: each releases.
    while (!loader.pending.empty()) {
        const HeldLoads::Pending done = loader.pending.front();
        loader.pending.erase(loader.pending.begin());
        done.done(done.argument);
    }
    if (loader.releases > loader.loads) __builtin_trap();
    SetFEMapTextureLoader(nullptr);
    return 0;
}
