/*
 * Turns plain spec structures into the bytes of a track's region bundle and stream file, all built
 * from chunks of an id, a payload size and the payload. The record functions lay out fixed-offset
 * records and return them as bytes, and the Write functions wrap such bytes in chunks inside a
 * container of the caller's ChunkBuilder. That builder keeps one growing buffer and a stack of
 * open containers, so Begin and End must pair up and a container's size is known only once it
 * closes. At the end, GridTrack uses all this to generate a rectangular track: it first places the
 * section data in the stream file, then writes the section table from the offsets that placing
 * produced. The section data carries a pattern that CheckSectionData can verify after loading.
 */
#include "world/writers/TrackWriter.h"

#include "core/Hash.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/TrackPathManager.h"
#include "world/streaming/TrackSectionLayout.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace TrackWriters {

namespace {

// Appends zeros up to the next multiple of four; a size that is already a multiple, 0 included, is
// left alone.
void PadTo4(Bytes& b) {
    while (b.size() % 4 != 0)
        b.push_back(0);
}

// Puts the (x, y) box of the corners: minimum x, y, then maximum x, y.
void PutBox(Bytes& out, const std::vector<Vector2>& corners) {
    // The limits start inside out so that the first corner replaces all four. With no corners they
    // are written as they stand, the minimum above the maximum.
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const Vector2& c : corners) {
        minX = std::min(minX, c.x);
        minY = std::min(minY, c.y);
        maxX = std::max(maxX, c.x);
        maxY = std::max(maxY, c.y);
    }
    Put(out, minX);
    Put(out, minY);
    Put(out, maxX);
    Put(out, maxY);
}

// Overwrites four bytes in place without growing the buffer, so at + 4 must not exceed its size.
void PutU32At(Bytes& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

} // namespace

// ---- chunks ------------------------------------------------------------------------------

ChunkBuilder& ChunkBuilder::Chunk(uint32_t id, const Bytes& payload) {
    // Works on a copy so that the padding does not reach the caller's payload. The size word
    // counts the padding: 5 bytes of payload are written as 8 with size 8, which keeps the next
    // chunk header on a 4-byte boundary.
    Bytes p = payload;
    PadTo4(p);
    Put(mOut, id);
    Put(mOut, uint32_t(p.size()));
    mOut.insert(mOut.end(), p.begin(), p.end());
    return *this;
}

// Puts the padding before the data, inside the payload, so the size word counts it and a reader
// has to skip it to reach the first record. In an empty builder the payload would start at 8, so 8
// zeros are added and the data lands at 16; with 8 bytes already written it starts at 16 and none
// are added. The alignment is relative to the start of this builder's output, so it survives only
// if that output is itself placed at a multiple of 16.
ChunkBuilder& ChunkBuilder::AlignedChunk(uint32_t id, const Bytes& data) {
    const size_t payloadAt = mOut.size() + 8;
    const size_t skip = (16 - payloadAt % 16) % 16;
    Bytes p(skip, 0);
    p.insert(p.end(), data.begin(), data.end());
    return Chunk(id, p);
}

// Remembers the header's offset rather than a pointer, since the buffer may move as it grows. The
// size is written as 0 and filled in by End.
ChunkBuilder& ChunkBuilder::Begin(uint32_t id) {
    mOpen.push_back(mOut.size());
    Put(mOut, id);
    Put(mOut, uint32_t(0));
    return *this;
}

// Closes the innermost open container; there must be one.
ChunkBuilder& ChunkBuilder::End() {
    const size_t at = mOpen.back();
    mOpen.pop_back();
    // The size leaves out the container's own 8-byte header but takes in the headers of the chunks
    // inside. A container at 0 holding one chunk with 4 bytes of payload ends at 20 and gets size
    // 12.
    PutU32At(mOut, at + 4, uint32_t(mOut.size() - at - 8));
    return *this;
}

// Adds no header and no padding, so the caller must keep the length a multiple of four if chunks
// follow. Bytes added while a container is open count towards its size.
ChunkBuilder& ChunkBuilder::Raw(const Bytes& bytes) {
    mOut.insert(mOut.end(), bytes.begin(), bytes.end());
    return *this;
}

// Closes what is still open, innermost first, so that no size is left at its placeholder 0. The
// result is a copy; the builder keeps its bytes.
Bytes ChunkBuilder::Finish() {
    while (!mOpen.empty())
        End();
    return mOut;
}

// ---- records ----------------------------------------------------------------------------------

