#pragma once
// The Layer III codecs of the decoder: 'QL30' and 'QL31' (QZLayer3 packets),
// 'L32P' and 'L32S' (two further packet flavours of 'QL31') and 'MP30'
// (MPEG audio frames). A sound of c channels is carried as ceil(c / 2)
// streams of at most two channels, one core per stream; stream i carries
// channels 2i and 2i + 1. Every codec returns samples scaled by 1/32768.
//
// Packets:
//   'QL30'  per stream a record-count byte (the first stream's counts for
//           all), then that many records {flag byte, frame, raw-sample
//           block when the flag is not 0};
//   'QL31'  a marker byte, a frame, and a raw-sample block when the marker
//           is 0xEE;
//   'L32P' / 'L32S'  a big-endian 16-bit word (bit 15 extended header, bits
//           11-0 the packet length), in an extended header a 32-bit word
//           {kind 2 bits, trim count 10, raw count 10, frame length 10},
//           the frame, then raw count interleaved samples.
// A raw-sample block is {count N, offset} as big-endian 32-bit words, then N
// big-endian 16-bit samples of each channel.
//
// After each reset the first 1105 samples of a core are not delivered
// ('QL30', 'QL31'). A block's start offset is reached through its seek table
// ('QL31' family: big-endian 16-bit frame sizes).
//
// Every read stays within the block: a packet, raw block or seek step that
// would leave it is a decode error (-1, silence for that frame, the data
// pointer unchanged).
#include "audio/codecs/Decoder.h"

#include <cstdint>

namespace xj::audio::core {

constexpr uint32_t kLayer3StartupDelay = 1105;

CodecDescriptor* GetQL30Descriptor();
CodecDescriptor* GetQL31Descriptor();
CodecDescriptor* GetL32PDescriptor();
CodecDescriptor* GetL32SDescriptor();
CodecDescriptor* GetMP30Descriptor();

} // namespace xj::audio::core
