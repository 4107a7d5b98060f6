#pragma once
// QZLayer3 frames: one Layer III granule of one or two channels behind a
// one-byte header (version in bits 7-6, sample-rate index in bits 5-4,
// mode in bits 3-2, mode extension in bits 1-0), then the granule bit, the
// scfsi flags (MPEG-1 granule 1), the side information and the main data of
// each channel back to back, filled to a whole byte. No sync word, CRC or
// bit reservoir: every frame decodes from its first byte and reports the
// bytes it took.
//
// Version 1, sample-rate index 3 and a frame with more channels than the
// stream's first are refused (-1), and so is a frame whose bits run past
// the data end.
#include "audio/codecs/Layer3Core.h"

namespace xj::audio::core {

class QZLayer3FrameDecoder : public Layer3Decoder {
public:
    QZLayer3FrameDecoder(Layer3Variant variant, const Layer3Memory* memory);
    ~QZLayer3FrameDecoder() override;

    // The one-byte header; returns 0.
    int32_t ParseHeader(uint32_t header) override;
    // Starts a stream at its first frame (variants A and B allocate the
    // synthesis ring anew and, once, the decoded-frame block; variant C
    // clears its ring); 0 or -1.
    int32_t BeginFrame(const uint8_t* data) override;
    // Variants A and B: decodes the frame at the read pointer into the
    // decoded-frame block (channel 0's 576 samples, then channel 1's) and
    // sets the frame length; 0, or -1 for a refused frame.
    virtual int32_t DecodeFrame();
    // Variant C: the same into the channels' own pointers.
    int32_t DecodeFrame(float* const* channels);

    float* mDecodedFrame = nullptr;

private:
    int32_t DecodeInto(float* const* out);
    uint8_t mFrameChannels = 0; // channels the decoder's blocks hold
    uint8_t mHeaderValid = 0;
};

} // namespace xj::audio::core
