// Builds arbitrary mix maps the way the sound system does and processes
// what builds: the first byte gives the groups' instance counts, the rest is
// the map. A map the check refuses must not build; a map that builds is
// processed for a few frames with inputs from the data without reading
// outside its arrays, allocates nothing while it runs, and gives back every
// block it took.
#include "audio/game/mixer/DynamicMixer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

class Mixer : public Zandrel::IDynamicMixer {
public:
    explicit Mixer(uint8_t seed) : mSeed(seed) {}
    bool AttachConnection(Zandrel::DMixIO*) override { return true; }
    int InstanceCount(int group) override { return 1 + ((mSeed >> (group % 8)) & 1) + (group == 3 ? 3 : 0); }

private:
    uint8_t mSeed;
};

class Counting : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char* name, unsigned flags, unsigned, unsigned) override {
        return Alloc(size, name, flags);
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        ++live;
        ++taken;
        return inner.Alloc(size, name, flags);
    }
    void Free(void* block, size_t size) override {
        --live;
        inner.Free(block, size);
    }
    QRVDMixAllocator inner;
    int live = 0;
    int taken = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const std::vector<uint8_t> map(data + 1, data + size);
    const bool accepted = Zandrel::CheckMixMap(map.data(), uint32_t(map.size()));
    Mixer mixer(data[0]);
    Counting allocator;
    {
        QRVMixMap built;
        const bool ok = built.Build(map.data(), uint32_t(map.size()), mixer, allocator);
        if (ok && !accepted) std::abort();
        if (ok) {
            // Every connection's inputs from the data; outputs only where
            // the map put blocks.
            for (int i = 0; i < built.ConnectionCount(); ++i) {
                Zandrel::DMixIO* c = built.ConnectionAt(i);
                for (int k = 0; k < Zandrel::kMixInputs; ++k)
                    c->mInputs[k] = int32_t(int8_t(map[(size_t(i) * 16 + size_t(k)) % map.size()])) * 257;
            }
            const int taken = allocator.taken;
            for (int frame = 0; frame < 8; ++frame)
                built.Process(frame % 4, 1.0f / 60.0f);
            if (allocator.taken != taken) std::abort();
        }
    }
    if (allocator.live != 0) std::abort();
    return 0;
}
