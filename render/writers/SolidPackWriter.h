#pragma once
// Writes solid packs: a list header (record and hash table sorted by name
// hash) followed by its solids, each with its header, texture table, light
// material table and markers.
#include "files/writers/BundleWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace render {

// A vertex in the WORLD effect's layout (position, normal, colour, two
// texture coordinate pairs), for solids drawn with it.
struct WorldVertex {
    float position[3];
    float normal[3];
    uint32_t colour;
    float uv[2];
    float uv2[2];
};
static_assert(sizeof(WorldVertex) == 44);

// A vertex in the ROAD effect's layout: position, three coordinate sets, a
// fourth set of four bytes (blend weights, 0..255), the normal as four
// normalised shorts (x, y, z, w) and the colour.
struct RoadVertex {
    float position[3];
    float uv[2];
    float uv2[2];
    float uv3[2];
    uint8_t blend[4];
    int16_t normal[4];
    uint32_t colour;
};
static_assert(sizeof(RoadVertex) == 52);
static_assert(offsetof(RoadVertex, blend) == 36 && offsetof(RoadVertex, normal) == 40);
// The layouts of the world's other effects, element by element.
// GRASSTERRAIN: three coordinate sets, blend bytes, normal and tangent as
// normalised shorts, colour.
struct GrassTerrainVertex {
    float position[3];
    float uv[2];
    float uv2[2];
    float uv3[2];
    uint8_t blend[4];
    int16_t normal[4];
    int16_t tangent[4];
    uint32_t colour;
};
static_assert(sizeof(GrassTerrainVertex) == 60);
// TERRAIN: three coordinate sets, normal and tangent as normalised shorts,
// colour, two sets of blend bytes.
struct TerrainVertex {
    float position[3];
    float uv[2];
    float uv2[2];
    float uv3[2];
    int16_t normal[4];
    int16_t tangent[4];
    uint32_t colour;
    uint8_t blend[4];
    uint8_t blend2[4];
};
static_assert(sizeof(TerrainVertex) == 64);
// GRASSCARD: colour, normal and tangent as normalised shorts, two sets.
struct GrassCardVertex {
    float position[3];
    uint32_t colour;
    int16_t normal[4];
    int16_t tangent[4];
    float uv[2];
    float uv2[2];
};
static_assert(sizeof(GrassCardVertex) == 48);
// TREELEAVES: colour, a normal of floats, a tangent of four floats, one set.
struct TreeLeavesVertex {
    float position[3];
    uint32_t colour;
    float normal[3];
    float tangent[4];
    float uv[2];
};
static_assert(sizeof(TreeLeavesVertex) == 52);
// WORLDDECAL: colour, the texture's set and the opacity's.
struct DecalVertex {
    float position[3];
    uint32_t colour;
    float uv[2];
    float uv2[2];
};
static_assert(sizeof(DecalVertex) == 32);
// FLAG: colour, normal as normalised shorts, the texture's set and the
// wave's (the share of the length from the pole, a phase in turns).
struct FlagVertex {
    float position[3];
    uint32_t colour;
    int16_t normal[4];
    float uv[2];
    float wave[2];
};
static_assert(sizeof(FlagVertex) == 40);
// A normal's component as a normalised short.
inline int16_t PackedNormal(float v) {
    const float c = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
    return int16_t(c * 32767.0f + (c < 0.0f ? -0.5f : 0.5f));
}

struct SolidSpec {
    std::string name;
    std::vector<std::string> textures;
    std::vector<uint32_t> lightMaterials;
    std::vector<std::string> markers;
    uint16_t flags = 0;
    float boxMin[3] = {-1, -1, -1};
    float boxMax[3] = {1, 1, 1};
    // Added to the x of every marker's position row (which is the marker's
    // number otherwise).
    float markerShift = 0.0f;
    // Markers placed by name: identity axes at the position, after the
    // numbered ones.
    struct PlacedMarkerSpec {
        std::string name;
        float position[3];
    };
    std::vector<PlacedMarkerSpec> placedMarkers = {};
    // One mesh part (a triangle per three vertices), when given, with its
    // material: the effect id and the texture-usage names its slots name in
    // order ("DIFFUSE" binds the effect's DIFFUSE_TEXTURE). The vertices are
    // in the layout of the effect's vertex declaration: 32-byte packed ones
    // (render/handoff/VertexEditing.h) by default.
    FileWriters::Bytes vertices = {};
    uint16_t effect = 0;
    std::vector<std::string> usages = {};
    uint16_t vertexStride = 32;
    // Morph slots 0 to 10 by solid name (empty: none); the table is written
    // when any is named.
    std::vector<std::string> morphs = {};
    // Seam normals {key, group, x, y, z} and seam vertices {key, group mask,
    // vertex}.
    struct SeamNormalSpec {
        uint32_t key;
        uint8_t group;
        int8_t x, y, z;
    };
    struct SeamVertexSpec {
        uint32_t key, groupMask, vertex;
    };
    std::vector<SeamNormalSpec> seamNormals = {};
    std::vector<SeamVertexSpec> seamVertices = {};
    // The offset table's offsets and the bytes after it they point into.
    std::vector<uint32_t> offsets = {};
    FileWriters::Bytes offsetData = {};
    // The indexed table's record keys, and entry chunks {record, payload}.
    std::vector<uint32_t> indexedKeys = {};
    std::vector<std::pair<uint16_t, FileWriters::Bytes>> indexedEntries = {};
    // An extension record (128 bytes or more) and its two data blocks.
    FileWriters::Bytes extension = {}, extensionBlock1 = {}, extensionBlock2 = {};
};

class SolidPackWriter {
public:
    explicit SolidPackWriter(std::string listName) : mListName(std::move(listName)) {}
    SolidPackWriter& Add(SolidSpec solid);
    // The pack container with the list and its solids.
    void WritePack(FileWriters::BundleWriter& bundle) const;
    // A streaming pack's list header: the record, the hash table and the
    // entry table, its payload 8 bytes in (the header is read on its own).
    void WriteListHeader(FileWriters::BundleWriter& bundle, const FileWriters::Bytes& streamEntries) const;
    const std::vector<SolidSpec>& Solids() const { return mSolids; }
    // One solid chunk alone; a streaming entry starts with it (align 8: the
    // chunk first, its parts aligned as in a bundle).
    static void WriteSolid(FileWriters::BundleWriter& bundle, const SolidSpec& solid, uint32_t align = 16);

    // A mesh container of one part over the vertices of that stride, its
    // material's part-effect chunk after the vertices.
    static void WriteMesh(FileWriters::BundleWriter& bundle, const FileWriters::Bytes& vertices,
                          uint16_t effect = 0, const std::vector<std::string>& usages = {},
                          uint16_t stride = 32);

private:
    void ListRecordAndTable(FileWriters::Bytes* record, FileWriters::Bytes* table) const;

    std::string mListName;
    std::vector<SolidSpec> mSolids;
};

} // namespace render
