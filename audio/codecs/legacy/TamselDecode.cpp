/*
 * Maps a sound's codec type and source kind to a creation function, then uses it to build the
 * decoder and optional time-stretch node of a mixer voice. The mapping is one file-wide table that
 * set-up and codec registration fill, so its rows must be in place before voices are created.
 * Voice creation turns the type into a row and the kind and loop points into a column, allocates
 * the node size the cell states, and links what the creator accepts into the voice's chain.
 */
#include "audio/codecs/legacy/TamselDecode.h"

#include "audio/codecs/SampleHeaders.h"
#include "audio/codecs/legacy/TamselNodes.h"
#include "audio/codecs/legacy/TamselQueue.h"
#include "audio/codecs/legacy/TamselServices.h"
#include "audio/codecs/legacy/TamselSources.h"
#include "audio/codecs/legacy/TamselSpeech.h"
#include "audio/codecs/legacy/TamselSystem.h"
#include "audio/codecs/legacy/TamselTimeStretch.h"

namespace {

TamselCodecCell gTable[kTamselCodecRows][kTamselSourceColumns] = {};

} // namespace

// The -1 for an unlisted type needs no check by callers that pass it to TamselCodecCellAt, which
// answers null for it.
int TamselCodecRow(uint8_t codecType) {
    using namespace xj::audio::core;
    switch (codecType) {
    case kCodecPcm16:
        return 0;
    case kCodecAdpcm:
        return 1;
    case kCodecSpeech:
        return 2;
    case kCodecSpeech2:
        return 3;
    case kCodecMpeg:
        return 4;
    case kCodecQzLayer3:
        return 5;
    default:
        return -1;
    }
}

const TamselCodecCell* TamselCodecCellAt(int row, int column) {
    if (row < 0 || row >= kTamselCodecRows || column < 0 || column >= kTamselSourceColumns) return nullptr;
    return &gTable[row][column];
}

// A row or column outside the table is ignored without a report.
void TamselSetCodecCell(int row, int column, TamselCreateFunction create, uint32_t nodeBytes) {
    if (row < 0 || row >= kTamselCodecRows || column < 0 || column >= kTamselSourceColumns) return;
    gTable[row][column] = {create, nodeBytes};
}

void TamselResetCodecRows() {
    gTable[0][0] = {TamselCreatePcmOneShot, TamselPcmNodeBytes(0)};
    gTable[0][1] = {TamselCreatePcmLooped, TamselPcmNodeBytes(1)};
    gTable[0][2] = {TamselCreatePcmStreamed, TamselPcmNodeBytes(2)};
    gTable[1][0] = {TamselCreateAdpcmOneShot, TamselAdpcmNodeBytes(0)};
    gTable[1][1] = {TamselCreateAdpcmLooped, TamselAdpcmNodeBytes(1)};
    gTable[1][2] = {TamselCreateAdpcmStreamed, TamselAdpcmNodeBytes(2)};
    gTable[2][0] = {TamselCreateSpeechOneShot, TamselSpeechNodeBytes(0)};
    gTable[2][1] = {TamselCreateSpeechLooped, TamselSpeechNodeBytes(1)};
    gTable[2][2] = {TamselCreateSpeechStreamed, TamselSpeechNodeBytes(2)};
    // Row 3 shares row 2's creators and sizes, so this copy has to come after row 2 is filled.
    for (int c = 0; c < kTamselSourceColumns; ++c)
        gTable[3][c] = gTable[2][c];
}

void TamselClearLayer3Rows() {
    for (int r = 4; r < kTamselCodecRows; ++r)
        for (int c = 0; c < kTamselSourceColumns; ++c)
            gTable[r][c] = {};
}

int TamselQueueOfMixerVoice(int32_t mixerVoice) {
    const TamselVoice* v = TamselVoiceAt(mixerVoice);
    if (v == nullptr) return -1;
    // A negative main slot means the voice stands for itself; otherwise the queue is looked up
    // under the main slot, so every voice of a group finds the same queue.
    return TamselFindStreamQueue(v->mainSlot >= 0 ? v->mainSlot : mixerVoice);
}

