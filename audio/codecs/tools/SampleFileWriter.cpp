/*
 * Builds sample files from float samples: a packed big-endian header followed by encoded blocks,
 * divided between a RAM part and a stream part. WriteSampleFile splits the samples into sections,
 * has EncodePayload code each with an encoder of its own, and wraps the result with AppendBlock.
 * Since no encoder state passes from one block to the next, a loop can begin at any block, and a
 * section border is therefore forced at the loop start. WriteRamSample skips the encoding and
 * wraps a payload that is already coded.
 */
#include "audio/codecs/tools/SampleFileWriter.h"

#include "audio/codecs/CodecEncoder.h"
#include "audio/engine/core/PlugIn.h"

#include <cstdlib>
#include <cstring>

namespace audio_tool {

using namespace xj::audio::core;

namespace {

// The encoders' memory, from the heap.
class HeapAllocator final : public QZ::Allocator::ICoreAllocator {
public:
    void* Alloc(size_t size, const char*, unsigned, unsigned alignment, unsigned) override {
        const size_t a = alignment < 16 ? 16 : alignment;
        // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes at 16
        // become 112.
        return std::aligned_alloc(a, (size + a - 1) / a * a);
    }
    void* Alloc(size_t size, const char* name, unsigned flags) override {
        return Alloc(size, name, flags, 16, 0);
    }
    void Free(void* block, size_t) override { std::free(block); }
};

void PutBE32(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v >> 24));
    out->push_back(uint8_t(v >> 16));
    out->push_back(uint8_t(v >> 8));
    out->push_back(uint8_t(v));
}

void AppendBlock(std::vector<uint8_t>* part, const std::vector<uint8_t>& payload, int32_t samples,
                 bool last) {
    // The stored size includes the 8 bytes of the block's own header, and its top bit marks the
    // last block: a 100-byte payload gives 0x6C, or 0x8000006C when last.
    const uint32_t size = uint32_t(payload.size()) + 8;
    PutBE32(part, size | (last ? 0x80000000u : 0u));
    PutBE32(part, uint32_t(samples));
    part->insert(part->end(), payload.begin(), payload.end());
}

// Section boundaries of [begin, end): every `every` samples (0: none) and at
// `cut` when it lies inside.
std::vector<int32_t> Boundaries(int32_t begin, int32_t end, uint32_t every, int32_t cut) {
    std::vector<int32_t> points;
    for (int32_t at = begin; at < end;) {
        points.push_back(at);
        int32_t next = every ? at + int32_t(every) : end;
        if (cut > at && cut < next) next = cut;
        at = next < end ? next : end;
    }
    points.push_back(end);
    return points;
}

} // namespace

uint32_t CodecIdForIndex(uint8_t index) {
    static const uint32_t kIds[8] = {
        MakeFourCC('Z', 'a', 'v', '0'), MakeFourCC('Q', 'L', '3', '0'), MakeFourCC('P', '6', 'B', '0'),
        MakeFourCC('Q', 'X', 'm', '0'), MakeFourCC('Z', 'a', 'v', '1'), MakeFourCC('Q', 'L', '3', '1'),
        MakeFourCC('L', '3', '2', 'P'), MakeFourCC('L', '3', '2', 'S'),
    };
    return index < 8 ? kIds[index] : 0;
}

// Returns an empty payload when the codec has no encoder or it cannot be created.
std::vector<uint8_t> EncodePayload(uint32_t codecId, uint32_t channels, uint32_t rate,
                                   const float* interleaved, uint32_t frames) {
    static HeapAllocator allocator;
    const EncoderEntry* entry = FindEncoder(codecId);
    if (!entry) return {};
    CodecEncoder* e = entry->mCreate(float(rate), channels, &allocator);
    if (!e) return {};
    // Generous: every frame group, and one more for the flush.
    std::vector<uint8_t> out(size_t(frames / 32 + 2) * 19 * channels +
                             size_t(frames / 128 + 2) * 76 * channels + size_t(frames) * 2 * channels);
    uint32_t written = 0;
    uint32_t flushed = 0;
    e->Encode(interleaved, out.data(), int32_t(frames), &written);
    // Flush writes the samples the encoder still holds, so it must come after Encode and continue
    // where that stopped.
    e->Flush(out.data() + written, &flushed);
    e->Release();
    out.resize(written + flushed);
    return out;
}

