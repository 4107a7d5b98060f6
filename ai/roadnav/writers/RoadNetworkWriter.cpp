/*
 * Converts a network description into the packed records of its blocks, and separately works out
 * which grid cells each segment passes. Write quantises lengths, directions and lane sizes with
 * the small helpers, and fills each node's segment list while it goes through the segments.
 * SegmentCells works from the unquantised description, but takes its handles from the same helper
 * as Write, so both agree on a segment's shape. Segments refer to nodes, profiles and roads by
 * index, so the order of the description's lists is the order of the records.
 */
#include "ai/roadnav/writers/RoadNetworkWriter.h"

#include <cmath>
#include <cstring>

namespace RoadNetworkWriter {

namespace {

// Copies the record's bytes as they lie in memory, padding included, so the block has the layout
// and byte order of the machine that writes it. T must be trivially copyable.
template <class T> void Append(std::vector<uint8_t>& out, const T& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    out.insert(out.end(), p, p + sizeof record);
}

// Maps 0..range to 0..65535, rounding to nearest: 250 of 1000 gives 16383.75 + 0.5, stored as
// 16384. The limits are applied before the cast, because converting a float that does not fit is
// undefined.
uint16_t Quantise(float value, float range) {
    const float q = value / range * 65535.0f + 0.5f;
    return q <= 0.0f ? 0 : (q >= 65535.0f ? 65535 : uint16_t(q));
}

// Maps -1..1 to -127..127, with halves rounded away from zero: -0.5 gives -63.5, stored as -64.
// The range is symmetric, so -128 is not produced.
int8_t DirectionByte(float v) {
    const float q = std::round(v * 127.0f);
    return int8_t(q < -127.0f ? -127 : (q > 127.0f ? 127 : q));
}

// Limits the value to what 14 signed bits hold. A width of 3.5 m is 286.685 units and becomes 287.
int Field14(float metres) {
    const int v = int(std::lround(metres / WRoadProfile::kUnit));
    return v < -8192 ? -8192 : (v > 8191 ? 8191 : v);
}

Vector3 Sub(const Vector3& a, const Vector3& b) {
    return Vector3{a.x - b.x, a.y - b.y, a.z - b.z};
}

float Length(const Vector3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A handle of length zero means none was given. The default points from its own node towards the
// other, so callers swap the ends for B: nodes at z 0 and 90 give +30 at A and -30 at B.
Vector3 HandleOf(const SegmentSpec& s, const Vector3& from, const Vector3& to, bool atA) {
    const Vector3 given = atA ? s.handleA : s.handleB;
    if (Length(given) > 0.0f) return given;
    const Vector3 d = Sub(to, from);
    return Vector3{d.x / 3.0f, d.y / 3.0f, d.z / 3.0f};
}

} // namespace

// Type takes bits 0 to 3, width bits 4 to 17 and offset bits 18 to 31. The masks cut off the sign
// bits of a negative field, which would otherwise spill into its neighbours. Type 1, 3.5 m and
// 1.75 m pack as 1, 287 and 143.
uint32_t LaneWord(int type, float width, float offset) {
    return (uint32_t(type) & 0xFu) | ((uint32_t(Field14(width)) & 0x3FFFu) << 4) |
           ((uint32_t(Field14(offset)) & 0x3FFFu) << 18);
}

Blocks Write(const NetworkSpec& network) {
    Blocks out;
    // Counts are stored in 16 bits, so each list must stay below 65536 entries.
    WRoadNetworkHeader header{uint16_t(network.profiles.size()), uint16_t(network.nodes.size()),
                              uint16_t(network.segments.size()), network.extraCount,
                              uint16_t(network.roads.size())};
    Append(out.header, header);
    for (const ProfileSpec& p : network.profiles) {
        WRoadProfile record{};
        // Lanes past the fifteenth are dropped; slots not used stay zero.
        record.laneCount = uint8_t(p.lanes.size() < 15 ? p.lanes.size() : 15);
        record.split = uint8_t(p.split);
        for (int i = 0; i < record.laneCount; ++i)
            record.lanes[i] = LaneWord(p.lanes[i].type, p.lanes[i].width, p.lanes[i].offset);
        Append(out.profiles, record);
    }
    // Nodes are held here and appended after the segment loop, since their segment lists are
    // filled there.
    std::vector<WRoadNode> nodes(network.nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        WRoadNode& n = nodes[i];
        n = WRoadNode{};
        n.x = network.nodes[i].position.x;
        n.y = network.nodes[i].position.y;
        n.z = network.nodes[i].position.z;
        n.index = int16_t(i);
        n.profile = int16_t(network.nodes[i].profile);
    }
    for (size_t i = 0; i < network.segments.size(); ++i) {
        const SegmentSpec& s = network.segments[i];
        for (int node : {s.a, s.b}) {
            if (node < 0 || size_t(node) >= nodes.size()) continue;
            WRoadNode& n = nodes[size_t(node)];
            // A full node does not list further segments, though their records still name it.
            // Lists run in segment order.
            if (n.segmentCount < WRoadNode::kMaxSegments) n.segments[n.segmentCount++] = uint16_t(i);
        }
        const Vector3 a = network.nodes[size_t(s.a)].position, b = network.nodes[size_t(s.b)].position;
        WRoadSegment record{};
        record.nodes[0] = uint16_t(s.a);
        record.nodes[1] = uint16_t(s.b);
        // This is the straight distance between the nodes, also for a curved segment, and it tops
        // out at 1000 m.
        record.length = Quantise(Length(Sub(b, a)), 1000.0f);
        record.road = int16_t(s.road);
        record.index = uint16_t(i);
        record.flags = s.flags;
        const Vector3 ha = HandleOf(s, a, b, true), hb = HandleOf(s, b, a, false);
        const float la = Length(ha), lb = Length(hb);
        record.handleLengthA = Quantise(la, 500.0f);
        record.handleLengthB = Quantise(lb, 500.0f);
        for (int k = 0; k < 3; ++k) {
            const float* va = &ha.x;
            const float* vb = &hb.x;
            // Direction and length are stored apart. When both nodes coincide and no handle is
            // given, the length is zero and the direction is written as zero instead of dividing
            // by it.
            record.handleDirA[k] = DirectionByte(la > 0.0f ? va[k] / la : 0.0f);
            record.handleDirB[k] = DirectionByte(lb > 0.0f ? vb[k] / lb : 0.0f);
        }
        Append(out.segments, record);
    }
    for (const WRoadNode& n : nodes)
        Append(out.nodes, n);
    for (const RoadSpec& r : network.roads) {
        WRoad record{r.cost, r.value, 255, 0, r.nameId};
        Append(out.roads, record);
    }
    return out;
}

// The entries point into the given blocks and own nothing, so the blocks must outlive the result.
std::vector<TaggedBlock> Tagged(const Blocks& blocks) {
    return {{WRoadNetwork::kTagHeader, &blocks.header},
            {WRoadNetwork::kTagProfiles, &blocks.profiles},
            {WRoadNetwork::kTagNodes, &blocks.nodes},
            {WRoadNetwork::kTagSegments, &blocks.segments},
            {WRoadNetwork::kTagRoads, &blocks.roads}};
}

// Walks each segment in steps and enters it in the cells around every sample. Cells that no
// segment comes near have no entry in the map.
std::map<uint32_t, std::vector<uint32_t>> SegmentCells(const NetworkSpec& network, const GridShape& grid,
                                                       float margin) {
    std::map<uint32_t, std::vector<uint32_t>> cells;
    // Written as a negated comparison so that a NaN cell size is rejected along with zero and
    // negative ones.
    if (grid.rows == 0 || grid.columns == 0 || !(grid.cellSize > 0.0f)) return cells;
    // A position outside the grid counts as the nearest edge cell, so a segment that leaves the
    // grid is still listed at its border.
    auto cellOf = [&](float v, float origin, uint32_t n) {
        const int c = int(std::floor((v - origin) / grid.cellSize));
        return c < 0 ? 0 : (c >= int(n) ? int(n) - 1 : c);
    };
    for (size_t i = 0; i < network.segments.size(); ++i) {
        const SegmentSpec& s = network.segments[i];
        const Vector3 a = network.nodes[size_t(s.a)].position, b = network.nodes[size_t(s.b)].position;
        const bool curved = (s.flags & WRoadSegment::kCurved) != 0;
        const Vector3 ha = HandleOf(s, a, b, true), hb = HandleOf(s, b, a, false);
        const Vector3 p1{a.x + ha.x, a.y + ha.y, a.z + ha.z}, p2{b.x + hb.x, b.y + hb.y, b.z + hb.z};
        // Steps are at most a metre apart along the chord; a curve longer than its chord is
        // sampled more coarsely. At least one step keeps the division for t valid when both nodes
        // coincide.
        const int steps = std::max(1, int(std::ceil(Length(Sub(b, a)))));
        std::vector<uint32_t> mine;
        for (int k = 0; k <= steps; ++k) {
            const float t = float(k) / float(steps), u = 1.0f - t;
            Vector3 p;
            if (curved) {
                // The weights of a cubic Bezier curve through a and b, with p1 and p2 as control
                // points. Height is left out, as cells lie in x and z.
                const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
                p = Vector3{w0 * a.x + w1 * p1.x + w2 * p2.x + w3 * b.x, 0.0f,
                            w0 * a.z + w1 * p1.z + w2 * p2.z + w3 * b.z};
            } else {
                p = Vector3{a.x + (b.x - a.x) * t, 0.0f, a.z + (b.z - a.z) * t};
            }
            // Takes the square of cells around the sample, not a circle. With origin 0, cells of
            // 10 and margin 5, x 12 reaches from 7 to 17 and so covers columns 0 and 1.
            const int c0 = cellOf(p.x - margin, grid.origin.x, grid.columns);
            const int c1 = cellOf(p.x + margin, grid.origin.x, grid.columns);
            const int r0 = cellOf(p.z - margin, grid.origin.z, grid.rows);
            const int r1 = cellOf(p.z + margin, grid.origin.z, grid.rows);
            for (int r = r0; r <= r1; ++r)
                for (int c = c0; c <= c1; ++c) {
                    const uint32_t cell = uint32_t(r) * grid.columns + uint32_t(c);
                    std::vector<uint32_t>& list = cells[cell];
                    // Segments are handled in rising order, so if this one is already listed it is
                    // the last entry, and checking the back is enough to avoid duplicates.
                    if (list.empty() || list.back() != uint32_t(i)) list.push_back(uint32_t(i));
                }
        }
    }
    return cells;
}

} // namespace RoadNetworkWriter