Bytes SectionTable(const std::vector<SectionSpec>& sections) {
    Bytes out;
    for (const SectionSpec& s : sections) {
        // Starting from a zeroed 92-byte record leaves the gaps between the fields below at 0. A
        // name of eight characters or more fills its field with no terminator.
        Bytes r(92, 0);
        std::memcpy(r.data(), s.name.data(), std::min<size_t>(8, s.name.size()));
        std::memcpy(r.data() + 8, &s.number, 2);
        std::memcpy(r.data() + 16, &s.fileIndex, 4);
        std::memcpy(r.data() + 20, &s.fileOffset, 4);
        std::memcpy(r.data() + 24, &s.memorySize, 4);
        std::memcpy(r.data() + 28, &s.discSize, 4);
        std::memcpy(r.data() + 36, &s.basePriority, 4);
        std::memcpy(r.data() + 40, s.centre, 8);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

Bytes LayoutGroups(const std::vector<GroupSpec>& groups) {
    Bytes out;
    for (const GroupSpec& g : groups) {
        Put(out, g.fileOffset);
        Put(out, g.size);
        // Eleven name bytes and the one-byte entry count together make twelve, which keeps the
        // entries aligned. An 11-character name has no terminator, and the count byte limits a
        // group to 255 entries.
        char name[11] = {};
        std::memcpy(name, g.name.data(), std::min<size_t>(11, g.name.size()));
        out.insert(out.end(), name, name + 11);
        out.push_back(uint8_t(g.entries.size()));
        for (const auto& e : g.entries) {
            Put(out, e.first);
            Put(out, e.second);
            Put(out, uint32_t(0));
        }
    }
    return out;
}

// Lists the corners in order round the edge, starting at (x0, y0), so they form a closed outline
// and not a crossed one.
std::vector<Vector2> Rect(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Bytes Boundaries(const std::vector<BoundarySpec>& boundaries) {
    Bytes out;
    for (const BoundarySpec& b : boundaries) {
        Put(out, uint64_t(0)); // links
        Put(out, b.number);
        // Records vary in length with their corners, so a reader needs this count to find the next
        // one. It is one byte, which allows up to 255 corners.
        out.push_back(uint8_t(b.corners.size()));
        out.push_back(0);
        Put(out, b.upper);
        Put(out, b.upper2);
        Put(out, b.upperKey);
        Put(out, b.upperKey2);
        PutBox(out, b.corners);
        Put(out, uint64_t(0));
        for (const Vector2& c : b.corners)
            Put(out, c);
    }
    return out;
}

Bytes VisibilityLists(const std::vector<VisibilitySpec>& lists) {
    Bytes out;
    for (const VisibilitySpec& v : lists) {
        // A negative capacity means just enough for the list. Three entries with capacity -1
        // become four slots, the last one 0, while the counts below stay 3. A capacity given
        // explicitly must be no smaller than the list, because the counts come from the list but
        // the slots written stop at the capacity.
        int capacity = v.capacity < 0 ? int(v.list.size()) : v.capacity;
        capacity += capacity & 1; // even, so the next record stays 4-byte aligned
        Put(out, uint64_t(0));
        Put(out, uint32_t(0)); // boundary
        Put(out, v.number);
        out.push_back(uint8_t(v.list.size()));
        out.push_back(uint8_t(capacity));
        Put(out, int16_t(v.list.size()));
        for (int i = 0; i < capacity; ++i)
            Put(out, i < int(v.list.size()) ? v.list[size_t(i)] : int16_t(0));
        Put(out, int16_t(0)); // the record's last two bytes
    }
    return out;
}

// Writes the container even for an empty spec, but leaves out the chunk of any part that is empty,
// and the header when regularCount is 0.
void WriteLayout(ChunkBuilder& b, const LayoutSpec& layout) {
    b.Begin(TrackLayoutChunks::kLayoutContainer);
    if (layout.regularCount != 0) {
        Bytes header;
        Put(header, int32_t(layout.regularCount));
        Put(header, uint32_t(0));
        b.Chunk(TrackLayoutChunks::kHeader, header);
    }
    if (!layout.boundaries.empty()) b.Chunk(TrackLayoutChunks::kBoundaries, Boundaries(layout.boundaries));
    if (!layout.visibility.empty())
        b.Chunk(TrackLayoutChunks::kVisibility, VisibilityLists(layout.visibility));
    if (!layout.transitions.empty()) {
        Bytes t;
        for (const TransitionSpec& s : layout.transitions) {
            Put(t, uint64_t(0));
            // Both lists have fixed room, 16 and 8 slots with the unused ones 0, so the records
            // are all the same length. The lists must fit, since the counts written are their full
            // sizes.
            t.insert(t.end(), 16, 0);
            Put(t, int16_t(s.list1.size()));
            for (int i = 0; i < 16; ++i)
                Put(t, i < int(s.list1.size()) ? s.list1[size_t(i)] : int16_t(0));
            Put(t, int16_t(s.list2.size()));
            for (int i = 0; i < 8; ++i)
                Put(t, i < int(s.list2.size()) ? s.list2[size_t(i)] : int16_t(0));
        }
        b.Chunk(TrackLayoutChunks::kTransitions, t);
    }
    if (!layout.triangles.empty()) {
        Bytes t;
        for (const TriangleSpec& s : layout.triangles) {
            Put(t, s.key);
            t.insert(t.end(), 12, 0);
            for (const bVector3& c : s.corners)
                Put(t, c);
        }
        // Aligned so that the triangle records start on a 16-byte boundary of the output.
        b.AlignedChunk(TrackLayoutChunks::kTriangles, t);
    }
    b.End();
}

Bytes Overlay(const std::string& name, const std::vector<OverlayEntrySpec>& entries) {
    Bytes out;
    Put(out, uint64_t(0));
    char n[40] = {};
    std::memcpy(n, name.data(), std::min<size_t>(40, name.size()));
    out.insert(out.end(), n, n + 40);
    Put(out, int32_t(entries.size()));
    for (const OverlayEntrySpec& e : entries) {
        out.push_back(e.add ? 1 : 0);
        out.push_back(0);
        Put(out, e.section);
        Put(out, e.number);
    }
    return out;
}

Bytes Regions(const std::vector<std::pair<std::string, int16_t>>& regions) {
    Bytes out;
    for (const auto& r : regions) {
        Bytes rec(408, 0);
        // At most 145 bytes from 128 reach up to byte 272, so byte 273 stays 0 and ends even the
        // longest name before the number at 274.
        std::memcpy(rec.data() + 128, r.first.data(), std::min<size_t>(145, r.first.size()));
        std::memcpy(rec.data() + 274, &r.second, 2);
        out.insert(out.end(), rec.begin(), rec.end());
    }
    return out;
}

Bytes Zones(const std::vector<ZoneSpec>& zones) {
    Bytes out;
    for (const ZoneSpec& z : zones) {
        Put(out, z.type);
        out.insert(out.end(), 16, 0);
        Put(out, z.height);
        out.insert(out.end(), 8, 0); // byte 24, cache index, mark, bytes 28..31
        PutBox(out, z.corners);
        for (uint32_t s : z.sections)
            Put(out, s);
        Put(out, int16_t(z.corners.size()));
        // The record's own length, by which a reader can step to the next zone: 68 fixed bytes,
        // these two counts included, and 8 per corner. A rectangle gives 68 + 32 = 100.
        Put(out, int16_t(68 + 8 * z.corners.size()));
        for (const Vector2& c : z.corners)
            Put(out, c);
    }
    return out;
}

void WriteZones(ChunkBuilder& b, const std::vector<ZoneSpec>& zones) {
    b.Begin(TrackPathChunks::kZoneContainer).Chunk(TrackPathChunks::kZones, Zones(zones)).End();
}

// The pairs hold the key first, but the record has the enabled byte first, at 16. Three zeros
// after it bring the key to offset 20 of a 24-byte record.
Bytes Barriers(const std::vector<std::pair<uint32_t, uint8_t>>& keysAndEnabled) {
    Bytes out;
    for (const auto& k : keysAndEnabled) {
        out.insert(out.end(), 16, 0);
        out.push_back(k.second);
        out.push_back(0);
        out.push_back(0);
        out.push_back(0);
        Put(out, k.first);
    }
    return out;
}

// ---- scenery --------------------------------------------------------------------------------------

void WriteScenerySection(ChunkBuilder& b, const ScenerySectionSpec& s) {
    // The container and its header are written for any section; the other chunks appear only when
    // the spec has something for them.
    b.Begin(SceneryChunks::kSectionContainer);
    Bytes header(80, 0);
    std::memcpy(header.data() + 12, &s.number, 2);
    b.AlignedChunk(SceneryChunks::kHeader, header);
    if (!s.models.empty()) {
        Bytes m;
        for (const SceneryModelSpec& spec : s.models) {
            Bytes r(76, 0);
            std::memcpy(r.data() + 24, spec.keys, 16);
            // The radius belongs to the section spec, so all models of a section get the same one.
            std::memcpy(r.data() + 56, &s.modelRadius, 4);
            std::memcpy(r.data() + 64, &spec.sharedSetKey, 4);
            m.insert(m.end(), r.begin(), r.end());
        }
        b.Chunk(SceneryChunks::kModels, m);
    }
    if (!s.instances.empty()) {
        Bytes i;
        for (const SceneryInstanceSpec& spec : s.instances) {
            Bytes r(96, 0);
            std::memcpy(r.data(), spec.boxMin, 12);
            std::memcpy(r.data() + 12, &spec.flags, 4);
            std::memcpy(r.data() + 16, spec.boxMax, 12);
            std::memcpy(r.data() + 28, &spec.precullIndex, 2);
            std::memcpy(r.data() + 30, &spec.modelIndex, 2);
            std::memcpy(r.data() + 32, spec.position, 12);
            std::memcpy(r.data() + 44, &spec.worldModelId, 4);
            const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
            std::memcpy(r.data() + 48, identity, 48);
            // Bytes 62 and 63 lie inside the matrix just copied, in the unused fourth float of its
            // first row (bytes 60 to 63). The spin must therefore be written after the identity,
            // which would otherwise clear it.
            r[62] = spec.spin[0];
            r[63] = spec.spin[1];
            i.insert(i.end(), r.begin(), r.end());
        }
        b.AlignedChunk(SceneryChunks::kInstances, i);
    }
    if (!s.nodes.empty()) {
        Bytes n;
        for (size_t node = 0; node < s.nodes.size(); ++node) {
            const std::vector<int16_t>& children = s.nodes[node];
            Bytes r(48, 0);
            // Boxes are optional: a node without one keeps a box of zeros. A box is six floats,
            // the minimum then the maximum, stored on either side of the child count.
            if (node < s.nodeBoxes.size()) {
                std::memcpy(r.data(), s.nodeBoxes[node].data(), 12);
                std::memcpy(r.data() + 16, s.nodeBoxes[node].data() + 3, 12);
            }
            const int16_t count = int16_t(children.size());
            std::memcpy(r.data() + 12, &count, 2);
            // Ten two-byte slots from offset 28 fill the 48-byte record exactly. The count above
            // is the full number of children, so a node should be given no more than ten.
            for (size_t k = 0; k < children.size() && k < 10; ++k)
                std::memcpy(r.data() + 28 + 2 * k, &children[k], 2);
            n.insert(n.end(), r.begin(), r.end());
        }
        b.AlignedChunk(SceneryChunks::kNodes, n);
    }
    if (!s.links.empty()) {
        Bytes l;
        for (const auto& link : s.links) {
            Put(l, link.first);
            Put(l, link.second);
        }
        b.Chunk(SceneryChunks::kFlagLinks, l);
    }
    if (s.precullBitmaps > 0) {
        // One bitmap is 512 bytes, a bit for each of 4096 cells, lowest bit first. Cell 10 of
        // bitmap 1 is bit 2 of byte 512 + 1 = 513. Pairs outside the bitmaps or the cells are
        // skipped.
        Bytes bitmaps(size_t(512 * s.precullBitmaps), 0);
        for (const auto& [bitmap, cell] : s.precullBits)
            if (bitmap >= 0 && bitmap < s.precullBitmaps && cell >= 0 && cell < 4096)
                bitmaps[size_t(512 * bitmap + cell / 8)] |= uint8_t(1u << (cell % 8));
        b.Chunk(SceneryChunks::kPrecull, bitmaps);
    }
    if (!s.linked.empty()) {
        Bytes r;
        for (const auto& link : s.linked) {
            r.insert(r.end(), 16, 0);
            Put(r, link.first);
            Put(r, link.second);
            r.insert(r.end(), 8, 0);
        }
        b.Chunk(SceneryChunks::kLinkedRecords, r);
    }
    b.End();
}

Bytes InstanceTable(const std::vector<InstanceEntrySpec>& entries) {
    Bytes out;
    for (const InstanceEntrySpec& e : entries) {
        Put(out, e.section);
        Put(out, e.instance);
        Put(out, e.flags);
    }
    return out;
}

Bytes SceneryGroups(const std::vector<SceneryGroupSpec>& groups) {
    Bytes out;
    for (const SceneryGroupSpec& g : groups) {
        Put(out, uint64_t(0));
        // Only the name's hash is stored, so a lookup has to hash with the same function.
        Put(out, StringHash(g.name.c_str()));
        Put(out, g.index);
        Put(out, int16_t(g.entries.size()));
        out.push_back(0);
        out.push_back(g.flag);
        Put(out, g.sectionNumber);
        for (uint16_t e : g.entries)
            Put(out, e);
        // The entries are 16-bit, so the end of a group may fall between 4-byte boundaries; the
        // next group has to start on one.
        PadTo4(out);
    }
    return out;
}

void WriteModelSets(ChunkBuilder& b, const std::vector<ModelSetSpec>& sets) {
    b.Begin(SceneryChunks::kSharedModelSets);
    // A set gets a chunk of its own. The count is one byte, so a set holds up to 255 keys, in
    // slots of 16 bytes.
    for (const ModelSetSpec& s : sets) {
        Bytes p;
        Put(p, s.key);
        p.push_back(uint8_t(s.modelKeys.size()));
        p.insert(p.end(), 7, 0);
        for (uint32_t k : s.modelKeys) {
            Put(p, k);
            p.insert(p.end(), 12, 0);
        }
        b.Chunk(0x0003410C, p);
    }
    b.End();
}

// ---- a generated track ------------------------------------------------------------------------------

Bytes SectionData(int16_t number, int payloadBytes) {
    Bytes payload;
    Put(payload, int32_t(number));
    Put(payload, int32_t(payloadBytes));
    for (int k = 0; k < payloadBytes - 8; ++k)
        payload.push_back(uint8_t((number + k) & 0xFF));
    ChunkBuilder b;
    b.Chunk(kSectionTestChunk, payload);
    return b.Finish();
}

// The instance is centred at (50, 0, 50) and reaches 50 each way, so it covers 0 to 100 in x and
// z. The radius of 72 just exceeds the horizontal half diagonal of about 70.7.
WorldWriters::PackSpec FlatGround(uint16_t groupId) {
    WorldWriters::PackSpec p;
    WorldWriters::InstanceSpec ground;
    ground.position = Vector3{50, 0, 50};
    ground.half = Vector3{50, 20, 50};
    ground.radius = 72;
    ground.groupId = groupId;
    p.instances.push_back(ground);
    WorldWriters::ArticleSpec article;
    article.strips.push_back(WorldWriters::FlatQuad(50, 1.0f));
    p.articles[0] = article;
    return p;
}

bool CheckSectionData(const uint8_t* payload, uint32_t size, int16_t* number) {
    if (size < 8) return false;
    int32_t n, bytes;
    std::memcpy(&n, payload, 4);
    std::memcpy(&bytes, payload + 4, 4);
    // The stored size may be smaller than the chunk's, because Chunk pads payloads to four bytes.
    // Checking it before the loop keeps the reads inside the payload. The caller's number is set
    // only when the whole pattern matches.
    if (bytes < 8 || uint32_t(bytes) > size) return false;
    for (int k = 0; k < bytes - 8; ++k)
        if (payload[8 + k] != uint8_t((n + k) & 0xFF)) return false;
    *number = int16_t(n);
    return true;
}

// Counts the cells row by row and starts a new hundred after regularCount - 1 of them. With 3
// columns and regularCount 5, column 1 of row 2 is cell 7, giving (1 + 7 / 4) * 100 + 1 + 3 = 204.
// regularCount must be above 1, and the grid must stay below 2101, where the shared sections that
// Build adds begin.
int16_t GridTrack::NumberAt(int column, int row) const {
    const int i = row * columns + column;
    const int perLetter = regularCount - 1;
    return int16_t((1 + i / perLetter) * 100 + 1 + i % perLetter);
}

bVector3 GridTrack::Centre(int column, int row) const {
    return bVector3{(float(column) + 0.5f) * cell, (float(row) + 0.5f) * cell, 0.0f, 0.0f};
}

GridTrack::Built GridTrack::Build() const {
    Built built;
    // Rounds up to whole 128-byte blocks. For 1000 bytes that is 1024 and payload is 1008;
    // SectionData is then called with 1016, and its 8-byte chunk header brings the data to exactly
    // 1024.
    const int sectionBytes128 = (sectionBytes + 127) / 128 * 128;
    const int payload = sectionBytes128 - 8 - 8; // chunk header and the {number, size} words
    std::vector<int16_t> shared = {2301, 2501, 2101, 2401};
    std::vector<int16_t> all;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            all.push_back(NumberAt(c, r));
    // Taken before the shared and global sections join the list, so it holds the grid's cells
    // alone.
    built.drivable = all;
    for (int16_t s : shared)
        all.push_back(s);
    // These sections get data and a table entry but are put in no visibility list below.
    if (withGlobals)
        for (int16_t g : {2400, 2500, 2600})
            all.push_back(g);

    // Group members: the first groupSize sections of the last row, laid out
    // one after another in the stream file.
    std::vector<int16_t> grouped;
    for (int c = 0; c < groupSize && c < columns; ++c)
        grouped.push_back(NumberAt(c, rows - 1));
    auto inGroup = [&](int16_t n) { return std::find(grouped.begin(), grouped.end(), n) != grouped.end(); };

    GroupSpec group;
    group.name = "GROUP0";
    int index = 0;
    // Appends one section's data to the stream file and its entry to the table. The order of calls
    // decides the file offset, the priority and which sections are packed, as all three follow
    // from the stream's length or the running index.
    auto place = [&](int16_t number) {
        SectionSpec s;
        s.name = FormatSectionName(number);
        s.number = number;
        s.fileIndex = 1;
        s.memorySize = sectionBytes128;
        Bytes data = SectionData(number, payload + 8);
        // Packs sections at odd indexes, leaving group members as they are. memorySize keeps the
        // unpacked size while discSize below takes the packed one.
        const bool packed = compressEveryOther && pack && !inGroup(number) && index % 2 == 1;
        if (packed) data = pack(data);
        s.fileOffset = int32_t(built.streamFile.size());
        s.discSize = int32_t(data.size());
        built.streamFile.insert(built.streamFile.end(), data.begin(), data.end());
        // The next section must start on a 128-byte boundary, because group entries store offsets
        // in units of 128. The padding is not part of discSize.
        while (built.streamFile.size() % 128 != 0)
            built.streamFile.push_back(0);
        s.basePriority = reversePriorities ? 1000 - index : index;
        // Shared and global sections match no cell and keep the spec's initial centre.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                if (NumberAt(c, r) == number) {
                    s.centre[0] = Centre(c, r).x;
                    s.centre[1] = Centre(c, r).y;
                }
        built.sections.push_back(s);
        ++index;
    };
    for (int16_t n : grouped) {
        // Offset and entry are taken before place() lengthens the stream, so they give the
        // member's start. With 1024-byte sections the second member's entry is 1024 / 128 = 8.
        if (group.entries.empty()) group.fileOffset = uint32_t(built.streamFile.size());
        group.entries.push_back({n, uint16_t((built.streamFile.size() - group.fileOffset) / 128)});
        place(n);
    }
    if (!grouped.empty()) group.size = uint32_t(built.streamFile.size() - group.fileOffset);
    // Group members are already in the stream, and placing them again would give them a second
    // table entry.
    for (int16_t n : all)
        if (!inGroup(n)) place(n);

    LayoutSpec layout;
    layout.regularCount = regularCount;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            BoundarySpec b;
            b.number = NumberAt(c, r);
            b.corners = Rect(float(c) * cell, float(r) * cell, float(c + 1) * cell, float(r + 1) * cell);
            layout.boundaries.push_back(b);
            VisibilitySpec v;
            v.number = b.number;
            if (seeAll) {
                v.list = built.drivable;
            } else {
                // The cell itself and its neighbours, cut off at the grid's edge: nine for an
                // inner cell, four for a corner of a grid at least two cells each way.
                for (int dr = -1; dr <= 1; ++dr)
                    for (int dc = -1; dc <= 1; ++dc)
                        if (r + dr >= 0 && r + dr < rows && c + dc >= 0 && c + dc < columns)
                            v.list.push_back(NumberAt(c + dc, r + dr));
            }
            for (int16_t s : shared)
                v.list.push_back(s);
            std::sort(v.list.begin(), v.list.end());
            layout.visibility.push_back(v);
        }
    }
    ChunkBuilder b;
    // Has to come after all placing, which fills in the offsets and sizes.
    b.Chunk(TrackLayoutChunks::kSectionTable, SectionTable(built.sections));
    if (!grouped.empty()) b.Chunk(TrackLayoutChunks::kLayoutGroups, LayoutGroups({group}));
    WriteLayout(b, layout);
    b.Chunk(TrackLayoutChunks::kRegions, Regions({{"TEST", 1}}));
    built.regionBundle = b.Finish();
    return built;
}

} // namespace TrackWriters
