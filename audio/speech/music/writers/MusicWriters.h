#pragma once
// Writers for the music library's inputs: map images (header, nodes with
// branches, events with actions, variables, remap lists, stream definitions,
// segment table) and the data block at the head of a music stream file
// (seek records and the 16-byte sample headers they name).
#include <cstdint>
#include <string>
#include <vector>

namespace music_test {

struct Branch {
    int8_t low;
    int8_t high;
    int16_t target;
};

struct NodeSpec {
    int16_t kind = 0; // > 0 playable (segment kind - 1), 0 decision, -1 repeat, -2 random, -3 event
    uint8_t slot = 0;
    uint8_t tag = 0;
    uint8_t repeatCount = 0;
    uint16_t remapList = 0;
    uint8_t selection = 0;
    uint8_t beatsPerBar = 0;
    uint8_t bars = 0;
    uint16_t controlNode = 0;
    uint8_t gridNumerator = 0;
    bool hasCue = false;
    uint8_t cueClass = 0;
    uint32_t word3 = 0; // event id of an event node
    std::vector<Branch> branches;
};

struct ActionSpec {
    uint32_t w0;
    uint32_t w1;
    uint32_t w2;
};

// Operand kinds.
constexpr uint32_t kLiteral = 0;
constexpr uint32_t kProperty = 1;
constexpr uint32_t kVariable = 2;

// An action: operation, target streams (bits 0..23), groups (bits 0..3),
// instance bits (0..15), operand kinds, condition role and comparison, and
// word 2.
ActionSpec Action(uint32_t op, uint32_t streams, uint32_t groups, uint32_t w2, uint32_t kindA = kLiteral,
                  uint32_t kindB = kLiteral, uint32_t role = 0, uint32_t comparison = 0,
                  uint32_t instances = 0);
// Common actions on stream slot 0 of group 0.
ActionSpec PlayNode(int16_t node, int8_t tag = -1, bool stopFirst = false);
ActionSpec Wait(uint16_t ms, uint32_t kind = kLiteral);
ActionSpec CallBack(int16_t a, uint16_t b);
ActionSpec Condition(uint32_t role, uint32_t comparison, int16_t a, int16_t b, uint32_t kindA = kLiteral,
                     uint32_t kindB = kLiteral);
ActionSpec Arithmetic(uint8_t target, uint32_t kindA, uint8_t op, int16_t second, uint32_t kindB = kLiteral);

struct EventSpec {
    uint32_t id = 0;
    uint32_t timeout = 0;
    int8_t priority = 0;
    bool notStartable = false;
    std::vector<ActionSpec> actions;
};

struct VariableSpec {
    std::string name;
    int32_t value = 0;
};

struct FileRecordSpec {
    uint32_t tag = 0;
    uint32_t priority = 0;
    uint32_t sizeA = 0;
    uint32_t sizeB = 0;
};

struct StreamDefSpec {
    uint32_t firstSegment = 0;
    uint16_t cachePolicy = 0;
    uint32_t dataSize = 0;
    std::vector<FileRecordSpec> files;
};

struct SegmentSpec {
    uint32_t position = 0; // 128-byte units
    uint32_t lengthMs = 0;
};

struct MapSpec {
    uint8_t major = 5;
    uint8_t minor = 3;
    uint16_t contentId = 1;
    uint8_t group = 0;
    std::vector<NodeSpec> nodes; // index N = nodes.size() gets a node of no stream
    std::vector<EventSpec> events;
    std::vector<VariableSpec> variables;
    std::vector<std::vector<uint32_t>> remapLists; // list k = entry k - 1: words (from << 16 | to)
    std::vector<StreamDefSpec> streamDefs;
    std::vector<SegmentSpec> segments;
};

// Where the writer put the records, for tests that damage them.
struct MapLayout {
    uint32_t nodeIndex = 0;
    std::vector<uint32_t> nodes;
    uint32_t eventIndex = 0;
    std::vector<uint32_t> events;
    uint32_t variables = 0;
    uint32_t remapBounds = 0;
    uint32_t streamDefIndex = 0;
    std::vector<uint32_t> streamDefs;
    uint32_t segments = 0;
};

std::vector<uint8_t> WriteMap(const MapSpec& spec, MapLayout* layout = nullptr);

// An 8-byte header of a SndPlayer1 sample whose data is all in the stream
// part.
std::vector<uint8_t> StreamSampleHeader(uint32_t samples, uint32_t rate = 48000, uint8_t channels = 1,
                                        uint8_t codecIndex = 4);

struct StreamSegment {
    uint32_t position = 0;       // 128-byte units, as the map's segment table has it
    std::vector<uint8_t> header; // at most 16 bytes
};

// The data block: a 40-byte head, one seek record per segment in order,
// then the 16-byte entries.
std::vector<uint8_t> WriteStreamData(const std::vector<StreamSegment>& segments);

} // namespace music_test
