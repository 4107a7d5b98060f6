/*
 * Appends everything to one vector of 32-bit words, which is turned into little-endian bytes at
 * the end. The header's counts are filled in up front, while each section's byte offset is stored
 * just before that section is appended. The append order is therefore the layout, and moving a
 * section means moving its offset assignment with it. The sound bytes follow the words, in the
 * order of the source records that refer to them.
 */
#include "audio/game/writers/TrackDataWriter.h"

#include <cstring>

namespace TrackDataWriter {

namespace {

using Words = std::vector<uint32_t>;

// Keeps the float's bit pattern instead of converting its value: 1.0f becomes 0x3F800000.
uint32_t F(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

void PutScaler(Words& out, const Scaler& s) {
    out.insert(out.end(), {s.id, s.curveType, s.inputId, s.element, 0, 0, F(s.offset), F(s.scale),
                           F(s.minimum), F(s.maximum), 0});
}

void PutSegment(Words& out, const Segment& s) {
    out.insert(out.end(), {0, s.sourceValue, 0, s.curveType, F(s.start), F(s.width), F(s.gain), 0});
}

} // namespace

std::vector<uint8_t> Write(const TrackData& data) {
    Words w(24, 0);
    w[0] = data.id[0];
    w[1] = data.id[1];
    w[2] = data.id[2];
    // Counts scalers, two to a pair. The header indices are written as byte offset / 4.
    w[16 / 4] = uint32_t(2 * data.pairs.size());
    w[20 / 4] = uint32_t(data.zones.size());
    w[24 / 4] = uint32_t(data.curves.size());
    w[40 / 4] = uint32_t(data.sources.size());
    w[48 / 4] = uint32_t(data.inputs.size());
    uint32_t elements = 0;
    for (const Input& in : data.inputs) {
        w.insert(w.end(), {0, 0, 0, in.id, uint32_t(in.ranges.size()), 0, 0, 0});
        elements += uint32_t(in.ranges.size());
    }
    // The section begins at the current end: with one input, 24 + 8 words give byte offset 128.
    w[60 / 4] = uint32_t(4 * w.size());
    for (const ScalerPair& p : data.pairs) {
        PutScaler(w, p.a);
        PutScaler(w, p.b);
        w.insert(w.end(), {0, uint32_t(p.gates.size()), p.gated ? 1u : 0u, 0});
        for (const Gate& g : p.gates)
            w.insert(w.end(), {g.zoneA, g.segmentA, g.zoneB, g.segmentB});
    }
    w[64 / 4] = uint32_t(4 * w.size());
    // Zone records vary in length: 7 words, the scalers, then 16 words per segment pair, so both
    // counts are needed to step to the next.
    for (const Zone& z : data.zones) {
        w.insert(w.end(),
                 {0, uint32_t(z.pairs.size()), 0, uint32_t(z.scalers.size()), z.inputId, z.element, 0});
        w.insert(w.end(), z.scalers.begin(), z.scalers.end());
        for (const auto& pair : z.pairs) {
            PutSegment(w, pair.first);
            PutSegment(w, pair.second);
        }
    }
    w[68 / 4] = uint32_t(4 * w.size());
    for (const Curve& c : data.curves) {
        w.insert(w.end(),
                 {c.id, uint32_t(c.points.size()), 0, uint32_t(c.scalers.size()), c.inputId, c.element, 0});
        w.insert(w.end(), c.scalers.begin(), c.scalers.end());
        for (const Point& p : c.points)
            w.insert(w.end(), {0, F(p.x), F(p.y), 0});
    }
    w[72 / 4] = uint32_t(4 * w.size());
    for (const CurveOutput& o : data.outputs)
        w.insert(w.end(), {o.type, o.valueIndex, 0, 0, 0, 0, 0, 0, 0});
    w[76 / 4] = uint32_t(4 * w.size());
    for (const Input& in : data.inputs)
        for (const auto& r : in.ranges)
            w.insert(w.end(), {F(r.first), F(r.second)});
    w[80 / 4] = uint32_t(4 * w.size());
    // One zeroed word per input range, from the total gathered while writing the inputs.
    w.insert(w.end(), elements, 0);
    w[84 / 4] = uint32_t(4 * w.size());
    uint32_t values = data.sourceValues;
    // Grows the value area until the highest index used has a slot: sourceValues 2 and an index of
    // 4 give 5 words.
    for (const Source& s : data.sources)
        if (s.valueIndex + 1 > values) values = s.valueIndex + 1;
    w.insert(w.end(), values, 0);
    w[88 / 4] = uint32_t(4 * w.size());
    // The sound data follows the per-block part, each piece 4-aligned.
    uint32_t tail = 0;
    // tail is relative to the start of the sound data and advances by padded sizes: sounds of 6
    // and 10 bytes get 0 and 8.
    for (const Source& s : data.sources) {
        w.insert(w.end(), {s.type, s.valueIndex, tail, 0, 0, 0, 0, F(s.recordedRpm), 0});
        tail += (uint32_t(s.sound.size()) + 3) & ~3u;
    }
    w[92 / 4] = uint32_t(4 * w.size());
    std::vector<uint8_t> bytes;
    for (uint32_t word : w)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(word >> (8 * b)));
    // Must keep the order and rounding used for tail, or the stored offsets would miss their
    // sounds. The words end on a 4-byte boundary, so padding the whole buffer pads each sound
    // alike.
    for (const Source& s : data.sources) {
        bytes.insert(bytes.end(), s.sound.begin(), s.sound.end());
        bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
    }
    return bytes;
}

} // namespace TrackDataWriter
