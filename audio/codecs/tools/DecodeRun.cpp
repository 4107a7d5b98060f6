/*
 * Cuts a coded byte stream into blocks of a fixed sample count, feeds them to a Decoder and
 * collects what comes back as interleaved floats. Block sizes follow the per-codec rule in
 * StreamBytes, so the whole block list is laid out before the first sample is decoded. After that
 * the loop alternates between offering blocks to the decoder's ring and reading one piece, until a
 * read returns nothing.
 */
#include "audio/codecs/tools/DecodeRun.h"

#include "audio/codecs/CodecList.h"
#include "audio/codecs/ZavPcm.h"

namespace audio_tool {

uint32_t StreamBytes(uint32_t codecId, uint32_t channels, uint32_t samples) {
    // Frames round up, so a partial one costs its full 19 bytes: 33 samples of one channel make
    // (33 + 31) / 32 = 2 frames, 38 bytes.
    if (codecId == MakeFourCC('Z', 'a', 'v', '0')) return (samples + 31) / 32 * 19 * channels;
    if (codecId == MakeFourCC('Z', 'a', 'v', '1')) return (samples + 127) / 128 * 76 * channels;
    if (codecId == MakeFourCC('P', '6', 'B', '0') || codecId == MakeFourCC('P', '6', 'L', '0'))
        return samples * 2 * channels;
    return 0;
}

bool DecodeStream(Rig& rig, uint32_t codecId, uint32_t channels, const std::vector<uint8_t>& stream,
                  uint32_t totalSamples, const DecodeOptions& options, std::vector<float>* interleaved) {
    System* system = rig.GetSystem();
    CodecRegistry* list = system->GetCodecRegistry();
    // The PCM codecs are not built in; a caller that wants them registers them.
    if (codecId == GetP6B0Descriptor()->mId) CodecList::Register(list, GetP6B0Descriptor());
    if (codecId == GetP6L0Descriptor()->mId) CodecList::Register(list, GetP6L0Descriptor());
    const CodecDescriptor* codec = CodecList::Find(list, codecId);
    if (!codec || options.blockSamples == 0 || options.readSize <= 0) return false;
    system->Lock();
    Decoder* d = Decoder::Create(list, codec, uint8_t(channels), 4, system);
    system->Unlock();
    if (!d) return false;

    struct Block {
        uint32_t offset;
        uint32_t bytes;
        int32_t samples;
    };
    std::vector<Block> blocks;
    // The last block takes the rest: 2500 samples in blocks of 1024 give 1024, 1024 and 452. Each
    // size is rounded up on its own, so a partial frame before the last block would shift every
    // later offset.
    for (uint32_t at = 0, offset = 0; at < totalSamples; at += options.blockSamples) {
        const uint32_t n =
            totalSamples - at < options.blockSamples ? totalSamples - at : options.blockSamples;
        const uint32_t bytes = StreamBytes(codecId, channels, n);
        if (offset + bytes > stream.size()) {
            Decoder::Destroy(d);
            return false;
        }
        blocks.push_back({offset, bytes, int32_t(n)});
        offset += bytes;
    }
    BufferSet out{system, nullptr, 0, 0, uint8_t(channels)};
    std::vector<float> buffer;
    bool ok = true;
    size_t next = 0;
    interleaved->clear();
    for (;;) {
        // Keep the ring topped up.
        while (next < blocks.size()) {
            const Block& b = blocks[next];
            const int32_t start = next == 0 ? options.startOffset : 0;
            const uint8_t r = Decoder::AddBlock(d, stream.data() + b.offset, b.bytes, b.samples,
                                                next == 0 ? 0 : 1, start, nullptr, 0);
            if (r == kBlockRefused) {
                ok = false;
                break;
            }
            // An accepted call does not prove that the block was stored. Unless the returned entry
            // holds this block's pointer and count, `next` stays put and the block is offered
            // again after the next Read.
            if (d->Ring()[r].mData != stream.data() + b.offset || d->Ring()[r].mSampleCount != b.samples)
                break;
            ++next;
        }
        if (!ok) break;
        buffer.assign(size_t(options.readSize) * channels, 0.0f);
        out.mData = buffer.data();
        // Output is planar, channel c starting at c * readSize. The stride is 16 bits wide, which
        // bounds readSize.
        out.mChannelStride = uint16_t(options.readSize);
        const int32_t got = Decoder::Read(d, &out, options.readSize);
        if (got <= 0) break;
        for (int32_t i = 0; i < got; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                interleaved->push_back(buffer[c * uint32_t(options.readSize) + uint32_t(i)]);
    }
    Decoder::Destroy(d);
    return ok;
}

} // namespace audio_tool
