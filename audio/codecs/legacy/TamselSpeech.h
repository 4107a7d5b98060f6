#pragma once
// The speech codec (codec types 4 and 22): a parametric voice-band code of
// 432-sample frames. Each frame carries twelve reflection coefficients for
// an all-pole synthesis filter and four subframes of 108 samples, each with
// a pitch predictor and an excitation that is either entropy-coded pulses
// or a coarse three-level signal.
//
// Bits are read least significant first: the reader keeps 8 to 15 bits in
// hand and loads the next byte at the top of them; bytes past the data's
// end read as 0 (which also ends an escape run). In marker mode every frame
// follows a marker byte; 0xEE makes a raw patch (big-endian offset, count
// and count 16-bit samples) follow the next frame, overwriting it from the
// offset on; a patch that does not lie inside the frame or runs past the
// data is skipped.
#include "audio/codecs/legacy/TamselDecode.h"

#include <cstdint>

constexpr int32_t kTamselSpeechFrameSamples = 432;
constexpr int32_t kTamselSpeechSubframe = 108;
constexpr int32_t kTamselSpeechHistory = 324;

struct TamselSpeechDecoder {
    // Bit reader: bytes [base, base + size), next byte at base + position.
    const uint8_t* base;
    uint32_t size;
    uint32_t position;
    uint32_t buffer; // pending bits, the next in bit 0
    int32_t count;   // bits pending (8 or more after every read)
    int32_t reducedBandwidth;
    int32_t threshold; // multipulse threshold
    float gains[64];
    float k[12];
    float memory[12];      // past outputs of the synthesis filter, newest first
    float excitation[756]; // 324 history samples, then the current frame
    // The decode instance.
    int32_t left; // samples left in the current frame
    const uint8_t* frameStart;
    uint16_t patchCount;
    uint16_t patchOffset;
    int32_t limit;      // samples still to deliver from the current data
    int32_t budget;     // bytes the current data may take
    uint8_t firstFrame; // the data starts a stream (its header follows)
    uint8_t rawPending;
    uint8_t markerMode;
};

// The reflection-coefficient table.
extern const float kTamselReflection[64];

// Starts decoding `data` (at most `bytes` bytes of it are read, and no more
// than the budget) for `limit` samples: -1 when data is null or a limit is
// still pending, else 0. With the first-frame flag set the stream header is
// read and the filter state starts from zero; otherwise it carries on.
int TamselSpeechStart(TamselSpeechDecoder* decoder, const uint8_t* data, int32_t budget, int32_t limit,
                      uint32_t bytes);
void TamselSpeechReadHeader(const uint8_t* data, uint32_t bytes, TamselSpeechDecoder* decoder,
                            bool withHeader);
uint32_t TamselSpeechBits(TamselSpeechDecoder* decoder, uint32_t n);
// Decodes one frame into excitation[324..755].
void TamselSpeechDecodeFrame(TamselSpeechDecoder* decoder);
// Delivers up to n samples (the limit bounds them), decoding frames as
// needed; the samples delivered.
int32_t TamselSpeechRead(TamselSpeechDecoder* decoder, float* out, int32_t n);

// Creation functions of codec rows 2 and 3 and their node size.
bool TamselCreateSpeechOneShot(TamselMixerNode* node, TamselCreation* record);
bool TamselCreateSpeechLooped(TamselMixerNode* node, TamselCreation* record);
bool TamselCreateSpeechStreamed(TamselMixerNode* node, TamselCreation* record);
uint32_t TamselSpeechNodeBytes(int column);
