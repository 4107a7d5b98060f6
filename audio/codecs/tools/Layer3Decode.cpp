/*
 * Decodes Layer III data by two routes and returns interleaved floats. The two core functions
 * drive a frame decoder directly and scale its 16-bit range down to 1.0, while DecodeBlocks passes
 * blocks through a Decoder's ring and takes its samples unscaled. In the core loops a failed frame
 * becomes silence of the same length, so later samples keep their place. DecodeBlocks instead
 * returns false at the first refused block or empty read.
 */
#include "audio/codecs/tools/Layer3Decode.h"

#include "audio/codecs/CodecList.h"
#include "audio/codecs/Layer3Codecs.h"
#include "audio/codecs/MpegFrame.h"
#include "audio/codecs/QZLayer3Frame.h"

#include <cstring>

namespace audio_tool {

std::vector<float> DecodeMpegWithCore(Layer3Variant variant, const std::vector<uint8_t>& mpeg,
                                      uint32_t* channels) {
    std::vector<float> out;
    MpegFrameDecoder d(variant, nullptr);
    // This variant needs its histories before decoding. Room for two channels is requested because
    // the stream's count is read only after BeginMpegStream.
    if (variant == Layer3Variant::kC && !d.AllocateHistories(2)) return out;
    d.SetDataEnd(mpeg.data() + mpeg.size());
    if (d.BeginMpegStream(mpeg.data()) < 0) return out;
    *channels = d.mChannels;
    const uint32_t c = d.mChannels;
    while (d.mNextFrame && d.mNextFrame < mpeg.data() + mpeg.size()) {
        const uint8_t* before = d.mNextFrame;
        const int32_t r = d.DecodeMpegFrame(&d.mOutput[0][0]);
        // A call that leaves the position unchanged would repeat forever, so it ends the run. A
        // failure that still moved on is handled below.
        if (d.mNextFrame == before) break;
        const uint32_t n = d.mSamplesPerFrame;
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t ch = 0; ch < c; ++ch)
                out.push_back(r < 0 ? 0.0f : d.mOutput[ch][i] * (1.0f / 32768.0f));
    }
    return out;
}

std::vector<float> DecodeQzWithCore(Layer3Variant variant, const QzStream& stream) {
    std::vector<float> out;
    QZLayer3FrameDecoder d(variant, nullptr);
    if (variant == Layer3Variant::kC && !d.AllocateHistories(stream.channels)) return out;
    // Static, so all calls share this storage and two threads must not run the function at once.
    alignas(16) static float channels[2][576];
    float* outs[2] = {channels[0], channels[1]};
    bool first = true;
    for (const QzGranule& g : stream.granules) {
        d.SetDataEnd(g.frame.data() + g.frame.size());
        // Only the first granule starts the decoder; later ones just move the read position, which
        // keeps the decoder's state running. Each granule has its own vector, hence the new data
        // end every time.
        if (first) {
            if (d.BeginFrame(g.frame.data()) < 0) return out;
            first = false;
        } else {
            d.SetDataPosition(g.frame.data());
        }
        int32_t r;
        const float* decoded[2];
        if (variant == Layer3Variant::kC) {
            r = d.DecodeFrame(outs);
            decoded[0] = channels[0];
            decoded[1] = channels[1];
        } else {
            r = d.DecodeFrame();
            decoded[0] = d.mDecodedFrame;
            // In these variants the second channel follows the first after 576 floats.
            decoded[1] = d.mDecodedFrame + 576;
        }
        for (uint32_t i = 0; i < 576; ++i)
            for (uint32_t ch = 0; ch < stream.channels; ++ch)
                out.push_back(r < 0 ? 0.0f : decoded[ch][i] * (1.0f / 32768.0f));
    }
    return out;
}

CodecDescriptor* Layer3Descriptor(uint32_t codecId) {
    CodecDescriptor* all[] = {GetQL30Descriptor(), GetQL31Descriptor(), GetL32PDescriptor(),
                              GetL32SDescriptor(), GetMP30Descriptor()};
    for (CodecDescriptor* d : all)
        if (d->mId == codecId) return d;
    return nullptr;
}

bool DecodeBlocks(Rig& rig, uint32_t codecId, uint32_t channels, const std::vector<Layer3Block>& blocks,
                  int32_t readSize, std::vector<float>* interleaved) {
    System* system = rig.GetSystem();
    CodecRegistry* list = system->GetCodecRegistry();
    const CodecDescriptor* codec = CodecList::Find(list, codecId);
    // A codec missing from the registry still works, as its descriptor goes straight to Create.
    if (!codec) codec = Layer3Descriptor(codecId);
    if (!codec) return false;
    system->Lock();
    Decoder* d = Decoder::Create(list, codec, uint8_t(channels), 4, system);
    system->Unlock();
    if (!d) return false;
    // Channel c starts at c * 4096 in the buffer, so readSize must not exceed 4096.
    constexpr uint32_t kStride = 4096;
    std::vector<float> buffer(kStride * channels);
    BufferSet out = {};
    out.mData = buffer.data();
    out.mChannelStride = kStride;
    bool ok = true;
    size_t next = 0;
    // Counts what the blocks should yield: two of 1152 samples, the first starting at 100, make
    // 2204. The loop stops there, so an empty read before that is a failure.
    int64_t wanted = 0;
    for (const Layer3Block& b : blocks)
        wanted += b.samples - b.startOffset;
    int64_t got = 0;
    while (ok && got < wanted) {
        // A zero sample count marks the write entry as free, so a block is offered only when there
        // is room.
        while (next < blocks.size() && d->Ring()[d->mWriteIndex].mSampleCount == 0) {
            const Layer3Block& b = blocks[next];
            if (Decoder::AddBlock(d, b.data, b.bytes, b.samples, b.continuation, b.startOffset, b.seekTable,
                                  0) == kBlockRefused) {
                ok = false;
                break;
            }
            ++next;
        }
        if (!ok) break;
        const int32_t n = Decoder::Read(d, &out, readSize);
        if (n <= 0) {
            ok = false;
            break;
        }
        // Samples are appended; whatever the caller's vector already held stays in front.
        for (int32_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < channels; ++c)
                interleaved->push_back(buffer[c * kStride + uint32_t(i)]);
        got += n;
    }
    system->Lock();
    Decoder::Destroy(d);
    system->Unlock();
    return ok;
}

} // namespace audio_tool
