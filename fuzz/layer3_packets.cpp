// Feeds arbitrary blocks to the Layer III codecs ('QL30', 'QL31', 'L32P',
// 'L32S', 'MP30') through the Decoder. Byte 0 picks the codec and the
// synthesis path, byte 1 the channel count (1 to 6); then come blocks
// {sample count (2 bytes), start offset (2 bytes), continuation, read size,
// payload length (2 bytes), payload, seek table}. Each payload and seek
// table sits in its own buffer of exactly its length, so a codec reading
// past a block or its table is caught; every block the decoder takes is
// read out before its buffers go.
#include "audio/codecs/CodecList.h"
#include "audio/codecs/Layer3Codecs.h"
#include "audio/codecs/Layer3Core.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"

#include "fuzz/AudioCore.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

using namespace xj::audio::core;

namespace {

System* TheSystem() {
    static System* system = [] {
        System* s = fuzz::AudioCore();
        CodecRegistry* list = s->GetCodecRegistry();
        RegisterBuiltInCodecs(list);
        CodecList::Register(list, GetL32PDescriptor());
        CodecList::Register(list, GetL32SDescriptor());
        CodecList::Register(list, GetMP30Descriptor());
        return s;
    }();
    return system;
}

struct Held {
    std::vector<uint8_t> payload;
    std::vector<uint8_t> seek;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    System* system = TheSystem();
    static const uint32_t kIds[5] = {MakeFourCC('Q', 'L', '3', '0'), MakeFourCC('Q', 'L', '3', '1'),
                                     MakeFourCC('L', '3', '2', 'P'), MakeFourCC('L', '3', '2', 'S'),
                                     MakeFourCC('M', 'P', '3', '0')};
    const CodecDescriptor* codec = CodecList::Find(system->GetCodecRegistry(), kIds[(data[0] & 7) % 5]);
    if (!codec) std::abort();
    const bool mmx = SetHasMmx((data[0] & 8) != 0);
    const uint8_t channels = uint8_t(data[1] % 6 + 1);
    system->Lock();
    Decoder* d = Decoder::Create(system->GetCodecRegistry(), codec, channels, 3, system);
    system->Unlock();
    if (!d) { // 'MP30' refuses more than two channels
        SetHasMmx(mmx);
        return 0;
    }
    std::vector<float> out(size_t(channels) * 600);
    BufferSet set{system, out.data(), 0, 600, channels};
    std::deque<Held> held; // one per ring entry, oldest first
    size_t at = 2;
    while (at + 8 <= size) {
        const int32_t count = int32_t(data[at] << 8 | data[at + 1]) - 4;
        const int32_t offset = int32_t(data[at + 2] << 8 | data[at + 3]) % 4000;
        const uint8_t continuation = data[at + 4] & 1;
        const int32_t read = data[at + 5] * 2 + 1;
        const size_t length = size_t(data[at + 6] << 8 | data[at + 7]);
        at += 8;
        const size_t take = length < size - at ? length : size - at;
        Held h;
        h.payload.assign(data + at, data + at + take);
        at += take;
        // The seek table holds the frame sizes the start offset skips.
        const size_t entries = size_t(offset + kLayer3StartupDelay) / 576 + 1;
        const size_t seekBytes = entries * 2 < size - at ? entries * 2 : size - at;
        h.seek.assign(data + at, data + at + seekBytes);
        at += seekBytes;
        h.seek.resize(entries * 2, 0);
        const uint8_t r =
            Decoder::AddBlock(d, h.payload.empty() ? nullptr : h.payload.data(), uint32_t(h.payload.size()),
                              count, continuation, offset, h.seek.data(), 0);
        if (r != kBlockRefused && d->Ring()[r].mData == h.payload.data()) held.push_back(std::move(h));
        const int32_t got = Decoder::Read(d, &set, read);
        if (got < 0 || got > read) std::abort();
        while (!held.empty() && held.size() > 3)
            held.pop_front();
        size_t inRing = 0;
        for (uint8_t i = 0; i < 3; ++i)
            inRing += d->Ring()[i].mSampleCount != 0;
        while (held.size() > inRing)
            held.pop_front();
    }
    for (int i = 0; i < 10000 && Decoder::Read(d, &set, 600) > 0; ++i) {
    }
    system->Lock();
    Decoder::Destroy(d);
    system->Unlock();
    SetHasMmx(mmx);
    return 0;
}
