/*
 * Builds music maps and stream data in memory from plain specs, so that tests can load exact
 * binary input. The action helpers pack their arguments into three words, which WriteMap copies
 * into event records. WriteMap appends section after section and goes back to fill in the header
 * offsets and index entries once each position is known. Header offsets count bytes, while index
 * entries count 4-byte words, so records must start on a multiple of 4. Values are little-endian,
 * except in the sample headers, which are big-endian.
 */
#include "audio/speech/music/writers/MusicWriters.h"

#include <cstring>

namespace music_test {

namespace {

class Out {
public:
    uint32_t Size() const { return uint32_t(mBytes.size()); }
    void U8(uint8_t v) { mBytes.push_back(v); }
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void Align4() {
        while (mBytes.size() % 4)
            U8(0);
    }
    // Overwrites bytes that are already there and does not grow the buffer, so the space must have
    // been reserved first.
    void Put32(uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            mBytes[at + i] = uint8_t(v >> (8 * i));
    }
    void Put16(uint32_t at, uint16_t v) {
        mBytes[at] = uint8_t(v);
        mBytes[at + 1] = uint8_t(v >> 8);
    }
    std::vector<uint8_t> mBytes;
};

void WriteNode(Out& o, const NodeSpec& n) {
    // The casts and masks keep each value inside its own bits; a negative kind would otherwise
    // spread ones over slot, tag and repeat count.
    uint32_t w0 = uint16_t(n.kind) | (uint32_t(n.slot & 31u) << 16) | (uint32_t(n.tag & 63u) << 21) |
                  (uint32_t(n.repeatCount & 31u) << 27);
    // The branch count has 5 bits, so a node may have at most 31 branches: 32 would be counted as
    // 0 although all of them are still written below.
    uint32_t w1 = (n.remapList & 0xFFFu) | (uint32_t(n.branches.size() & 31u) << 12) |
                  (uint32_t(n.selection & 7u) << 17) | (uint32_t(n.beatsPerBar & 15u) << 20) |
                  (uint32_t(n.bars) << 24);
    uint32_t w2 = n.controlNode | (uint32_t(n.gridNumerator & 15u) << 24) | (n.hasCue ? 1u << 30 : 0u);
    uint32_t w3 = n.word3 & 0x00FFFFFFu;
    if (n.hasCue) w3 |= uint32_t(n.cueClass & 15u) << 24;
    o.U32(w0);
    o.U32(w1);
    o.U32(w2);
    o.U32(w3);
    for (const Branch& b : n.branches) {
        o.U8(uint8_t(b.low));
        o.U8(uint8_t(b.high));
        o.U16(uint16_t(b.target));
    }
}

} // namespace

ActionSpec Action(uint32_t op, uint32_t streams, uint32_t groups, uint32_t w2, uint32_t kindA, uint32_t kindB,
                  uint32_t role, uint32_t comparison, uint32_t instances) {
    const uint32_t w0 = (streams & 0xFFFFFFu) | ((groups & 15u) << 24) | ((instances & 15u) << 28);
    const uint32_t w1 = ((op & 0x7Fu) << 8) | ((kindA & 3u) << 16) | ((kindB & 3u) << 18) |
                        ((role & 7u) << 20) | ((comparison & 7u) << 23);
    return {w0, w1, w2};
}

ActionSpec PlayNode(int16_t node, int8_t tag, bool stopFirst) {
    // Narrowing to unsigned first keeps the sign bits of a negative argument out of its
    // neighbours. PlayNode(5, -1, true) gives 0x01FF0005 as the third word.
    return Action(4, 1, 1, uint16_t(node) | (uint32_t(uint8_t(tag)) << 16) | (stopFirst ? 1u << 24 : 0u));
}

ActionSpec Wait(uint16_t ms, uint32_t kind) {
    return Action(2, 1, 1, ms, kLiteral, kind);
}

ActionSpec CallBack(int16_t a, uint16_t b) {
    return Action(13, 1, 1, uint16_t(a) | (uint32_t(b) << 16));
}

ActionSpec Condition(uint32_t role, uint32_t comparison, int16_t a, int16_t b, uint32_t kindA,
                     uint32_t kindB) {
    return Action(1, 1, 1, uint16_t(a) | (uint32_t(uint16_t(b)) << 16), kindA, kindB, role, comparison);
}

ActionSpec Arithmetic(uint8_t target, uint32_t kindA, uint8_t op, int16_t second, uint32_t kindB) {
    // Target 2, op 1 and second -3 pack to 0xFFFD0102.
    return Action(14, 1, 1, target | (uint32_t(op) << 8) | (uint32_t(uint16_t(second)) << 16), kindA, kindB);
}

std::vector<uint8_t> WriteMap(const MapSpec& spec, MapLayout* layout) {
    MapLayout l;
    Out o;
    // Reserves the 60-byte header, zeroed, so sections can be appended behind it while its fields
    // are filled in by position.
    o.mBytes.resize(60, 0);
    o.Put32(0, 0x57594478u);
    o.mBytes[4] = spec.major;
    o.mBytes[5] = spec.minor;
    o.Put16(10, spec.contentId);
    o.mBytes[12] = spec.group;
    o.mBytes[13] = uint8_t(spec.streamDefs.size());
    o.mBytes[15] = uint8_t(spec.events.size());
    o.mBytes[17] = uint8_t(spec.variables.size());
    // Counts the spec's nodes only; the extra node appended below is not included.
    const uint16_t bound = uint16_t(spec.nodes.size());
    o.Put16(18, bound);

    // Nodes 0..N; the node at N plays on no stream and has no branches.
    std::vector<NodeSpec> nodes = spec.nodes;
    NodeSpec last;
    last.slot = 31;
    nodes.push_back(last);
    l.nodeIndex = o.Size();
    o.Put32(20, l.nodeIndex);
    for (size_t i = 0; i < nodes.size(); ++i)
        o.U16(0);
    o.Align4();
    for (size_t i = 0; i < nodes.size(); ++i) {
        // Entries are 16-bit word indexes, so a node must start below byte 262144. With one spec
        // node the index takes bytes 60 to 63, the node starts at 64 (entry 16) and, having no
        // branches, is followed by the extra node at 80 (entry 20).
        o.Put16(l.nodeIndex + 2 * uint32_t(i), uint16_t(o.Size() / 4));
        l.nodes.push_back(o.Size());
        WriteNode(o, nodes[i]);
    }

    l.eventIndex = o.Size();
    o.Put32(28, l.eventIndex);
    for (size_t i = 0; i < spec.events.size(); ++i)
        o.U16(0);
    o.Align4();
    for (size_t i = 0; i < spec.events.size(); ++i) {
        const EventSpec& e = spec.events[i];
        o.Put16(l.eventIndex + 2 * uint32_t(i), uint16_t(o.Size() / 4));
        l.events.push_back(o.Size());
        o.U32(0);
        o.U32(e.timeout);
        o.U32(0);
        // The action count takes the top 8 bits, which limits an event to 255 actions of 12 bytes
        // each.
        o.U32((e.id & 0xFFFFFFu) | (uint32_t(e.actions.size()) << 24));
        o.U32((uint32_t(uint8_t(e.priority) & 15u) << 12) | (e.notStartable ? 1u << 17 : 0u));
        for (const ActionSpec& a : e.actions) {
            o.U32(a.w0);
            o.U32(a.w1);
            o.U32(a.w2);
        }
    }

    l.variables = o.Size();
    o.Put32(36, l.variables);
    for (const VariableSpec& v : spec.variables) {
        char name[16] = {};
        // Setting 0x20 turns capitals into small letters and leaves digits alone, but changes an
        // underscore to 0x7F. Only the name's own characters are touched, so the padding stays 0;
        // a name of 16 or more fills the field with no terminator.
        for (size_t i = 0; i < v.name.size() && i < 16; ++i)
            name[i] = char(v.name[i] | 0x20);
        for (char c : name)
            o.U8(uint8_t(c));
        o.U32(uint32_t(v.value));
    }

    // Remap bounds: entry k is where list k + 1 starts (word index).
    l.remapBounds = o.Size();
    o.Put32(40, l.remapBounds);
    const uint32_t boundsAt = o.Size();
    for (size_t i = 0; i <= spec.remapLists.size(); ++i)
        o.U32(0);
    for (size_t k = 0; k < spec.remapLists.size(); ++k) {
        o.Put32(boundsAt + 4 * uint32_t(k), o.Size() / 4);
        for (uint32_t w : spec.remapLists[k])
            o.U32(w);
    }
    // One more bound than there are lists, so the last list has an end too. For lists of 2 and 3
    // words with the bounds at byte 400, the entries are 103, 105 and 108.
    o.Put32(boundsAt + 4 * uint32_t(spec.remapLists.size()), o.Size() / 4);

    l.streamDefIndex = o.Size();
    o.Put32(44, l.streamDefIndex);
    for (size_t i = 0; i < spec.streamDefs.size(); ++i)
        o.U32(0);
    for (size_t i = 0; i < spec.streamDefs.size(); ++i) {
        const StreamDefSpec& d = spec.streamDefs[i];
        o.Put32(l.streamDefIndex + 4 * uint32_t(i), o.Size() / 4);
        l.streamDefs.push_back(o.Size());
        o.U32(d.firstSegment);
        o.U16(uint16_t(d.files.size()));
        o.U16(d.cachePolicy);
        o.U32(0);
        o.U32(d.dataSize);
        o.U32(0);
        for (const FileRecordSpec& f : d.files) {
            o.U32(f.tag);
            o.U32(f.priority);
            o.U32(f.sizeA);
            o.U32(f.sizeB);
        }
    }

    l.segments = o.Size();
    o.Put32(52, l.segments);
    for (const SegmentSpec& s : spec.segments) {
        o.U32(s.position);
        o.U32(s.lengthMs);
    }
    o.Put32(56, o.Size());
    // Sections this library does not read point at the end.
    o.Put32(24, o.Size());
    o.Put32(32, o.Size());
    o.Put32(48, o.Size());
    // The layout holds byte offsets, even for records the map itself indexes in words, so a test
    // can use them directly on the returned bytes.
    if (layout) *layout = l;
    return o.mBytes;
}

std::vector<uint8_t> StreamSampleHeader(uint32_t samples, uint32_t rate, uint8_t channels,
                                        uint8_t codecIndex) {
    // Channels are stored less one, and the rate must fit in 18 bits. Stereo at 48000 Hz with
    // codec index 0 gives 0x0004BB80, stored as 00 04 BB 80.
    const uint32_t a =
        (uint32_t(codecIndex & 15u) << 24) | (uint32_t((channels - 1) & 63u) << 18) | (rate & 0x3FFFFu);
    const uint32_t b = (1u << 30) | (samples & 0x1FFFFFFFu);
    std::vector<uint8_t> h(8);
    for (int i = 0; i < 4; ++i) {
        h[i] = uint8_t(a >> (24 - 8 * i));
        h[4 + i] = uint8_t(b >> (24 - 8 * i));
    }
    return h;
}

std::vector<uint8_t> WriteStreamData(const std::vector<StreamSegment>& segments) {
    const uint32_t records = 40 + 28 * uint32_t(segments.size());
    // Rounds the records up to the next 16-byte unit, where the sample headers begin. Two segments
    // need 40 + 56 = 96 bytes, so the headers sit in units 6 and 7 and the block is 128 bytes
    // long.
    const uint32_t firstEntry = (records + 15) / 16;
    std::vector<uint8_t> block(size_t(firstEntry + segments.size()) * 16, 0);
    auto put = [&](uint32_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            block[at + i] = uint8_t(v >> (8 * i));
    };
    std::memcpy(block.data(), "WYSTREAM", 8);
    put(8, uint32_t(segments.size()));
    for (size_t i = 0; i < segments.size(); ++i) {
        const uint32_t at = 40 + 28 * uint32_t(i);
        put(at, uint32_t(i));
        put(at + 8, firstEntry + uint32_t(i));
        put(at + 12, segments[i].position);
        // Each header has one 16-byte unit: a longer one is cut off so it cannot run into the
        // next, and a shorter one leaves zeros behind it.
        std::memcpy(&block[(firstEntry + i) * 16], segments[i].header.data(),
                    segments[i].header.size() < 16 ? segments[i].header.size() : 16);
    }
    return block;
}

} // namespace music_test
