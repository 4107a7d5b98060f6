/*
 * Serialises plain spec structs into the bytes of track chunks. The chunk writers lay out
 * fixed-size records by stamping fields at byte offsets into zero-filled buffers, so bytes no
 * field covers stay zero. The finished payload goes to the caller's ChunkBuilder as an aligned
 * chunk, and calls therefore have to come in the order the chunks should have in the stream. The
 * preculler script is the exception: it is returned as text and touches no builder.
 */
#include "world/writers/WorldChunkWriter.h"

#include "core/Chunk.h"
#include "core/Hash.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace TrackWriters {

namespace {

void PutZeros(Bytes& b, size_t n) {
    b.insert(b.end(), n, 0);
}

// Overwrites bytes in place and never grows the buffer, so at + sizeof(T) must lie within it. The
// argument's type sets the field's width, which is why callers cast counts and offsets.
template <class T> void PutAt(Bytes& b, size_t at, const T& v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

} // namespace

void WriteMarkers(ChunkBuilder& b, const std::vector<MarkerSpec>& markers) {
    Bytes data;
    for (const MarkerSpec& m : markers) {
        Bytes r(48, 0);
        PutAt(r, 8, StringHash(m.name.c_str()));
        PutAt(r, 12, m.value);
        for (int i = 0; i < 3; ++i)
            PutAt(r, 16 + 4 * size_t(i), m.position[i]);
        PutAt(r, 32, m.region);
        PutAt(r, 46, m.heading);
        data.insert(data.end(), r.begin(), r.end());
    }
    b.AlignedChunk(0x34146, data);
}

void WriteDriveByPack(ChunkBuilder& b, const DriveByPackSpec& pack) {
    b.Begin(0x80036000);
    Bytes header(32, 0);
    PutAt(header, 8, pack.version);
    PutAt(header, 12, pack.section);
    b.AlignedChunk(0x36001, header);

    // The grid: pointer slot and 12 bytes, then its header, the cell offsets
    // and the leaves (counted from byte 16).
    const uint32_t cells = uint32_t(pack.columns) * pack.rows;
    std::vector<std::vector<uint16_t>> listed(cells);
    for (size_t t = 0; t < pack.triggers.size(); ++t) {
        const DriveByTriggerSpec& s = pack.triggers[t];
        // Floor keeps values below the origin negative, and the clamp then pulls them into the
        // border cells. With origin 0, cell size 10 and 4 columns, -3 gives -1 and then 0, while
        // 57 gives 5 and then 3. The grid needs at least one column and row, and a nonzero cell
        // size.
        const auto cellOf = [&](float v, float origin, int n) {
            const int c = int(std::floor((v - origin) / pack.cellSize));
            return std::clamp(c, 0, n - 1);
        };
        const int c0 = cellOf(s.centre[0] - s.radius, pack.minX, pack.columns);
        const int c1 = cellOf(s.centre[0] + s.radius, pack.minX, pack.columns);
        const int r0 = cellOf(s.centre[1] - s.radius, pack.minY, pack.rows);
        const int r1 = cellOf(s.centre[1] + s.radius, pack.minY, pack.rows);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                listed[size_t(r) * pack.columns + size_t(c)].push_back(uint16_t(t));
    }
    Bytes grid(16, 0);
    Put(grid, pack.minX);
    Put(grid, pack.minY);
    Put(grid, pack.cellSize);
    Put(grid, pack.columns);
    Put(grid, pack.rows);
    const size_t offsetsAt = grid.size();
    // The offset slots are reserved first because each leaf's position is known only once the
    // leaves before it are written.
    PutZeros(grid, 4 * size_t(cells));
    for (uint32_t c = 0; c < cells; ++c) {
        // For a 4×4 grid the table fills bytes 32 to 95, so the first leaf sits at 96 and is
        // stored as 80. If that leaf is empty it takes 2 bytes and the next offset is 82.
        PutAt(grid, offsetsAt + 4 * c, uint32_t(grid.size() - 16));
        // A leaf starts with its count negated: three triggers give -3 and then three indices, an
        // empty cell just 0.
        Put(grid, int16_t(-int(listed[c].size())));
        for (uint16_t index : listed[c])
            Put(grid, index);
    }
    b.AlignedChunk(0x36002, grid);

    // Records must keep the order of pack.triggers, since the grid's leaves refer to them by
    // index.
    Bytes triggers;
    for (const DriveByTriggerSpec& s : pack.triggers) {
        Bytes r(32, 0);
        PutAt(r, 0, s.word);
        PutAt(r, 4, s.bits);
        for (int i = 0; i < 3; ++i)
            PutAt(r, 16 + 4 * size_t(i), s.centre[i]);
        PutAt(r, 28, s.radius);
        triggers.insert(triggers.end(), r.begin(), r.end());
    }
    b.AlignedChunk(0x36003, triggers);
    b.End();
}

// Records keep the caller's order; nothing is sorted here.
void WriteKindLists(ChunkBuilder& b, const std::vector<KindRecordSpec>& records, int32_t version) {
    Bytes data(16, 0);
    PutAt(data, 0, version);
    PutAt(data, 4, int32_t(records.size()));
    for (const KindRecordSpec& s : records) {
        Bytes r(164, 0);
        PutAt(r, 72, s.kind);
        PutAt(r, 104, s.value104);
        data.insert(data.end(), r.begin(), r.end());
    }
    b.AlignedChunk(0x34250, data);
}

namespace {

Bytes BoxRecords(const std::vector<SurfaceZoneSpec>& zones) {
    Bytes data;
    for (const SurfaceZoneSpec& z : zones) {
        Bytes r(96, 0);
        PutAt(r, 0, z.effectKey);
        // Identity rotation with the centre in the last four floats, which puts it at byte 64 of
        // the record.
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, z.centre[0], z.centre[1], z.centre[2], 1};
        std::memcpy(r.data() + 16, m, sizeof m);
        for (int i = 0; i < 3; ++i)
            PutAt(r, 80 + 4 * size_t(i), z.half[i]);
        data.insert(data.end(), r.begin(), r.end());
    }
    return data;
}

} // namespace

