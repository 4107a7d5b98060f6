#pragma once
// Turns MPEG audio Layer III streams into the system's QZLayer3 data: each
// granule becomes a self-contained QZLayer3 frame (its main data taken out
// of the bit reservoir), and the frames go into packets of the four layouts
// ('QL30', 'QL31', 'L32P', 'L32S') with their seek tables. Streams of more
// than two channels are interleaved packet by packet from several streams.
#include <cstdint>
#include <vector>

namespace audio_tool {

struct QzGranule {
    std::vector<uint8_t> frame; // one QZLayer3 frame
    uint32_t granule = 0;       // 0 or 1
};

struct QzStream {
    uint32_t rate = 0;
    uint32_t channels = 0;
    bool lsf = false;
    std::vector<QzGranule> granules;
    uint32_t mpegFrames = 0;
};

// The granules of an MPEG stream (frames back to back from its first byte);
// false when a frame does not parse or reaches before the stored main data.
bool SplitMpegStream(const std::vector<uint8_t>& mpeg, QzStream* out);

// The frames of an MPEG stream cut at frame boundaries (offsets of each
// frame and the stream's end).
std::vector<uint32_t> MpegFrameOffsets(const std::vector<uint8_t>& mpeg);

// A raw-sample block carried beside a frame.
struct RawBlock {
    uint32_t count = 0;
    uint32_t offset = 0;
    std::vector<int16_t> samples; // count per channel, channel 0 first
};
void AppendRawBlock(const RawBlock& raw, std::vector<uint8_t>* out);

// Packets of granules [first, first + count) of each stream (streams of a
// multi-stream sound share their granule count); one packet group per
// granule ('QL30': per two granules of MPEG-1 streams, one record each).
struct Packets {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> groupOffsets; // start of each packet group
    std::vector<int16_t> seekTable;     // the layout's seek table entries
};
Packets WriteQL31Packets(const std::vector<const QzStream*>& streams, uint32_t first, uint32_t count);
Packets WriteQL30Packets(const std::vector<const QzStream*>& streams, uint32_t first, uint32_t count);
// 'L32P' and 'L32S' (the same layout). Granule `first` and the next ones get
// kind 0 trims that drop the 1105 samples of the start-up delay when
// trimDelay is set (the decoder applies no delay to these packets).
Packets WriteL32Packets(const std::vector<const QzStream*>& streams, uint32_t first, uint32_t count,
                        bool trimDelay);

// One 'L32P'/'L32S' packet with an extended header.
std::vector<uint8_t> L32Packet(const std::vector<uint8_t>& frame, bool twoChannels, uint32_t kind,
                               uint32_t trim, const std::vector<int16_t>& rawInterleaved, uint32_t rawCount);

// The seek table as stored: big-endian 16-bit entries.
std::vector<uint8_t> SeekTableBytes(const std::vector<int16_t>& entries);

} // namespace audio_tool
