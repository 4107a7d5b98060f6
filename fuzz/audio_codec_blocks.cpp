// Feeds arbitrary blocks to the decoders of 'Zav0', 'Zav1', 'P6B0' and
// 'P6L0'. Byte 0 picks the codec and the vector unit, byte 1 the channel
// count (1 to 6); then come blocks {sample count (2 bytes), start offset
// (2 bytes), continuation, read size, payload length (2 bytes), payload}.
// Each payload sits in its own buffer of exactly its length, so a decoder
// reading past a block is caught; every block the decoder takes is read
// out before its buffer goes.
#include "audio/codecs/CodecList.h"
#include "audio/codecs/ZavPcm.h"
#include "audio/codecs/tools/PlayerRig.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

using namespace xj::audio::core;

namespace {

System* TheSystem() {
    static audio_tool::CountingAllocator heap;
    static System* system = [] {
        System* s = System::CreateInstance(&heap, 0x1000);
        if (!s) std::abort();
        CodecRegistry* list = s->GetCodecRegistry();
        RegisterBuiltInCodecs(list);
        CodecList::Register(list, GetP6B0Descriptor());
        CodecList::Register(list, GetP6L0Descriptor());
        return s;
    }();
    return system;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    System* system = TheSystem();
    static const uint32_t kIds[4] = {MakeFourCC('Z', 'a', 'v', '0'), MakeFourCC('Z', 'a', 'v', '1'),
                                     MakeFourCC('P', '6', 'B', '0'), MakeFourCC('P', '6', 'L', '0')};
    const CodecDescriptor* codec = CodecList::Find(system->GetCodecRegistry(), kIds[data[0] & 3]);
    SetVectorUnit((data[0] & 4) != 0);
    const uint8_t channels = uint8_t(data[1] % 6 + 1);
    Decoder* d = Decoder::Create(system->GetCodecRegistry(), codec, channels, 3, system);
    if (!d) std::abort();
    std::vector<float> out(size_t(channels) * 300);
    BufferSet set{system, out.data(), 0, 300, channels};
    std::deque<std::vector<uint8_t>> held; // one per ring entry, oldest first
    size_t at = 2;
    while (at + 8 <= size) {
        const int32_t count = int32_t(data[at] << 8 | data[at + 1]) - 4;
        const int32_t offset = int32_t(data[at + 2] << 8 | data[at + 3]) % 2000;
        const uint8_t continuation = data[at + 4] & 1;
        const int32_t read = data[at + 5] + 1;
        const size_t length = size_t(data[at + 6] << 8 | data[at + 7]);
        at += 8;
        const size_t take = length < size - at ? length : size - at;
        std::vector<uint8_t> payload(data + at, data + at + take);
        at += take;
        const uint8_t r =
            Decoder::AddBlock(d, payload.empty() ? nullptr : payload.data(), uint32_t(payload.size()), count,
                              continuation, offset, nullptr, 0);
        if (r != kBlockRefused && d->Ring()[r].mData == payload.data()) held.push_back(std::move(payload));
        // Read: never more than asked, never past what the ring holds.
        const int32_t got = Decoder::Read(d, &set, read);
        if (got < 0 || got > read) std::abort();
        // Retired blocks may go.
        while (!held.empty() && held.size() > 3)
            held.pop_front();
        size_t inRing = 0;
        for (uint8_t i = 0; i < 3; ++i)
            inRing += d->Ring()[i].mSampleCount != 0;
        while (held.size() > inRing)
            held.pop_front();
    }
    // Drain what is left.
    for (int i = 0; i < 10000 && Decoder::Read(d, &set, 300) > 0; ++i) {
    }
    Decoder::Destroy(d);
    DetectVectorUnit();
    return 0;
}