bool TamselCreateVoiceNodes(int32_t mixerVoice, uint8_t codecType, int32_t sourceKind, const uint8_t* data,
                            const uint8_t* loopData, const uint8_t* timeStretch, uint32_t timeStretchBytes,
                            int32_t channels, int32_t sampleCount, int32_t loopStart, int32_t loopEnd,
                            int32_t flavour, int32_t channelIndex, uint32_t dataBytes) {
    TamselMixerVoice* v = TamselMixerVoiceAt(mixerVoice);
    if (v == nullptr) return false;
    // The old pointers are overwritten, not freed, so an earlier chain must be torn down before
    // this call. Clearing them first also means an early return leaves no stale node behind.
    v->chain = nullptr;
    v->decoderNode = v->timeStretchNode = v->resampleNode = v->lowpassNode = v->highpassNode = nullptr;
    v->positionFunction = nullptr;
    const int row = TamselCodecRow(codecType);
    int column = 0;
    if (sourceKind == kTamselStreamed) {
        column = 2;
    } else if (sourceKind == kTamselInMemory && loopEnd > 0) {
        // A loop outside the sound plays it once.
        const bool valid = loopStart >= 0 && loopStart <= loopEnd && loopEnd < sampleCount;
        // The loop end is inclusive: with 1000 samples, a loop of 0 to 999 takes column 1, while a
        // loop end of 1000 takes column 0.
        column = valid ? 1 : 0;
    }
    bool ok = true;
    const TamselCodecCell* cell = TamselCodecCellAt(row, column);
    if (cell != nullptr && cell->create != nullptr) {
        // The node is never smaller than the common header, because the header's fields are
        // written whatever size the cell gives.
        const uint32_t bytes =
            cell->nodeBytes > sizeof(TamselMixerNode) ? cell->nodeBytes : sizeof(TamselMixerNode);
        TamselMixerNode* node = TamselAllocNode(bytes, "Mixer Decoder Instance Data", kTamselSourceKey);
        if (node == nullptr) return false;
        node->channel = uint8_t(channelIndex);
        // The record lives on this stack frame, so a creator must copy what it needs and not keep
        // the pointer.
        TamselCreation record = {data,      loopData, channels,   sampleCount,
                                 loopStart, loopEnd,  mixerVoice, int32_t(TamselFeatureFlags()),
                                 flavour,   nullptr,  dataBytes};
        if (!cell->create(node, &record)) {
            // A creator may fail after setting its destroy hook, so the hook runs before the
            // memory goes. The node is not linked yet, so the chain needs no repair.
            if (node->destroy != nullptr) node->destroy(node);
            TamselFree(node);
            return false;
        }
        v->positionFunction = record.position;
        TamselInsertNode(&v->chain, node);
        v->decoderNode = node;
    }
    if (timeStretch != nullptr) {
        TamselMixerNode* node = TamselAllocNode(sizeof(TamselStretchNode), "Mixer Time Stretch Instance Data",
                                                kTamselTimeStretchKey);
        if (node == nullptr) {
            ok = false;
        } else {
            node->channel = uint8_t(channelIndex);
            // Only a streamed voice passes its own index as the feeding voice; a memory sound
            // passes -1.
            const int32_t feeding = sourceKind == kTamselStreamed ? mixerVoice : -1;
            if (TamselStretchInit(reinterpret_cast<TamselStretchNode*>(node), timeStretch, timeStretchBytes,
                                  feeding)) {
                TamselInsertNode(&v->chain, node);
                v->timeStretchNode = node;
            } else {
                // Refused stretch data does not count as a failure: the unlinked node is freed and
                // the voice plays without time stretch.
                TamselFree(node);
            }
        }
    }
    // The early returns above skip this, so a voice whose source failed keeps its former state.
    v->state = 1;
    return ok;
}
