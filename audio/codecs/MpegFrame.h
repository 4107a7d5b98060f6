#pragma once
// MPEG audio Layer III frames (MPEG-1, MPEG-2 and MPEG-2.5) on the granule
// core: the 4-byte header, the optional CRC (skipped, not verified), the
// frame's side information with main_data_begin, and the bit reservoir, a
// ring of 2048 bytes into which every frame's main data is stored. Frames
// lie back to back in the data given; nothing searches for a sync word.
//
// Layer I and II frames, sample-rate index 3 and frames with more channels
// than the decoder holds are refused (-1), and so is a frame that does not
// fit before the data end.
#include "audio/codecs/Layer3Core.h"

namespace xj::audio::core {

constexpr uint32_t kReservoirBytes = 2048;
constexpr uint32_t kMpegOutputSamples = 1152;

class MpegFrameDecoder : public Layer3Decoder {
public:
    MpegFrameDecoder(Layer3Variant variant, const Layer3Memory* memory);

    // Frame start = the next-frame pointer; parses its header (or the stored
    // word without a pointer); on success the read pointer moves past the
    // header and the next-frame pointer past the frame. 0 or -1.
    int32_t NextFrame();
    // Parses the header at the read pointer (or the stored word) without
    // moving; 0 or -1.
    int32_t CheckHeader();
    // Starts a stream at data: the reservoir empties and the synthesis ring
    // starts silent (variant A allocates it anew, variant C clears it); the
    // hybrid history is kept. 0 or -1.
    int32_t BeginMpegStream(const uint8_t* data);
    // Points the decoder at the next frame of a stream that goes on (a
    // following block): nothing is reset. 0 or -1.
    int32_t ContinueAt(const uint8_t* data);
    // n bits (0 to 32) from the reservoir ring, byte by byte.
    uint32_t ReservoirGetBits(uint32_t n);
    // Decodes the frame at the next-frame pointer; granule g of channel c
    // goes to out + c * 1152 + g * 576. 0 or -1 (nothing consumed when the
    // header does not parse; the frame's main data stays stored when its
    // main_data_begin reaches before the data stored since the start).
    int32_t DecodeMpegFrame(float* out);

    uint32_t mStoredHeader = 0;
    const uint8_t* mNextFrame = nullptr;
    uint32_t mMainDataBegin = 0;
    uint8_t mGranulesPerFrame = 0;
    int32_t mTotal = 0;
    alignas(16) float mOutput[2][kMpegOutputSamples] = {};
    uint32_t mWriteIndex = 0;
    uint32_t mBytesRead = 0;
    uint32_t mResBitCount = 0;
    uint32_t mResWindow = 0;
    uint8_t mRing[kReservoirBytes] = {};

private:
    int32_t ParseAt(const uint8_t* p);
};

} // namespace xj::audio::core
