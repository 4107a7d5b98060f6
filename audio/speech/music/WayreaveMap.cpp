// Music map files: the check made before a map is used in place, and the
// queries on the current map (nodes, branches, remaps, events, stream
// definitions, segments, variables).
#include "audio/speech/music/WayreaveInternal.h"
#include "core/CheckedData.h"

using CheckedData::ArrayInside;
using CheckedData::RangeInside;

namespace {

// Validates a music map image and then answers queries straight from its bytes. Its tables hold
// offsets counted in 4-byte words, which the queries follow without testing the image size again,
// so an image has to pass WayreaveCheckMapImage before it becomes the current map. The central
// path is Resolve: it remaps the wanted node, then steps through ChooseBranch until it reaches a
// node with a segment to play. The commit flag decides whether that walk also moves repeat
// counters, calls the node callback and starts events.
uint32_t Read32(const uint8_t* image, uint32_t offset) {
    return WayreaveRead32(image + offset);
}

// A word offset as a byte offset; false when it lies outside.
bool WordOffset(uint32_t words, uint32_t size, uint32_t* bytes) {
    // The product is taken in 64 bits because 0x40000000 words would wrap to byte 0 in 32 bits and
    // pass.
    if (uint64_t(words) * 4u > size) return false;
    *bytes = words * 4u;
    return true;
}

// Remap list k of the image (k >= 1): its first and end word indices.
bool RemapBounds(const uint8_t* image, uint32_t size, uint32_t remapSection, uint32_t k, uint32_t* first,
                 uint32_t* end) {
    // List k lies between words k - 1 and k of the section, so k + 1 words must be present; list 1
    // uses words 0 and 1.
    if (!ArrayInside(size, remapSection, k + 1, 4)) return false;
    *first = Read32(image, remapSection + 4 * (k - 1));
    *end = Read32(image, remapSection + 4 * k);
    // The end is exclusive, and with first not above it this one size test covers the whole list.
    return *first <= *end && uint64_t(*end) * 4u <= size;
}

// Null while no map is current. A non-null result from Node or StreamDef proves there is one, so
// callers holding such a result use the map without another test.
WayreaveMapState* Current() {
    return gWayreave.mCurrent;
}

} // namespace

// Accepts an image only if the tables and records the queries follow lie inside it. Each record's
// fixed part is tested before a count is read from it, and only then the array of that length.
// Branch targets and remap results are not examined here; Node tests them against the bound when
// they are looked up.
bool WayreaveCheckMapImage(const uint8_t* image, uint32_t size) {
    if (!image || size < kWayreaveMapHeaderBytes) return false;
    if (Read32(image, 0) != kWayreaveMapMagic || image[4] != 5 || image[5] != 3) return false;
    const uint32_t group = image[12];
    const uint32_t defCount = image[13];
    const uint32_t eventCount = image[15];
    const uint32_t variableCount = image[17];
    // The bound is itself a valid index, so a bound of 10 means 11 node entries.
    const uint32_t bound = WayreaveRead16(image + 18);
    if (group > 3 || defCount > kWayreaveStreams) return false;
    const uint32_t nodes = Read32(image, 20);
    const uint32_t events = Read32(image, 28);
    const uint32_t variables = Read32(image, 36);
    const uint32_t remap = Read32(image, 40);
    const uint32_t defs = Read32(image, 44);
    const uint32_t segments = Read32(image, 52);
    const uint32_t segmentEnd = Read32(image, 56);
    // Without the order test the subtraction below would wrap and give a huge segment count.
    if (segments > segmentEnd || segmentEnd > size) return false;
    const uint32_t segmentCount = (segmentEnd - segments) / kWayreaveSegmentBytes;

    // Nodes 0..N, each with its branches, its remap list and, when
    // playable, its segment.
    if (!ArrayInside(size, nodes, bound + 1, 2)) return false;
    for (uint32_t i = 0; i <= bound; ++i) {
        uint32_t at;
        if (!WordOffset(WayreaveRead16(image + nodes + 2 * i), size, &at)) return false;
        if (!RangeInside(size, at, kWayreaveNodeBytes)) return false;
        const WayreaveNode node(image + at);
        if (!ArrayInside(size, at + kWayreaveNodeBytes, node.BranchCount(), 4)) return false;
        if (node.RemapList() != 0) {
            uint32_t first, end;
            if (!RemapBounds(image, size, remap, node.RemapList(), &first, &end)) return false;
        }
        // A positive kind is a segment number counted from 1, so it may equal the count; Segment
        // subtracts 1. Zero and negative kinds have no segment.
        if (node.Kind() > 0 && uint32_t(node.Kind()) > segmentCount) return false;
    }
    if (eventCount) {
        if (!ArrayInside(size, events, eventCount, 2)) return false;
        for (uint32_t i = 0; i < eventCount; ++i) {
            uint32_t at;
            if (!WordOffset(WayreaveRead16(image + events + 2 * i), size, &at)) return false;
            if (!RangeInside(size, at, kWayreaveEventHeadBytes)) return false;
            if (!ArrayInside(size, at + kWayreaveEventHeadBytes, image[at + 15], kWayreaveActionBytes))
                return false;
        }
    }
    if (variableCount && !ArrayInside(size, variables, variableCount, kWayreaveVariableBytes)) return false;
    if (defCount) {
        if (!ArrayInside(size, defs, defCount, 4)) return false;
        for (uint32_t i = 0; i < defCount; ++i) {
            uint32_t at;
            if (!WordOffset(Read32(image, defs + 4 * i), size, &at)) return false;
            if (!RangeInside(size, at, kWayreaveStreamDefBytes)) return false;
            const uint32_t files = WayreaveRead16(image + at + 4);
            if (!ArrayInside(size, at + kWayreaveStreamDefBytes, files, kWayreaveFileRecordBytes))
                return false;
            // A first segment equal to the count is allowed and describes a definition with no
            // segments, for which DataRate returns 0.
            if (Read32(image, at) > segmentCount) return false;
        }
    }
    return true;
}

