#pragma once
// The decode side of a mixer voice: the codec table that picks a source's
// creation function by codec type and source kind, and the creation of a
// voice's source and time-stretch nodes.
//
// Codec table rows: 0 16-bit PCM (type 8), 1 4-bit ADPCM (10), 2 and 3 the
// speech codec (4 and 22), 4 MPEG audio (16; streamed only, installed by
// TamselRegisterMpeg), 5 QzLayer3 (23; installed by TamselRegisterQzLayer3).
// Columns: 0 a sound in memory played once, 1 looped, 2 streamed. Rows 4
// and 5 survive the mixer's set-up.
#include "audio/codecs/legacy/TamselMixer.h"

#include <cstdint>

// What a creation function is given, fields in order.
struct TamselCreation {
    const uint8_t* data;     // a memory sound's data (0 for streams)
    const uint8_t* loopData; // the data at its loop start (0 for streams)
    int32_t channels;        // of the sound
    int32_t sampleCount;     // of a memory sound (0 for streams)
    int32_t loopStart;       // -1 for streams
    int32_t loopEnd;         // -1 for streams
    int32_t mixerVoice;
    int32_t features;                // the library's processor feature flags
    int32_t flavour;                 // the sound's header revision byte
    TamselPositionFunction position; // set by the creator
    uint32_t dataBytes;              // a memory sound's bytes from data on: no decoder reads past them
};

// Fills the node (its header's order and channel are set) and the record's
// position function; false when the node cannot be set up.
using TamselCreateFunction = bool (*)(TamselMixerNode* node, TamselCreation* record);

struct TamselCodecCell {
    TamselCreateFunction create;
    uint32_t nodeBytes;
};

constexpr int kTamselCodecRows = 6;
constexpr int kTamselSourceColumns = 3;
enum TamselSourceKind : int32_t { kTamselStreamed = 0, kTamselInMemory = 1 };

// The row of a codec type, or -1.
int TamselCodecRow(uint8_t codecType);
// The cell, or null outside the table.
const TamselCodecCell* TamselCodecCellAt(int row, int column);
void TamselSetCodecCell(int row, int column, TamselCreateFunction create, uint32_t nodeBytes);
// Rows 0 to 3 (the mixer's set-up).
void TamselResetCodecRows();
// Rows 4 and 5 empty again (the library's state at process start).
void TamselClearLayer3Rows();

// Builds the nodes of one mixer voice: the source (key 240) from the cell of
// the codec type and source kind (a memory sound loops only when 0 <= loop
// start <= loop end < sample count, else it plays once) and, with
// time-stretch data whose segment length is not 0, the time-stretch node
// (key 200). The voice state is then built (1). False when a node cannot be
// made (the voice is then left without a chain); an empty cell leaves the
// voice without a source.
bool TamselCreateVoiceNodes(int32_t mixerVoice, uint8_t codecType, int32_t sourceKind, const uint8_t* data,
                            const uint8_t* loopData, const uint8_t* timeStretch, uint32_t timeStretchBytes,
                            int32_t channels, int32_t sampleCount, int32_t loopStart, int32_t loopEnd,
                            int32_t flavour, int32_t channelIndex, uint32_t dataBytes = 0);

// The stream queue that feeds a mixer voice (the queue whose voice names
// the voice's main slot), or -1.
int TamselQueueOfMixerVoice(int32_t mixerVoice);
