/*
 * Turns solid specs into nested bundle chunks. Add collects the specs; WritePack then writes the
 * list header and, after it, each solid through WriteSolid, which calls WriteMesh when the spec
 * has vertices. WriteListHeader writes a list header without the solids, for streaming, and shares
 * ListRecordAndTable with WritePack so both describe the list alike. Names are stored as hashes in
 * the tables, and the solid's and the list's own names also as text.
 */
#include "render/writers/SolidPackWriter.h"

#include "core/Hash.h"
#include "render/handoff/PlatformMesh.h"
#include "render/resources/Solids.h"
#include "render/resources/TexturePacks.h"

#include <algorithm>
#include <cstring>

namespace render {
namespace {

using FileWriters::Bytes;

// Writing at the buffer's current size appends, which is how the tables below grow; writing
// further in overwrites a zeroed record.
template <class T> void PutT(Bytes& out, size_t at, T v) {
    if (out.size() < at + sizeof v) out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

} // namespace

// Solids are written in the order they are added, while the list's hash table is sorted. Returning
// the writer lets calls be chained.
SolidPackWriter& SolidPackWriter::Add(SolidSpec solid) {
    mSolids.push_back(std::move(solid));
    return *this;
}

// Builds the header and the tables in memory first, then writes them as children of one solid
// chunk. The optional tables are left out when their lists are empty.
void SolidPackWriter::WriteSolid(FileWriters::BundleWriter& bundle, const SolidSpec& s, uint32_t align) {
    Bytes header(sizeof(eSolid), 0);
    PutT<uint16_t>(header, 14, s.flags);
    PutT<uint32_t>(header, 16, StringHash(s.name.c_str()));
    // These counts must agree with the tables written below. Each is one byte, and numbered and
    // placed markers share a single count.
    header[25] = uint8_t(s.textures.size());
    header[26] = uint8_t(s.lightMaterials.size());
    header[27] = uint8_t(s.markers.size() + s.placedMarkers.size());
    for (int i = 0; i < 3; ++i) {
        PutT<float>(header, 32 + 4 * size_t(i), s.boxMin[i]);
        PutT<float>(header, 48 + 4 * size_t(i), s.boxMax[i]);
    }
    // Four ones 20 bytes apart are the diagonal of a 4x4 float matrix starting at 64, an identity,
    // as the rest stays zero.
    PutT<float>(header, 64, 1.0f);
    PutT<float>(header, 84, 1.0f);
    PutT<float>(header, 104, 1.0f);
    PutT<float>(header, 124, 1.0f);
    // The text is cut to 59 characters, but the hash above is taken from the uncut name.
    std::memcpy(header.data() + 184, s.name.c_str(), std::min<size_t>(s.name.size(), 59));
    Bytes textures, lights, markers;
    // An entry is 8 bytes: the key and a word left at zero. The light table below has the same
    // shape.
    for (const std::string& t : s.textures) {
        PutT<uint32_t>(textures, textures.size(), StringHash(t.c_str()));
        PutT<uint32_t>(textures, textures.size(), 0);
    }
    for (uint32_t m : s.lightMaterials) {
        PutT<uint32_t>(lights, lights.size(), m);
        PutT<uint32_t>(lights, lights.size(), 0);
    }
    // A marker is 80 bytes: the name's hash, then at byte 16 a 4x4 matrix. Numbered markers leave
    // the axes zero and put their number on x, so the third one with a shift of 0.5 has x = 2.5.
    for (size_t i = 0; i < s.markers.size(); ++i) {
        Bytes m(80, 0);
        PutT<uint32_t>(m, 0, StringHash(s.markers[i].c_str()));
        PutT<float>(m, 16 + 48, float(i) + s.markerShift); // row 3: the position
        PutT<float>(m, 16 + 60, 1.0f);
        markers.insert(markers.end(), m.begin(), m.end());
    }
    // These follow the numbered markers in the same chunk, so their indices start at
    // s.markers.size().
    for (const SolidSpec::PlacedMarkerSpec& placed : s.placedMarkers) {
        Bytes m(80, 0);
        PutT<uint32_t>(m, 0, StringHash(placed.name.c_str()));
        for (int r = 0; r < 3; ++r)
            PutT<float>(m, 16 + 20 * r, 1.0f); // the axes
        for (int c = 0; c < 3; ++c)
            PutT<float>(m, 16 + 48 + 4 * size_t(c), placed.position[c]);
        PutT<float>(m, 16 + 60, 1.0f);
        markers.insert(markers.end(), m.begin(), m.end());
    }
    bundle.Begin(kSolidChunk, align);
    bundle.Chunk(kSolidHeaderChunk, header);
    if (!textures.empty()) bundle.Chunk(kSolidTextureTableChunk, textures);
    if (!lights.empty()) bundle.Chunk(kSolidLightTableChunk, lights);
    if (!markers.empty()) bundle.Chunk(kSolidMarkerChunk, markers);
    if (!s.morphs.empty()) {
        Bytes table(kMorphSlots * sizeof(MorphTarget), 0);
        // The table has its full number of slots whatever the list's length. An empty name leaves
        // its slot zero, and names past the last slot are ignored.
        for (size_t i = 0; i < s.morphs.size() && i < size_t(kMorphSlots); ++i)
            if (!s.morphs[i].empty())
                PutT<uint32_t>(table, i * sizeof(MorphTarget), StringHash(s.morphs[i].c_str()));
        bundle.Chunk(kSolidMorphTableChunk, table, 4);
    }
    // Either list brings in all three seam chunks, so one of the two tables may be written empty.
    if (!s.seamNormals.empty() || !s.seamVertices.empty()) {
        bundle.Chunk(kSolidSeamDescriptorChunk, Bytes(sizeof(SeamDescriptor), 0), 4);
        Bytes normals, vertices;
        for (const auto& n : s.seamNormals) {
            PutT<uint32_t>(normals, normals.size(), n.key);
            // The group and three signed components, one byte each, complete an 8-byte record
            // after the key.
            normals.push_back(n.group);
            normals.push_back(uint8_t(n.x));
            normals.push_back(uint8_t(n.y));
            normals.push_back(uint8_t(n.z));
        }
        for (const auto& v : s.seamVertices) {
            PutT<uint32_t>(vertices, vertices.size(), v.key);
            PutT<uint32_t>(vertices, vertices.size(), v.groupMask);
            PutT<uint32_t>(vertices, vertices.size(), v.vertex);
        }
        bundle.Chunk(kSolidSeamNormalChunk, normals, 4);
        bundle.Chunk(kSolidSeamVertexChunk, vertices, 4);
    }
    // The table is a count, the offsets and then the data. The offsets are written as given; with
    // two of them the data starts at byte 4 + 2 * 4 = 12.
    if (!s.offsets.empty()) {
        Bytes table;
        PutT<uint32_t>(table, 0, uint32_t(s.offsets.size()));
        for (uint32_t o : s.offsets)
            PutT<uint32_t>(table, table.size(), o);
        table.insert(table.end(), s.offsetData.begin(), s.offsetData.end());
        bundle.Chunk(kSolidOffsetTableChunk, table, 4);
    }
    // Entries are written only when there are keys. There is one chunk per entry, after the
    // records.
    if (!s.indexedKeys.empty()) {
        bundle.Chunk(kSolidIndexedTableChunk, Bytes(sizeof(SolidIndexedTable), 0), 4);
        Bytes records;
        for (uint32_t k : s.indexedKeys) {
            PutT<uint32_t>(records, records.size(), k);
            PutT<uint32_t>(records, records.size(), 0);
        }
        bundle.Chunk(kSolidIndexedRecordChunk, records, 4);
        for (const auto& [record, payload] : s.indexedEntries) {
            // The record number sits at byte 4 of a 6-byte head, and the payload follows directly
            // at byte 6.
            Bytes entry(6, 0);
            PutT<uint16_t>(entry, 4, record);
            entry.insert(entry.end(), payload.begin(), payload.end());
            bundle.Chunk(kSolidIndexedEntryChunk, entry, 4);
        }
    }
    // The two blocks depend on the record: without an extension they are not written even if
    // filled.
    if (!s.extension.empty()) {
        bundle.Chunk(kTextureExtensionRecordChunk, s.extension);
        if (!s.extensionBlock1.empty()) bundle.Chunk(kTextureExtensionBlock1Chunk, s.extensionBlock1);
        if (!s.extensionBlock2.empty()) bundle.Chunk(kTextureExtensionBlock2Chunk, s.extensionBlock2);
    }
    if (!s.vertices.empty()) WriteMesh(bundle, s.vertices, s.effect, s.usages, s.vertexStride);
    bundle.End();
}

// Treats the vertices as a plain triangle list. With a stride of 32, 224 bytes make 7 vertices, 2
// triangles and 6 indices; the seventh vertex is stored but not indexed. A stride of 0 gives no
// vertices or indices.
void SolidPackWriter::WriteMesh(FileWriters::BundleWriter& bundle, const Bytes& vertices, uint16_t effect,
                                const std::vector<std::string>& usages, uint16_t stride) {
    const uint32_t count = stride != 0 ? uint32_t(vertices.size() / stride) : 0;
    PlatformMeshHeader h{};
    h.partCount = 1;
    h.triangleCount = int32_t(count / 3);
    PlatformMeshPart part{};
    part.strideWord = stride;
    part.vertexBytes = count * stride;
    part.indexCount = count / 3 * 3;
    part.vertexBuffer = -1;
    part.firstElement = -1;
    part.effect = effect;
    part.textureCount = uint8_t(std::min<size_t>(usages.size(), 5));
    // Each slot holds the position of its usage name as a small number in a pointer field, not an
    // address, so it must not be dereferenced as it stands.
    for (uint8_t i = 0; i < part.textureCount; ++i)
        part.textures[i] = reinterpret_cast<const void*>(uintptr_t(i));
    Bytes names;
    // The names chunk is a count and the names, each with its terminating zero. It lists all
    // usages, even those beyond the five slots of the part.
    PutT<uint32_t>(names, 0, uint32_t(usages.size()));
    for (const std::string& u : usages)
        names.insert(names.end(), u.c_str(), u.c_str() + u.size() + 1);
    Bytes header(sizeof h), parts(sizeof part), indices;
    std::memcpy(header.data(), &h, sizeof h);
    std::memcpy(parts.data(), &part, sizeof part);
    for (uint32_t i = 0; i < part.indexCount; ++i)
        PutT<uint16_t>(indices, indices.size(), uint16_t(i));
    bundle.Begin(kMeshContainerChunk);
    bundle.Chunk(kMeshHeaderChunk, header, 16);
    bundle.Chunk(kMeshPartTableChunk, parts, 128);
    bundle.Chunk(kMeshIndexChunk, indices, 32);
    bundle.Chunk(kMeshVertexChunk, vertices, 128);
    bundle.Chunk(kMeshPartEffectChunk, names, 4);
    bundle.End();
}

// The record is overwritten but the table is appended to, so callers pass an empty table.
void SolidPackWriter::ListRecordAndTable(Bytes* record, Bytes* table) const {
    record->assign(sizeof(SolidList), 0);
    PutT<uint32_t>(*record, 12, uint32_t(mSolids.size()));
    std::memcpy(record->data() + 16, mListName.c_str(), std::min<size_t>(mListName.size(), 87));
    std::vector<uint32_t> hashes;
    for (const SolidSpec& s : mSolids)
        hashes.push_back(StringHash(s.name.c_str()));
    // Sorted by hash, the table does not follow the order of the solids, so an entry's index is
    // not a solid's index. Two solids of one name leave two equal entries.
    std::sort(hashes.begin(), hashes.end());
    for (uint32_t h : hashes) {
        PutT<uint32_t>(*table, table->size(), h);
        PutT<uint32_t>(*table, table->size(), 0);
    }
}

void SolidPackWriter::WriteListHeader(FileWriters::BundleWriter& bundle, const Bytes& streamEntries) const {
    Bytes record, table;
    ListRecordAndTable(&record, &table);
    bundle.Begin(kSolidListHeaderChunk, 8);
    bundle.Chunk(kSolidListRecordChunk, record);
    bundle.Chunk(kSolidHashTableChunk, table);
    bundle.Chunk(kSolidStreamEntryChunk, streamEntries);
    bundle.End();
}

void SolidPackWriter::WritePack(FileWriters::BundleWriter& bundle) const {
    Bytes record, table;
    ListRecordAndTable(&record, &table);
    bundle.Begin(kSolidPackChunk);
    bundle.Begin(kSolidListHeaderChunk);
    bundle.Chunk(kSolidListRecordChunk, record);
    bundle.Chunk(kSolidHashTableChunk, table);
    // Closes the list header, so the solids become its siblings inside the pack and not its
    // children.
    bundle.End();
    for (const SolidSpec& s : mSolids)
        WriteSolid(bundle, s);
    bundle.End();
}

} // namespace render
