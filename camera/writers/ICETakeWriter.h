#pragma once
// Writes camera take records and take bundle chunks in the stored format
// the cinematic engine loads in place (tests, fuzz seeds and the sample).
#include "camera/ice/ICETakes.h"

#include <cstdint>
#include <vector>

namespace CameraWriters {

struct TakeChannel {
    uint16_t keys = 0;              // K
    uint16_t slots = 0;             // S
    std::vector<uint16_t> slotMap;  // s(1) .. s(K-2)
    std::vector<uint16_t> keyTimes; // keys 1 .. K-1, as fractions times 65535
};

struct Take {
    float duration = 1.0f;
    TakeChannel channels[ICE::kNumChannels];
    // Values per element in index order; missing values are the default.
    std::vector<ICE::ElementWord> values[ICE::kNumElements];

    // Keys at these times (key 0 at 0 added first) over a continuous curve:
    // s(k) = k, S = K + 1.
    void Keys(uint32_t channel, const std::vector<float>& laterKeyTimes);
    void Set(uint32_t element, const std::vector<float>& v);
    void SetInt(uint32_t element, const std::vector<int32_t>& v);
};

// The stored record of a take.
std::vector<uint8_t> WriteTake(const Take& take);

struct TakeGroup {
    uint32_t key;
    std::vector<Take> takes;
};

struct TakeContext {
    uint32_t chunkId; // the context's chunk id (e.g. 0x80000002 for the shake library)
    std::vector<TakeGroup> groups;
};

// A whole take bundle chunk, its 8-byte chunk header included.
std::vector<uint8_t> WriteTakeBundle(const std::vector<TakeContext>& contexts);

// The sample's bundle: a shake library take and a front-end camera move.
std::vector<uint8_t> SampleTakeBundle();
// The same without its chunk header, for a bundle writer.
std::vector<uint8_t> SampleTakeBundlePayload();

} // namespace CameraWriters