void WriteSurfaceZones(ChunkBuilder& b, const std::vector<SurfaceZoneSpec>& zones) {
    b.AlignedChunk(ChunkIdFromName("BCHUNK_SURFACE_EFFECT_TRIGGER"), BoxRecords(zones));
}

void WriteTrackBoxes(ChunkBuilder& b, const std::vector<SurfaceZoneSpec>& boxes) {
    b.AlignedChunk(ChunkIdFromName("BCHUNK_TRACK_OBB"), BoxRecords(boxes));
}

void WriteProps(ChunkBuilder& b, uint16_t sectionKey, const std::vector<PropSpec>& props) {
    Bytes data(16, 0);
    PutAt(data, 8, sectionKey);
    // The count is stored in 16 bits, so a section can hold at most 65,535 props.
    PutAt(data, 10, uint16_t(props.size()));
    for (const PropSpec& p : props) {
        Bytes r(64, 0);
        for (int i = 0; i < 4; ++i)
            PutAt(r, 4 * size_t(i), p.orientation[i]);
        for (int i = 0; i < 3; ++i)
            PutAt(r, 16 + 4 * size_t(i), p.position[i]);
        PutAt(r, 32, p.boundsKey);
        PutAt(r, 36, p.smackableKey);
        PutAt(r, 40, p.instanceEntry);
        r[42] = p.flags;
        PutAt(r, 44, p.animationKey);
        PutAt(r, 48, p.exclusionMask);
        PutAt(r, 60, p.renderValues[0]);
        PutAt(r, 62, p.renderValues[1]);
        data.insert(data.end(), r.begin(), r.end());
    }
    b.AlignedChunk(0x34027, data);
}

std::string PrecullerScript(const std::vector<PrecullerCommand>& commands) {
    std::string text;
    for (const PrecullerCommand& c : commands) {
        char line[160];
        // The names must leave the whole line within 159 characters, as snprintf cuts off the
        // rest, newline included.
        std::snprintf(line, sizeof line, "BOOBOO: %s 0 %s 0 %.3f %.3f %.3f\n", c.region.c_str(), c.action.c_str(),
                      double(c.x), double(c.y), double(c.z));
        text += line;
    }
    return text;
}

} // namespace TrackWriters
