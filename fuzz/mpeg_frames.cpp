// Fuzzes MPEG audio frame decoding on the Layer III core: byte 0 picks the
// variant (A or C), the synthesis path and the channels the decoder holds;
// the rest is a stream of frames in a buffer of exactly its length, so a
// read past it (frames, side information, main data into the reservoir) is
// caught.
#include "audio/codecs/MpegFrame.h"

#include "fuzz/AudioCore.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace xj::audio::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzz::AudioCore();
    const Layer3Variant variant = (data[0] & 1) ? Layer3Variant::kC : Layer3Variant::kA;
    const bool mmx = SetHasMmx((data[0] & 2) != 0);
    const uint32_t channels = (data[0] & 4) ? 2 : 1;
    const std::vector<uint8_t> stream(data + 1, data + size);
    {
        MpegFrameDecoder d(variant, nullptr);
        if (variant == Layer3Variant::kC && !d.AllocateHistories(channels)) std::abort();
        const uint8_t* end = stream.data() + stream.size();
        d.SetDataEnd(end);
        if (d.BeginMpegStream(stream.data()) == 0) {
            for (int frames = 0; frames < 4096 && d.mNextFrame && d.mNextFrame < end; ++frames) {
                const uint8_t* before = d.mNextFrame;
                const int32_t r = d.DecodeMpegFrame(&d.mOutput[0][0]);
                if (r != 0 && r != -1) std::abort();
                if (d.mNextFrame == before) break;
                if (d.mNextFrame > end) std::abort();
            }
        }
    }
    SetHasMmx(mmx);
    return 0;
}
