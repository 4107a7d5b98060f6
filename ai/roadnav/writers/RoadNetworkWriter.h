#pragma once
// Writes a road network's five blocks (header, profiles, nodes, segments,
// roads) from a plain description, and the grid cells each segment crosses
// (the cells' list 3), for a track writer to put into the world's tree.
#include "ai/roadnav/WRoadNetwork.h"
#include "core/Vector.h"

#include <cstdint>
#include <map>
#include <vector>

namespace RoadNetworkWriter {

struct LaneSpec {
    int type = 1;
    float width = 3.5f;  // m
    float offset = 0.0f; // m, from the centre line (stored unsigned per side)
};

struct ProfileSpec {
    std::vector<LaneSpec> lanes;
    int split = 0; // lanes 0..split-1 carry traffic from B to A
};

struct NodeSpec {
    Vector3 position{};
    int profile = -1;
};

struct SegmentSpec {
    int a = 0, b = 0;
    int road = -1;
    uint16_t flags = 0; // data flags (connector, one-way, curved, ...)
    // The handles from each node into the segment. Zero: a third of the
    // chord along it (the direction is always written).
    Vector3 handleA{}, handleB{};
};

struct RoadSpec {
    uint16_t cost = 256;
    uint16_t value = 0;
    uint16_t nameId = 0;
};

struct NetworkSpec {
    std::vector<ProfileSpec> profiles;
    std::vector<NodeSpec> nodes;
    std::vector<SegmentSpec> segments;
    std::vector<RoadSpec> roads;
    uint16_t extraCount = 0;
};

struct Blocks {
    std::vector<uint8_t> header, profiles, nodes, segments, roads;
};

// The records: each node lists the segments that end at it (at most seven),
// lengths and handles are quantised as stored.
Blocks Write(const NetworkSpec& network);

// The five blocks with their tags, in the order a tree lists them.
struct TaggedBlock {
    uint32_t tag;
    const std::vector<uint8_t>* bytes;
};
std::vector<TaggedBlock> Tagged(const Blocks& blocks);

struct GridShape {
    Vector3 origin{};
    float cellSize = 10.0f;
    uint32_t rows = 0, columns = 0;
};

// For every cell that a segment's curve passes within `margin` metres of,
// the list-3 entries (segment index in the low 16 bits).
std::map<uint32_t, std::vector<uint32_t>> SegmentCells(const NetworkSpec& network, const GridShape& grid,
                                                       float margin = 5.0f);

// A lane word: type, width and offset in units of 100 / 8191 m.
uint32_t LaneWord(int type, float width, float offset);

} // namespace RoadNetworkWriter
