#pragma once
// Sources of 16-bit PCM and 4-bit block-ADPCM data, for sounds in memory
// (played once or looped) and for streams (blocks taken from the voice's
// stream queue), and the ADPCM decoder object they decode with.
//
// Block ADPCM: 28 samples per block. A coded block is 15 bytes: a first
// byte with the filter in its high nibble and the shift in its low one,
// then 14 bytes of nibbles, high nibble first; each sample is K1[f] * s1 +
// K2[f] * s2 + nibble * 2^(12 - shift) (0 for shifts 13 to 15) in single
// precision, s1 the latest sample. A block whose first byte is 0xEE is raw
// (61 bytes): big-endian s1 and s2 (the histories that follow it), then 28
// big-endian 16-bit samples. Stream blocks of flavours 0 and 1 begin with
// the two histories as little-endian 16-bit values (s1 first).
#include "audio/codecs/legacy/TamselDecode.h"

#include <cstdint>

constexpr uint32_t kTamselAdpcmBlockSamples = 28;
constexpr uint32_t kTamselAdpcmBlockBytes = 15;
constexpr uint32_t kTamselAdpcmRawBlockBytes = 61;
constexpr uint8_t kTamselRawMarker = 0xEE;

struct TamselAdpcmDecoder;
using TamselAdpcmBlockRoutine = void (*)(TamselAdpcmDecoder* decoder);

struct TamselAdpcmDecoder {
    TamselAdpcmBlockRoutine routine;
    // The pull adapter.
    int32_t leftover;       // samples of the internal block not yet delivered
    int32_t remaining;      // samples of the current data run not yet delivered
    int32_t remainingBytes; // 4 x the run's samples
    const float* leftoverRead;
    float* cursor;
    float block[kTamselAdpcmBlockSamples];
    int32_t request;
    // The block state.
    int32_t toDecode; // samples the routine still decodes
    float s1;         // the latest sample
    float s2;
    const uint8_t* input;
    const uint8_t* inputEnd; // blocks past this decode as silence
    float* output;
};

// The two routines (the same decoding; the second forms each block's
// nibble terms four at a time with SSE).
void TamselAdpcmDecodeBlocks(TamselAdpcmDecoder* decoder);
void TamselAdpcmDecodeBlocksSse(TamselAdpcmDecoder* decoder);
// The routine the library's start-up feature word picks.
TamselAdpcmBlockRoutine TamselAdpcmRoutine(int32_t features);

// Bytes that n samples of coded blocks take from data on (raw blocks
// counted at their size), or 0 when they do not all lie before end.
uint32_t TamselAdpcmBlockBytes(const uint8_t* data, const uint8_t* end, uint32_t samples);

// A decoder from the library's allocation hook with every count and
// pointer 0 (null when memory runs out); freed with the free hook.
TamselAdpcmDecoder* TamselNewAdpcmDecoder(TamselAdpcmBlockRoutine routine);
// Points a decoder without samples left at n samples from data (bounded by
// end); false (nothing changes) while samples remain.
bool TamselAdpcmRepoint(TamselAdpcmDecoder* decoder, const uint8_t* data, const uint8_t* end, int32_t n);
// Decodes up to n samples into out; the samples delivered.
int32_t TamselAdpcmDecode(TamselAdpcmDecoder* decoder, float* out, int32_t n);

// Creation functions of codec rows 0 (PCM) and 1 (ADPCM), columns 0 to 2,
// and their node sizes.
bool TamselCreatePcmOneShot(TamselMixerNode* node, TamselCreation* record);
bool TamselCreatePcmLooped(TamselMixerNode* node, TamselCreation* record);
bool TamselCreatePcmStreamed(TamselMixerNode* node, TamselCreation* record);
bool TamselCreateAdpcmOneShot(TamselMixerNode* node, TamselCreation* record);
bool TamselCreateAdpcmLooped(TamselMixerNode* node, TamselCreation* record);
bool TamselCreateAdpcmStreamed(TamselMixerNode* node, TamselCreation* record);
uint32_t TamselPcmNodeBytes(int column);
uint32_t TamselAdpcmNodeBytes(int column);

// The streamed sources' report: the samples produced since the last one
// go to the stream queue when this channel reports for its stream.
void TamselReportPlayed(int32_t queue, uint8_t channel, int32_t* sinceReport);
