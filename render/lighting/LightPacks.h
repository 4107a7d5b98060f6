#pragma once
// Light packs: the coloured point and spot lights of a track section, found
// through the pack's spatial tree. A pack is a container chunk (0x80135000)
// holding a header (0x135001), the tree (0x135002) and the light array
// (0x135003), each at the next 16-byte boundary of its chunk's payload.
//
// The tree chunk's payload starts with a word the loader points at offset 16
// and three reserved words; at 16 lies the tree: the root box (min x, y, z,
// max x, y, z), the size in bytes of the node area and a reserved word, then
// the node area. Offsets name nodes by their byte offset in the node area,
// the root at 0. Every node keeps a signed 16-bit count at its offset 14:
//   0:  an inner node: float split at 0, low child at 4, high child at 8,
//       axis (0 x, 1 y, 2 z) byte at 12; a point whose coordinate on the
//       axis is below the split goes low, else high;
//   -n: a leaf followed by n 16-bit light indices.
// A child lies after its parent, so every walk ends. The loader checks every
// node, child offset and light index before the pack is used.
#include "core/Chunk.h"

#include <cstdint>

namespace render {

struct eLightRecord;

constexpr uint32_t kLightPackChunk = 0x80135000;
constexpr uint32_t kLightPackHeaderChunk = 0x135001;
constexpr uint32_t kLightTreeChunk = 0x135002;
constexpr uint32_t kLightArrayChunk = 0x135003;
constexpr uint16_t kLightPackVersion = 4;

struct eLightPackHeader {
    eLightPackHeader* next;
    eLightPackHeader* prev;
    uint16_t version;
    uint8_t seen; // 1 once loaded
    uint8_t pad11;
    uint32_t section;
    const uint8_t* tree;
    uint32_t word20;
    eLightRecord* lights;
    uint32_t word28;
};
static_assert(sizeof(eLightPackHeader) == 32);

enum eLightType : uint8_t {
    kLightColourZone = 0,
    kLightPoint = 2,
    kLightSpot = 3,
    kLightSpot2 = 5,
};

struct eLightRecord {
    uint32_t word0;
    uint8_t type;
    uint8_t falloff;
    uint8_t byte6;
    uint8_t enabled; // 1 = on
    uint32_t word8;
    uint32_t colour; // red, green, blue bytes from the lowest
    float position[3];
    float outerRadius;
    float direction[3];
    float intensity;
    float innerRadius;
    float coneAngle; // radians
    uint8_t rest[40];
};
static_assert(sizeof(eLightRecord) == 96);

struct eLightTreeRoot {
    float min[3];
    float max[3];
    uint32_t nodeBytes;
    uint32_t reserved;
};
static_assert(sizeof(eLightTreeRoot) == 32);

namespace SpatialTree {
// The leaf whose box holds the point (its count at 14 is -n, its n light
// indices follow); null when the tree is empty or its root box does not
// hold the point.
const uint8_t* FindLeaf(const uint8_t* tree, float x, float y, float z);
} // namespace SpatialTree

// Checks a tree of `bytes` bytes whose leaves index `lightCount` lights.
bool CheckLightTree(const uint8_t* tree, uint32_t bytes, uint32_t lightCount);

int eLoadLightPackChunk(ChunkHeader* chunk);
int eUnloadLightPackChunk(ChunkHeader* chunk);
// The loaded packs in load order.
eLightPackHeader* FirstLightPack();
int LightPackCount();

// A light gathered for a position with its distance weight.
struct eGatheredLight {
    const eLightRecord* light;
    float weight;
};
constexpr int kMaxGatheredLights = 10;
// The weight of a light at squared distance `d` (0 when it does not reach).
float LightWeight(const eLightRecord& light, float d);
// Gathers up to 10 point and spot lights that reach the position; returns
// how many.
int GatherPointLights(const float position[3], eGatheredLight out[kMaxGatheredLights]);

} // namespace render
