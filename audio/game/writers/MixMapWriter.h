#pragma once
// Writer of mix maps ("SOUND\MixMaps\*.mxb"), the dynamic mixer's graph
// description, shared by the tests, the fuzz seeds, the benchmark and
// tarmac-mkdata.
//
// Format (little-endian 32-bit words, offsets in bytes):
//   word 0   a value the map keeps; word 1 the group count (one group per
//            sound-state manager index, at most 256); word 2 the offset of
//            the group table, one offset per group (-1: the group is absent).
//   A group: seven words; words 1..6 are offsets from the group's start
//            (-1: absent) of its mix controllers, positional controllers,
//            sub-mixes, master mixes, output-entry lists and event
//            controllers. A section (all but the output-entry lists) starts
//            with four words (record count, a total, two unread words); its
//            records follow back to back.
//   Records (words):
//     mix controller  0 input reference, bits 24-27 the curve type; 1 low 16
//                     bits a signed level in mB (>= 0: depth and offset,
//                     < 0: depth), bits 16-20 n; then n scale references
//     positional      0 its own reference (kind 0x80000000, bits 24-27 the
//                     number k of sub-records, bits 0-23 the position
//                     controller whose connection it reads); k sub-records of
//                     six words: 0 bits 12-15 distance source, 8-11 angle
//                     source, 24-27 mode; 1 low 16 bits the Doppler scale,
//                     bits 28-31, 16-19, 24-27, 20-23 the curve types of
//                     angle quadrants 0..3; 2..5 per quadrant: bits 0-14 the
//                     inner, 16-30 the outer distance in metres
//     sub-mix         0 bits 8-15 its id, 16-23 n (bit 28 clear); 1 bits
//                     16-30 the upper bound, low 16 bits the lower bound (as
//                     a signed 16-bit number); then n input references
//     master mix      0 bits 16-23 n; 1 high 16 bits a signed offset in mB;
//                     2 the target node's reference; then n inputs (positional
//                     references become its positional sub-channels)
//     event           0 bits 24-27 the envelope kind (0, 1, 3), flags 0x100
//                     (hold while triggered), 0x200 (mB output), 0x400
//                     (retrigger in release); 1 level word as above, bits
//                     16-19 n; 2 the trigger reference; 3..5 stage words (bits
//                     0-11 ticks of 1/60 s, 12-15 curve type, 16-31 level; a
//                     decay's time in bits 16-27 of word 4); then n scale
//                     references
//   Output-entry lists, one per master mix in order: a header (bits 0-7 the
//   entry count, at most 31; bits 24-27 the output type: 0 and 4 volume, 1
//   pitch, 2 filter, others plain) and its entries (bits 26-30 the output
//   index, 21-25 the positional sub-channel, low 16 bits a signed offset,
//   bit 31 the raw positional angle).
//   References: bits 16-23 the group, 11-15 the instance (replaced by the
//   instance being built in its own group; a list reference into another
//   group stands for every instance of that group).
//     0x00000000  a mix controller's level (bit 28: linear), bits 0-10 its index
//     0x20000000  a sub-mix's level by id (bits 0-7), or with bit 28 a master
//                 mix's level by index (bits 0-10)
//     0x40000000  input (bits 0-3) of a sound object, its object id above
//     0x60000000  input (bits 0-3) of a controller, its object id above
//     0x80000000  a positional controller: bits 24-27 0 its level in mB, 1 its
//                 angle, 2 its linear level
//     0xA0000000  an event controller's output (bit 28: linear), bits 0-10
//                 its index
#include <cstdint>
#include <vector>