namespace WayreaveMap {

// Returns a pointer into the map image, valid only as long as the image is. The index may equal
// the bound.
const uint8_t* Node(int32_t index) {
    WayreaveMapState* m = Current();
    if (!m || index < 0 || uint32_t(index) > m->NodeBound()) return nullptr;
    const uint32_t words = WayreaveRead16(m->mSections[kSectionNodes] + 2 * index);
    return m->mImage + 4 * words;
}

// Finds the n-th decision node with this tag in index order, counting from 1, or returns -1 when
// there are fewer than n.
int32_t FindTaggedDecision(int32_t n, int32_t tag) {
    WayreaveMapState* m = Current();
    if (!m || n < 1) return -1;
    int32_t seen = 0;
    for (uint32_t i = 0; i < m->NodeBound(); ++i) {
        const WayreaveNode node(Node(int32_t(i)));
        if (node.Kind() != kNodeDecision || int32_t(node.Tag()) != tag) continue;
        if (++seen == n) return int32_t(i);
    }
    return -1;
}

const uint8_t* StreamDef(int32_t index) {
    WayreaveMapState* m = Current();
    if (!m || index < 0 || uint32_t(index) >= m->StreamDefCount()) return nullptr;
    return m->mImage + 4 * WayreaveRead32(m->mSections[kSectionStreamDefs] + 4 * index);
}

// Searches from the last event to the first, so among several matches the highest index wins. Only
// id bits set in the mask count: 0xFFFFFF asks for the full id, and a mask of 0 matches the last
// event.
const uint8_t* FindEvent(uint32_t id, uint32_t mask) {
    WayreaveMapState* m = Current();
    if (!m) return nullptr;
    for (uint32_t i = m->EventCount(); i-- > 0;) {
        const uint8_t* record = m->mImage + 4 * WayreaveRead16(m->mSections[kSectionEvents] + 2 * i);
        if ((WayreaveRead32(record + 12) & 0xFFFFFFu & mask) == (id & mask)) return record;
    }
    return nullptr;
}

// Applies the remap list of fromNode to candidate. Without a node or a list the candidate comes
// back unchanged.
int32_t Remap(int32_t fromNode, int32_t candidate) {
    const uint8_t* from = Node(fromNode);
    if (!from) return candidate;
    const uint32_t k = WayreaveNode(from).RemapList();
    if (k == 0) return candidate;
    WayreaveMapState* m = Current();
    const uint8_t* bounds = m->mSections[kSectionRemap];
    const uint32_t first = WayreaveRead32(bounds + 4 * (k - 1));
    const uint32_t end = WayreaveRead32(bounds + 4 * k);
    for (uint32_t w = first; w < end; ++w) {
        const uint32_t word = WayreaveRead32(m->mImage + 4 * w);
        // The high half is the node to replace and the low half its replacement. The search goes
        // on with the new value, so entries chain in list order: 5 to 7 followed by 7 to 9 turns 5
        // into 9, while the reverse order stops at 7.
        if (int32_t(int16_t(word >> 16)) == candidate) candidate = int16_t(word & 0xFFFFu);
    }
    return candidate;
}

// Picks the next node from the branches of this one, or returns -1 when the node, its stream or
// its branches are absent. With commit false the stream is left untouched.
int32_t ChooseBranch(int32_t index, int32_t value, bool commit) {
    WayreaveMapState* m = Current();
    const uint8_t* p = Node(index);
    if (!p) return -1;
    const WayreaveNode node(p);
    const uint32_t slot = node.Slot();
    if (slot >= kWayreaveStreams || !m->mStreams[slot] || node.BranchCount() == 0) return -1;
    WayreaveStream* s = m->mStreams[slot];
    // While this node is the stream's active repeat, the counter replaces the caller's value, so
    // the branch ranges decide which counts loop back and which leave.
    if (s->mRepeatNode == index) {
        const int32_t counter = s->Counter();
        value = counter & 0x7F;
        // The counter moves only when word 0 is at least 0x08000000 with its top bit clear.
        // Starting from 2, committed visits then select with 2, 1 and 0, and the visit that sees 0
        // releases the node so it can be armed again.
        if (commit && int32_t(node.Word(0)) > 0 && node.Word(0) >= 0x08000000u) {
            s->SetCounter(counter - 1);
            if (counter == 0) s->mRepeatNode = -1;
        }
    }
    const uint32_t count = node.BranchCount();
    for (uint32_t i = 0; i < count; ++i) {
        // Both ends of a range are inclusive and the first matching branch wins. A match with a
        // negative target ends this search and falls through to the distance search.
        if (node.BranchLow(i) <= value && node.BranchHigh(i) >= value) {
            if (node.BranchTarget(i) >= 0) return node.BranchTarget(i);
            break;
        }
    }
    // The nearest branch; a negative target comes back with bit 15 set.
    uint32_t best = 0;
    // Distance is measured to the closer end of each range: value 60 is 20 from 0..40 and 10 from
    // 70..90, so the second wins. Ties keep the earlier branch, and if none is closer than 127
    // branch 0 is used.
    int32_t bestDistance = 127;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t a = value - node.BranchLow(i);
        const int32_t b = value - node.BranchHigh(i);
        const int32_t da = a < 0 ? -a : a;
        const int32_t db = b < 0 ? -b : b;
        const int32_t d = da < db ? da : db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return int32_t(uint16_t(node.BranchTarget(best)));
}

// Walks from toNode to a playable node under the remap list of fromNode, or returns -1. With
// commit false nothing is changed and no random value is drawn, so a preview can end elsewhere
// than the committed walk. Callbacks made and events started on the way are not undone if the walk
// then fails.
int32_t Resolve(int32_t fromNode, int32_t toNode, int32_t value, bool commit) {
    WayreaveMapState* m = Current();
    if (!m || toNode < 0) return -1;
    int32_t f = Remap(fromNode, toNode);
    if (f < 0 || (f & 0x8000)) return -1;
    // A graph that loops through nodes that play nothing would never end;
    // repeat counters can take a loop at most 32 times per node.
    const uint32_t limit = 32u * (m->NodeBound() + 2u);
    for (uint32_t step = 0; step < limit; ++step) {
        const uint8_t* p = Node(f);
        if (!p) return -1;
        const WayreaveNode node(p);
        const int32_t kind = node.Kind();
        // The list runs once more on the playable node. With entries 7 to 9 and then 5 to 7, node
        // 5 became 7 on entry and becomes 9 here.
        if (kind > 0) return Remap(fromNode, f);
        if (commit) {
            WayreaveStream* s = node.Slot() < kWayreaveStreams ? m->mStreams[node.Slot()] : nullptr;
            if (kind == kNodeDecision) {
                // This pointer leads into the map image and must not be used after the image is
                // gone.
                if (s) s->mControlNode = p;
                if (node.SelectionMode() == 1) value = WayreaveRandom127();
                if (gWayreave.mNodeCallback) gWayreave.mNodeCallback(m->mHandle, f);
            } else if (kind == kNodeRepeat) {
                // The counter is loaded only when the stream is not already repeating this node;
                // reloading on each return would keep the loop from ever counting down.
                if (s && node.RepeatCount() != 0 && s->mRepeatNode != f) {
                    s->mRepeatNode = int16_t(f);
                    s->SetCounter(int32_t(node.RepeatCount()));
                }
            } else if (kind == kNodeRandom) {
                value = WayreaveRandom127();
            } else if (kind == kNodeEvent) {
                WayreaveEvent::StartFromMusic(node.EventId(), 0xFFFFFFu);
            }
        }
        const int32_t next = ChooseBranch(f, value, commit);
        // Only the plain -1 means no choice was possible. A branch target of -1 arrives as 65535
        // and goes on to the node lookup instead.
        if (next == -1) {
            if (commit && Node(fromNode) && gWayreave.mNodeCallback) gWayreave.mNodeCallback(m->mHandle, -1);
            return -1;
        }
        f = Remap(fromNode, next);
    }
    return -1;
}

int32_t CueClass(int32_t index) {
    const uint8_t* p = Node(index);
    return p ? WayreaveNode(p).CueClass() : -1;
}

namespace {
const uint8_t* Segment(int32_t index) {
    const uint8_t* p = Node(index);
    if (!p) return nullptr;
    const int32_t kind = WayreaveNode(p).Kind();
    if (kind <= 0) return nullptr;
    return Current()->mSections[kSectionSegments] + kWayreaveSegmentBytes * uint32_t(kind - 1);
}
} // namespace

uint32_t SegmentStart(int32_t index) {
    WayreaveMapState* m = Current();
    if (!m || index < 0 || uint32_t(index) >= m->NodeBound()) return 0;
    const uint8_t* segment = Segment(index);
    return segment ? WayreaveRead32(segment) : 0;
}

uint32_t SegmentLength(int32_t index) {
    const uint8_t* segment = Segment(index);
    return segment ? WayreaveRead32(segment + 4) : 0;
}

// Highest rate among the definition's segments, rounded to nearest. Each is the distance to the
// next segment's start times 128 over its length: starts 1000 and 3000 with length 2000 give 128.
int32_t DataRate(int32_t streamDef) {
    WayreaveMapState* m = Current();
    const uint8_t* def = StreamDef(streamDef);
    if (!def) return 0;
    const uint32_t count = m->SegmentCount();
    const uint8_t* table = m->mSections[kSectionSegments];
    const uint32_t first = WayreaveRead32(def);
    uint32_t limit = count;
    // The segments of a definition end where the next definition's begin; the last one runs to the
    // end of the table.
    if (const uint8_t* next = StreamDef(streamDef + 1)) limit = WayreaveRead32(next);
    if (limit > count) limit = count;
    double best = 0.0;
    for (uint32_t i = first; i < limit; ++i) {
        // The last pair reaches to the next definition's first segment.
        if (i + 1 >= count) break;
        const uint32_t position = WayreaveRead32(table + 8 * i);
        const uint32_t length = WayreaveRead32(table + 8 * i + 4);
        const uint32_t later = WayreaveRead32(table + 8 * (i + 1));
        // Starts that do not rise would wrap the unsigned difference, and a zero length would
        // divide by zero, so such pairs are left out.
        if (later <= position || length == 0) continue;
        const double rate = double(later - position) * 128.0 / double(length);
        if (rate > best) best = rate;
    }
    // A pair of damaged data can claim more than any int: the rate stops there.
    return best + 0.5 >= double(INT32_MAX) ? INT32_MAX : int32_t(best + 0.5);
}

bool ReadVariable(int32_t index, int32_t* value) {
    WayreaveMapState* m = Current();
    if (!m || index < 0 || uint32_t(index) >= m->VariableCount()) return false;
    *value = int32_t(WayreaveRead32(m->mSections[kSectionVariables] + kWayreaveVariableBytes * index + 16));
    return true;
}

// Stores the value in the map's own variables section, at byte 16 of the record, where
// ReadVariable finds it. That memory must therefore be writable. Returns false and writes nothing
// for an index outside the table.
bool WriteVariable(int32_t index, int32_t value) {
    WayreaveMapState* m = Current();
    if (!m || index < 0 || uint32_t(index) >= m->VariableCount()) return false;
    WayreaveWrite32(m->mSections[kSectionVariables] + kWayreaveVariableBytes * index + 16, uint32_t(value));
    return true;
}

} // namespace WayreaveMap
