/*
 * Validates light packs as their chunks load, then answers which lights reach a point. A container
 * passes through FindParts and CheckLightTree before its header joins the pack list and its
 * section record; GatherPointLights later walks that list, finds one leaf per pack and weighs the
 * leaf's lights. The lookups do no bounds checks of their own and depend on the check at load.
 * Nothing is copied: list, section records and gathered lights point into chunk memory, so a pack
 * must be unloaded before that memory is released.
 */
#include "render/lighting/LightPacks.h"

#include "core/CheckedData.h"
#include "core/Console.h"
#include "render/lighting/PackList.h"
#include "world/streaming/SectionRecords.h"

#include <cstring>
#include <vector>

namespace render {
namespace {

constexpr uint32_t kTreeOffset = 16;

PackList<eLightPackHeader> gPacks;

int16_t NodeCount(const uint8_t* node) {
    int16_t n;
    std::memcpy(&n, node + 14, 2);
    return n;
}

// The payload of a chunk from its first 16-byte boundary and the bytes left
// from there; null when the boundary passes the chunk's end.
uint8_t* Aligned16(ChunkHeader* c, uint32_t* bytes) {
    uint8_t* data = nullptr;
    return AlignedPayload(c, &data, bytes) ? data : nullptr;
}

// Pointers into the container's chunks, owned by nobody here; null marks a part not found yet.
struct PackParts {
    eLightPackHeader* header = nullptr;
    uint8_t* treeChunk = nullptr;
    uint32_t treeBytes = 0;
    eLightRecord* lights = nullptr;
    uint32_t lightCount = 0;
};

// Finds the pack's three parts; false when a child chunk is damaged or one
// of them is missing or too small.
bool FindParts(ChunkHeader* container, PackParts* parts) {
    // Unknown children are skipped, and when a part occurs twice the last one counts.
    ChunkWalker walker(container);
    while (ChunkHeader* c = walker.Next()) {
        uint32_t bytes = 0;
        uint8_t* p = nullptr;
        switch (c->id) {
        case kLightPackHeaderChunk:
            p = Aligned16(c, &bytes);
            if (!p || bytes < sizeof(eLightPackHeader)) return false;
            parts->header = reinterpret_cast<eLightPackHeader*>(p);
            break;
        case kLightTreeChunk:
            p = Aligned16(c, &bytes);
            if (!p || bytes < kTreeOffset + sizeof(eLightTreeRoot)) return false;
            parts->treeChunk = p;
            parts->treeBytes = bytes;
            break;
        case kLightArrayChunk:
            p = Aligned16(c, &bytes);
            if (!p) return false;
            parts->lights = reinterpret_cast<eLightRecord*>(p);
            // A partial record at the end is dropped: 200 bytes give 2 lights of 96 bytes.
            parts->lightCount = bytes / sizeof(eLightRecord);
            break;
        default:
            break;
        }
    }
    return !walker.Failed() && parts->header && parts->treeChunk && parts->lights;
}

} // namespace

// Proves what FindLeaf and GatherPointLights rely on: nodes inside the area, a valid axis,
// children further on and light indices in range. It uses a list of pending offsets instead of
// recursion, so a deep tree cannot exhaust the call stack. An empty node area passes, and FindLeaf
// then finds nothing.
bool CheckLightTree(const uint8_t* tree, uint32_t bytes, uint32_t lightCount) {
    if (bytes < sizeof(eLightTreeRoot)) return false;
    eLightTreeRoot root;
    std::memcpy(&root, tree, sizeof root);
    const uint32_t areaBytes = bytes - sizeof(eLightTreeRoot);
    // Compared with the bytes left after the root, because adding the root size to an untrusted
    // count could wrap.
    if (root.nodeBytes > areaBytes) return false;
    if (root.nodeBytes == 0) return true;
    const uint8_t* area = tree + sizeof(eLightTreeRoot);
    // Nodes reached twice are checked once.
    std::vector<bool> checked(root.nodeBytes / 4 + 1, false);
    std::vector<uint32_t> pending{0};
    while (!pending.empty()) {
        const uint32_t offset = pending.back();
        pending.pop_back();
        // Must come before the lookup in the checked flags, which hold one entry per four bytes of
        // node area.
        if ((offset & 3u) != 0 || !CheckedData::RangeInside(root.nodeBytes, offset, 16)) return false;
        // Without this, a chain of nodes whose two children are the same node would double the
        // work at each level.
        if (checked[offset / 4]) continue;
        checked[offset / 4] = true;
        const uint8_t* node = area + offset;
        const int16_t count = NodeCount(node);
        if (count < 0) {
            // Widened before the sign change, so that -32768 becomes 32768 instead of overflowing
            // 16 bits.
            const uint32_t n = uint32_t(-int32_t(count));
            if (!CheckedData::ArrayInside(root.nodeBytes, offset + 16, n, 2)) return false;
            for (uint32_t i = 0; i < n; ++i) {
                uint16_t index;
                std::memcpy(&index, node + 16 + i * 2, 2);
                if (index >= lightCount) return false;
            }
            continue;
        }
        // A positive count is neither node kind, and an axis above 2 would make FindLeaf read past
        // its three coordinates.
        if (count != 0 || node[12] > 2) return false;
        uint32_t children[2];
        std::memcpy(children, node + 4, 8);
        for (uint32_t child : children) {
            // Offsets that only grow rule out cycles, so the descent in FindLeaf must reach a
            // leaf.
            if (child <= offset) return false;
            pending.push_back(child);
        }
    }
    return true;
}

namespace SpatialTree {

const uint8_t* FindLeaf(const uint8_t* tree, float x, float y, float z) {
    if (!tree) return nullptr;
    eLightTreeRoot root;
    std::memcpy(&root, tree, sizeof root);
    if (root.nodeBytes == 0) return nullptr;
    const float p[3] = {x, y, z};
    for (int i = 0; i < 3; ++i)
        if (!(p[i] >= root.min[i] && p[i] <= root.max[i])) return nullptr;
    const uint8_t* area = tree + sizeof(eLightTreeRoot);
    const uint8_t* node = area;
    while (NodeCount(node) >= 0) {
        float split;
        uint32_t children[2];
        std::memcpy(&split, node, 4);
        std::memcpy(children, node + 4, 8);
        node = area + children[p[node[12]] < split ? 0 : 1];
    }
    return node;
}

} // namespace SpatialTree

// Returns 0 for another chunk kind or a damaged pack. A pack of another version, or one already in
// the list, is left alone and gives 1.
int eLoadLightPackChunk(ChunkHeader* chunk) {
    if (chunk->id != kLightPackChunk) return 0;
    PackParts parts;
    if (!FindParts(chunk, &parts)) {
        ConsolePrintf("Light pack refused: damaged or missing parts\n");
        return 0;
    }
    eLightPackHeader* h = parts.header;
    if (h->version != kLightPackVersion || gPacks.Contains(h)) return 1;
    uint8_t* tree = parts.treeChunk + kTreeOffset;
    // Checked before the first write, so a refused pack leaves the list, its section record and
    // its own header untouched.
    if (!CheckLightTree(tree, parts.treeBytes - kTreeOffset, parts.lightCount)) {
        ConsolePrintf("Light pack of section %u refused: damaged tree\n", h->section);
        return 0;
    }
    std::memcpy(parts.treeChunk, &tree, sizeof tree);
    h->seen = 1;
    h->tree = tree;
    h->lights = parts.lights;
    gPacks.Append(h);
    // This acquire is matched by the release at unload; the test for a pack already in the list
    // keeps it to one per loaded pack.
    AcquireSectionRecord(h->section)->lightPack = h;
    return 1;
}

int eUnloadLightPackChunk(ChunkHeader* chunk) {
    if (chunk->id != kLightPackChunk) return 0;
    PackParts parts;
    if (!FindParts(chunk, &parts)) return 0;
    eLightPackHeader* h = parts.header;
    if (!gPacks.Contains(h)) return 1;
    gPacks.Remove(h);
    if (TrackSectionRecord* r = FindSectionRecord(h->section)) {
        // Another pack of the same section may have taken the slot since, so it is cleared only
        // when it still names this pack. The release follows in both cases.
        if (r->lightPack == h) r->lightPack = nullptr;
        ReleaseSectionRecord(h->section);
    }
    return 1;
}

eLightPackHeader* FirstLightPack() {
    return gPacks.head;
}

int LightPackCount() {
    return gPacks.Count();
}

// The fade is linear in squared distance. With radii 10 and 20, a light 15 away has d = 225 and
// weight 1 - 125 / 300, about 0.58. The division is reached only when outer exceeds inner, so its
// divisor is above zero.
float LightWeight(const eLightRecord& light, float d) {
    const float outer = light.outerRadius * light.outerRadius;
    if (!(d < outer)) return 0.0f;
    const float inner = light.innerRadius * light.innerRadius;
    if (d <= inner) return 1.0f;
    return 1.0f - (d - inner) / (outer - inner);
}

// Takes the first lights found, in pack load order and then leaf order, not the nearest or
// strongest. The results point into the packs and hold only while those stay loaded.
int GatherPointLights(const float position[3], eGatheredLight out[kMaxGatheredLights]) {
    int count = 0;
    int zones = 0;
    for (eLightPackHeader* pack = gPacks.head;
         pack && count < kMaxGatheredLights && zones < kMaxGatheredLights; pack = pack->next) {
        const uint8_t* leaf = SpatialTree::FindLeaf(pack->tree, position[0], position[1], position[2]);
        if (!leaf) continue;
        const int n = -NodeCount(leaf);
        for (int i = 0; i < n && count < kMaxGatheredLights; ++i) {
            uint16_t index;
            std::memcpy(&index, leaf + 16 + i * 2, 2);
            const eLightRecord& light = pack->lights[index];
            if (light.enabled != 1) continue;
            float d = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float e = light.position[k] - position[k];
                d += e * e;
            }
            if (!(d < light.outerRadius * light.outerRadius)) continue;
            const float weight = LightWeight(light, d);
            switch (light.type) {
            case kLightPoint:
            case kLightSpot:
            case kLightSpot2:
                out[count++] = {&light, weight};
                break;
            case kLightColourZone:
                // Colour zones are counted but not returned; ten of them end the search before the
                // next pack.
                if (light.falloff == 2 && weight != 0.0f) ++zones;
                break;
            default:
                break;
            }
        }
    }
    return count;
}

namespace {
const ChunkLoader gLightPackLoader(kLightPackChunk, eLoadLightPackChunk, eUnloadLightPackChunk);
} // namespace

} // namespace render
