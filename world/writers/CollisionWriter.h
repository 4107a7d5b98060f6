#pragma once
// Writers of the world collision chunks: CARP trees with relative offsets,
// instance articles, packs, the main tree and region trees. The tests and
// tarmac-mkdata write tracks with them.
#include "core/Chunk.h"
#include "core/Vector.h"
#include "world/collision/WCollisionData.h"

#include <cstdint>
#include <map>
#include <vector>

namespace WorldWriters {

// A node of a tree to write: entries (properties, then children) or data.
struct CarpSpec {
    uint32_t tag = 0;
    bool indexed = false;
    std::vector<CarpSpec> properties;
    std::vector<CarpSpec> children;
    std::vector<uint8_t> data;

    static CarpSpec Leaf(uint32_t tag, std::vector<uint8_t> bytes, bool indexed = false);
    static CarpSpec Branch(uint32_t tag, std::vector<CarpSpec> props, std::vector<CarpSpec> kids);
};

// The tree's bytes: nodes first (breadth first), then each data block on a
// 16-byte boundary; offsets are relative.
std::vector<uint8_t> WriteCarp(const CarpSpec& root);

// 16-byte headered payload (region tree or pack).
std::vector<uint8_t> Headered(uint32_t keyOrIndex, const std::vector<uint8_t>& tree);

template <class T> std::vector<uint8_t> Bytes(const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(p, p + sizeof(T));
}

// ---- geometry --------------------------------------------------------------------

struct StripSpec {
    Vector3 centre{}; // also the origin of the vertices
    float radius = 0;
    uint16_t flags = 0;           // strip flags
    std::vector<Vector3> verts;   // instance coordinates (multiples of 1/128 from the centre)
    std::vector<uint16_t> extras; // per triangle: surface | flags << 8
};

struct ArticleSpec {
    std::vector<StripSpec> strips;
    std::vector<WCollisionBarrier> barriers;
    std::vector<uint32_t> surfaceKeys;
};
std::vector<uint8_t> WriteArticle(const ArticleSpec& a);

// A quad strip of two triangles over the square centre +- half (x, z),
// flat at height y, or sloped: y rises by `slope` per metre of x.
StripSpec FlatQuad(float half, float y, float slope = 0.0f, uint16_t triExtra = 0);

WCollisionBarrier Wall(Vector3 a, Vector3 b, uint8_t surface = 0, uint8_t flags = 0);

struct InstanceSpec {
    Vector3 position{}; // world centre
    float yawTurns = 0; // rotation about y
    bool rotated = false;
    uint16_t article = 0;
    uint16_t groupId = 0;
    uint16_t flags = 0;
    Vector3 half{50, 50, 50};
    float radius = 80;
};
WCollisionInstance MakeInstance(const InstanceSpec& s);

struct PackSpec {
    uint32_t index = 0;
    std::vector<InstanceSpec> instances;
    std::map<uint16_t, ArticleSpec> articles;
    std::vector<WCollisionObject> objects;
};
std::vector<uint8_t> WritePack(const PackSpec& p);

struct GridSpec {
    Vector3 origin{0, 0, 0};
    float cellSize = 10;
    uint32_t rows = 10, columns = 10;
    std::vector<WGridRegion> regions; // empty: one region (key 1) over the grid
    // Further properties of the main tree's root (a road network), and per
    // cell index the entries of the cell's list 3 (the road segments).
    std::vector<CarpSpec> rootProperties;
    std::map<uint32_t, std::vector<uint32_t>> roadSegments;
};
std::vector<uint8_t> WriteMainTree(const GridSpec& g);

struct CellSpec {
    uint16_t cell = 0;
    uint16_t regionKey = 1;
    std::vector<uint32_t> lists[4];
};
std::vector<uint8_t> WriteRegionTree(const std::vector<CellSpec>& cells);

// Cell records for a grid with every pack instance entered in list 0 of the
// cells its bounding square covers (the whole grid for region key 1).
std::vector<CellSpec> CellsFor(const GridSpec& g, const std::vector<PackSpec>& packs, uint16_t regionKey = 1);

} // namespace WorldWriters