namespace MixMapWriter {

// References.
constexpr uint32_t NodeId(uint32_t manager, uint32_t state, uint32_t classIndex) {
    return (manager << 16) | (state << 11) | (classIndex << 4);
}
constexpr uint32_t ObjectInput(uint32_t manager, uint32_t state, uint32_t objectIndex, uint32_t input) {
    return 0x40000000u | NodeId(manager, state, objectIndex) | (input & 0xF);
}
constexpr uint32_t ControllerInput(uint32_t manager, uint32_t state, uint32_t controllerIndex,
                                   uint32_t input) {
    return 0x60000000u | NodeId(manager, state, controllerIndex) | (input & 0xF);
}
constexpr uint32_t ObjectTarget(uint32_t manager, uint32_t state, uint32_t objectIndex) {
    return ObjectInput(manager, state, objectIndex, 0);
}
constexpr uint32_t MixLevel(uint32_t group, uint32_t instance, uint32_t index, bool linear = false) {
    return (linear ? 0x10000000u : 0u) | (group << 16) | (instance << 11) | (index & 0x7FF);
}
constexpr uint32_t SubMixLevel(uint32_t group, uint32_t instance, uint32_t id) {
    return 0x20000000u | (group << 16) | (instance << 11) | (id & 0xFF);
}
constexpr uint32_t MasterLevel(uint32_t group, uint32_t instance, uint32_t index) {
    return 0x30000000u | (group << 16) | (instance << 11) | (index & 0x7FF);
}
// The positional controller that reads the connection of a position
// controller; `selector` 0 level, 1 angle, 2 linear level.
constexpr uint32_t Positional(uint32_t manager, uint32_t state, uint32_t controllerIndex,
                              uint32_t selector = 0) {
    return 0x80000000u | ((selector & 0xF) << 24) | NodeId(manager, state, controllerIndex);
}
constexpr uint32_t EventLevel(uint32_t group, uint32_t instance, uint32_t index, bool linear = false) {
    return 0xA0000000u | (linear ? 0x10000000u : 0u) | (group << 16) | (instance << 11) | (index & 0x7FF);
}
constexpr uint32_t StageWord(uint32_t ticks, uint32_t curve, uint32_t level) {
    return (ticks & 0xFFF) | ((curve & 0xF) << 12) | (level << 16);
}

struct MixController {
    uint32_t input = 0;
    uint32_t curveType = 0;
    int16_t level = 0;
    std::vector<uint32_t> scales;
};

struct PositionalSub {
    uint32_t distanceSource = 0;
    uint32_t angleSource = 0;
    uint32_t mode = 0;
    uint16_t doppler = 0;
    uint32_t curve[4] = {0, 0, 0, 0};
    uint16_t inner[4] = {0, 0, 0, 0};
    uint16_t outer[4] = {100, 100, 100, 100};
};

struct PositionalController {
    uint32_t reference = 0; // a Positional() reference (its selector ignored)
    std::vector<PositionalSub> subs;
};

struct SubMix {
    uint8_t id = 0;
    uint16_t upper = 0;
    int16_t lower = -10000;
    std::vector<uint32_t> inputs;
};

struct OutputEntry {
    uint32_t index = 0;
    uint32_t channel = 31; // 31: no positional sub-channel
    int16_t offset = 0;
    bool raw = false;
};

struct MasterMix {
    int16_t offset = 0;
    uint32_t target = 0;
    std::vector<uint32_t> inputs;
    uint32_t outputType = 0;
    std::vector<OutputEntry> outputs;
};

struct EventController {
    uint32_t kind = 0;
    uint32_t flags = 0;
    int16_t level = 0;
    uint32_t trigger = 0;
    uint32_t stages[3] = {0, 0, 0};
    std::vector<uint32_t> scales;
};

struct Group {
    bool present = true;
    std::vector<MixController> mixes;
    std::vector<PositionalController> positionals;
    std::vector<SubMix> subs;
    std::vector<MasterMix> masters;
    std::vector<EventController> events;
};

struct MixMap {
    uint32_t kept = 0;
    std::vector<Group> groups;
};

std::vector<uint8_t> Write(const MixMap& map);

// The sample maps: every manager's objects heard through the controllers of
// their states (one player's or two players' races).
MixMap SampleMap(int players);

} // namespace MixMapWriter
