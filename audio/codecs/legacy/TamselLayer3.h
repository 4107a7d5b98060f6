#pragma once
// Layer III decode instances of the legacy library: QzLayer3 (codec type
// 23) for streams and sounds in memory, and MPEG audio (type 16) for
// streams. A stereo stream is decoded once by its first channel's node,
// which writes the second channel into a spill buffer of the shared
// context; the second channel's node only copies from it. Sounds of more
// than two channels carry one mono stream per channel, each decoded by its
// own node.
//
// The frame drivers cut decoded frames into what the mixer asks for: after
// a reset the first 1,105 samples are dropped. QzLayer3 frames each follow
// a marker byte; a marker of 0xEE is a raw escape instead (big-endian
// offset k and count h, then h 16-bit samples per channel, interleaved)
// that replaces samples (available - k) to (available - k + h - 1) of the
// frame just decoded, and is skipped when it does not lie inside that frame
// or runs past the data. MPEG frames follow each other directly. Every read
// is bounded by the bytes of the channel's data.
#include "audio/codecs/MpegFrame.h"
#include "audio/codecs/QZLayer3Frame.h"
#include "audio/codecs/legacy/TamselDecode.h"

#include <cstdint>

constexpr int32_t kTamselLayer3Delay = 1105;

// The frame driver over either decoder.
struct TamselLayer3Driver {
    xj::audio::core::Layer3Decoder* core;
    bool mpeg;
    uint8_t channels;    // channels the driver delivers (1 or 2)
    uint32_t frameBytes; // of the last decoded frame
    const uint8_t* read;
    int32_t remaining; // bytes left from read on
    int32_t limit;     // samples still to deliver (negative: no limit)
    int32_t available; // samples of the decoded frame not yet delivered
    int32_t readIndex;
    int32_t skip;
    uint8_t resetPending;
};

// A driver over a new decoder (from the library's allocation hooks); null
// when memory runs out.
TamselLayer3Driver* TamselNewLayer3Driver(bool mpeg, uint8_t channels);
void TamselFreeLayer3Driver(TamselLayer3Driver* driver);
// The next data starts a new stream: nothing buffered, reset pending.
void TamselLayer3Reset(TamselLayer3Driver* driver);
// True while the driver still has data to deliver from.
bool TamselLayer3HoldsInput(const TamselLayer3Driver* driver);
// Gives the driver its data: 0; for MPEG -1 while it holds input (nothing
// changes) and -2 when fewer than 4 bytes are given or they do not start a
// Layer III frame header.
int TamselLayer3SetInput(TamselLayer3Driver* driver, const uint8_t* data, int32_t bytes, int32_t limit);
// Delivers up to n samples per channel into out0 (and out1 for two
// channels); the samples delivered.
int32_t TamselLayer3Read(TamselLayer3Driver* driver, float* out0, float* out1, int32_t n);

// Installs the QzLayer3 creators in codec row 5 and the MPEG streamed
// creator in row 4 (either may come before the library starts).
void TamselRegisterQzLayer3();
void TamselRegisterMpeg();