std::vector<uint8_t> WriteSampleHeader(const SampleSpec& spec, int32_t length, int32_t loopByteOffset) {
    std::vector<uint8_t> h;
    // From the top: 4 zero bits, 4 for the codec, 6 for channels less one, 18 for the rate. Codec
    // 5, two channels, 48000 Hz gives 0x0504BB80.
    const uint32_t first = (0u << 28) | (uint32_t(spec.codecIndex & 15u) << 24) |
                           (uint32_t((spec.channels - 1u) & 63u) << 18) | (spec.rate & 0x3FFFFu);
    const uint32_t second = (uint32_t(spec.storage & 3u) << 30) | (spec.looped ? 1u << 29 : 0u) |
                            (uint32_t(length) & 0x1FFFFFFFu);
    PutBE32(&h, first);
    PutBE32(&h, second);
    if (spec.looped) PutBE32(&h, uint32_t(spec.loopStart));
    if (spec.storage == 2) PutBE32(&h, uint32_t(spec.ramLength));
    // The optional words have no tags, so their order and conditions are the format. A loop
    // starting exactly at ramLength counts as in the stream, because sample ramLength is the
    // stream's first.
    const bool loopInStream = spec.storage == 1 || (spec.storage == 2 && spec.ramLength <= spec.loopStart);
    if (spec.looped && loopInStream) PutBE32(&h, uint32_t(loopByteOffset));
    return h;
}

std::vector<uint8_t> WriteRamSample(const SampleSpec& spec, const std::vector<uint8_t>& payload,
                                    int32_t samples) {
    SampleSpec ram = spec;
    // One plain RAM block without a loop, whatever spec says; the header is then just two words.
    ram.storage = 0;
    ram.looped = false;
    std::vector<uint8_t> file = WriteSampleHeader(ram, samples, 0);
    AppendBlock(&file, payload, samples, false);
    return file;
}

SampleFile WriteSampleFile(const SampleSpec& spec, const std::vector<float>& interleaved) {
    SampleFile file;
    const uint32_t c = spec.channels;
    const int32_t length = int32_t(interleaved.size() / c);
    // With storage 2, ramLength must not exceed the sample count, as the RAM sections read up to
    // it.
    const int32_t ramPart = spec.storage == 0 ? length : (spec.storage == 2 ? spec.ramLength : 0);
    // -1 lies before every section, so without a loop nothing is cut or matched.
    const int32_t cut = spec.looped ? spec.loopStart : -1;
    const uint32_t id = CodecIdForIndex(spec.codecIndex);

    // The stream part first: the header names its loop block's offset.
    if (ramPart < length) {
        const std::vector<int32_t> points = Boundaries(ramPart, length, spec.streamBlockSamples, cut);
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const int32_t at = points[i];
            const int32_t count = points[i + 1] - at;
            // Taken before the block is appended, so the offset points at its size word.
            if (at == cut) file.loopByteOffset = int32_t(file.stream.size());
            const uint32_t offset = uint32_t(file.stream.size());
            AppendBlock(&file.stream,
                        EncodePayload(id, c, spec.rate, &interleaved[size_t(at) * c], uint32_t(count)), count,
                        i + 2 == points.size());
            file.blocks.push_back({true, offset, uint32_t(file.stream.size()) - offset, at, count});
        }
    }
    file.ram = WriteSampleHeader(spec, length, file.loopByteOffset);
    file.headerBytes = uint32_t(file.ram.size());
    if (ramPart > 0) {
        const std::vector<int32_t> points = Boundaries(0, ramPart, spec.ramBlockSamples, cut);
        std::vector<WrittenBlock> ramBlocks;
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            const int32_t at = points[i];
            const int32_t count = points[i + 1] - at;
            const uint32_t offset = uint32_t(file.ram.size());
            AppendBlock(&file.ram,
                        EncodePayload(id, c, spec.rate, &interleaved[size_t(at) * c], uint32_t(count)), count,
                        false);
            ramBlocks.push_back({false, offset, uint32_t(file.ram.size()) - offset, at, count});
        }
        // RAM blocks were coded second but hold the earlier samples; putting them in front keeps
        // the list in sample order. Offsets count within each block's own part, and in RAM they
        // include the header.
        file.blocks.insert(file.blocks.begin(), ramBlocks.begin(), ramBlocks.end());
    }
    return file;
}

} // namespace audio_tool
