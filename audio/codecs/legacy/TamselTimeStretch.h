#pragma once
// The time-stretch node (key 200, between the resampler and the source):
// changes a voice's playing length without changing its pitch by inserting
// or dropping part of each fixed-length segment, with a linear crossfade at
// the splice offset authored for that segment.
//
// Time-stretch data of one channel (big-endian): byte 0 not read; byte 1
// half the segment length (N = 2 x it); bytes 2-5 the signed number of
// input samples the data covers; then one byte per segment, its splice
// offset less N/2. Reads never go past the data's bytes (bytes beyond them
// read as 0), and splice offsets are at most N.
#include "audio/codecs/legacy/TamselMixer.h"

#include <cstdint>

constexpr int32_t kTamselStretchMaxSegment = 510;
constexpr int32_t kTamselStretchPullLimit = 4284; // bytes: larger pulls use the private buffer

struct TamselStretchNode {
    TamselMixerNode head;
    const uint8_t* data;
    uint32_t cursor;      // offset of the next splice-offset byte
    uint32_t bytes;       // of the data
    int32_t streamQueue;  // the queue feeding the voice, -1 for a sound in memory
    float rate;           // output samples per input sample
    float error;          // accumulated output - rate x input
    int32_t segment;      // N
    int32_t remaining;    // input samples still covered by the data
    int32_t held;         // samples in the hold buffer (0 or N)
    int32_t available;    // output samples ready in the output buffer
    int32_t readPosition; // next output sample there
    float hold[kTamselStretchMaxSegment];
    float output[2 * kTamselStretchMaxSegment];
    float* input;           // private input buffer for large pulls
    uint32_t inputCapacity; // floats
    int32_t pullLimit;
};

// Sets the node up on a channel's data; false (the node is not to be used)
// when the data is shorter than its 6-byte head or its segment length is 0.
// A stretch node of a streamed voice waits for its stream queue to buffer
// what a pull needs.
bool TamselStretchInit(TamselStretchNode* node, const uint8_t* data, uint32_t bytes, int32_t mixerVoice);

// The decision for the next segment: +o (insert o samples), -o (drop) or 0
// (keep); advances the cursor and the error.
int32_t TamselStretchDecide(const uint8_t* data, uint32_t bytes, uint32_t* cursor, float* error,
                            int32_t segment, float rate);
// Input samples a pull of `count` outputs needs (the node is not changed).
int32_t TamselStretchNeed(const TamselStretchNode* node, int32_t count);
