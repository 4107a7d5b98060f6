#pragma once
// Writer of engine-sound track data, the block the track mixer evaluates:
// inputs, scaler pairs, zones, curves with their outputs, and sources whose
// sound data lies in the shared tail after the per-block part.
//
// Format (little-endian 32-bit words; offsets in bytes from the block's
// start): 0..8 the data id (three words); 16 the scaler records (two per
// pair); 20 zones; 24 curves (and curve outputs); 40 sources; 48 inputs;
// 60, 64, 68, 72 the offsets of the scaler pairs, zones, curves and curve
// outputs; 76 the input ranges (two floats per element); 80 the input values
// (a float per element); 84 the source values (a float per value index);
// 88 the sources; 92 the size of the per-block part; 96 the input records.
// Records (words; "runtime" words are the mixer's):
//   input (8)        3 id, 4 elements, 6 and 7 runtime
//   scaler pair      scaler A (0-10), B (11-21), 23 n, 24 gate flag, 25
//                    runtime, then n gates {zone a, segment, zone b, segment}
//   scaler (11)      0 id, 1 curve type, 2 input id, 3 element, 5 runtime,
//                    6 offset, 7 scale, 8 minimum, 9 maximum, 10 output
//   zone             1 m, 3 k, 4 input id, 5 element, 6 runtime, k scaler
//                    ids, 2m segments of 8 words {1 source value index, 3
//                    curve type, 4 start, 5 width, 6 gain, 7 runtime}
//   curve            0 id, 1 n, 3 k, 4 input id, 5 element, 6 runtime, k
//                    scaler ids, n points {1 x, 2 y, 3 runtime}
//   curve output and source (9): 0 type ('HVL ', 'SNR ', 'CTRL'), 1 value
//                    index, 2 the sound data's offset in the tail, 3 and 8
//                    runtime, 6 event history, 7 recorded rpm
// The input of id 0 is the engine's: rpm, rpm change, load, gear value,
// throttle, its first range the recordings' rpm range.
#include <cstdint>
#include <utility>
#include <vector>

namespace TrackDataWriter {

constexpr uint32_t kHVL = 0x204C5648u;
constexpr uint32_t kSNR = 0x20524E53u;
constexpr uint32_t kCTRL = 0x4C525443u;

struct Input {
    uint32_t id = 0;
    std::vector<std::pair<float, float>> ranges; // one per element
};

struct Scaler {
    uint32_t id = 0;
    uint32_t curveType = 9;
    uint32_t inputId = 0;
    uint32_t element = 0;
    float offset = 0.0f;
    float scale = 1.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
};

struct Gate {
    uint32_t zoneA = 0, segmentA = 0, zoneB = 0, segmentB = 0;
};

struct ScalerPair {
    Scaler a, b;
    bool gated = false;
    std::vector<Gate> gates;
};

struct Segment {
    uint32_t sourceValue = 0;
    uint32_t curveType = 9;
    float start = 0.0f;
    float width = 1.0f;
    float gain = 1.0f;
};

struct Zone {
    uint32_t inputId = 0;
    uint32_t element = 0;
    std::vector<uint32_t> scalers;
    std::vector<std::pair<Segment, Segment>> pairs;
};

struct Point {
    float x, y;
};

struct Curve {
    uint32_t id = 0; // the value index of the curve output it drives
    uint32_t inputId = 0;
    uint32_t element = 0;
    std::vector<uint32_t> scalers;
    std::vector<Point> points;
};

struct CurveOutput {
    uint32_t type = kCTRL;
    uint32_t valueIndex = 0;
};

struct Source {
    uint32_t type = kSNR;
    uint32_t valueIndex = 0;
    float recordedRpm = 1000.0f;
    std::vector<uint8_t> sound; // a sample file or granular synthesis data
};

struct TrackData {
    uint32_t id[3] = {1, 2, 3};
    std::vector<Input> inputs;
    std::vector<ScalerPair> pairs;
    std::vector<Zone> zones;
    std::vector<Curve> curves; // as many as outputs
    std::vector<CurveOutput> outputs;
    std::vector<Source> sources;
    uint32_t sourceValues = 0; // slots of the source values (0: one per source)
};

std::vector<uint8_t> Write(const TrackData& data);

} // namespace TrackDataWriter
