#pragma once
// Writers of the track streaming chunks: section tables, layout groups, the
// layout container, overlays, regions, path zones, scenery sections and
// groups; and a generated grid track with its stream file. The tests,
// benchmarks and tarmac-mkdata write tracks with them.
#include "core/Vector.h"
#include "world/writers/CollisionWriter.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TrackWriters {

using Bytes = std::vector<uint8_t>;

template <class T> void Put(Bytes& out, const T& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

// Chunks laid end to end. Every chunk keeps 4-byte alignment (payloads are
// padded to a multiple of 4); an "aligned" chunk's data starts at the first
// 16-byte boundary after its header, counted from the start of the bytes,
// which must therefore be loaded at a 16-byte aligned address.
class ChunkBuilder {
public:
    ChunkBuilder& Chunk(uint32_t id, const Bytes& payload);
    ChunkBuilder& AlignedChunk(uint32_t id, const Bytes& data);
    ChunkBuilder& Begin(uint32_t id);
    ChunkBuilder& End();
    ChunkBuilder& Raw(const Bytes& bytes);
    Bytes Finish();
    size_t Size() const { return mOut.size(); }

private:
    Bytes mOut;
    std::vector<size_t> mOpen;
};

// ---- records -----------------------------------------------------------------------

struct SectionSpec {
    std::string name;
    int16_t number = 0;
    int32_t fileIndex = 1;
    int32_t fileOffset = 0;
    int32_t memorySize = 0;
    int32_t discSize = 0;
    int32_t basePriority = 0;
    float centre[2] = {};
};
Bytes SectionTable(const std::vector<SectionSpec>& sections);

struct GroupSpec {
    uint32_t fileOffset = 0;
    uint32_t size = 0;
    std::string name;
    std::vector<std::pair<int16_t, uint16_t>> entries; // section number, offset in 128-byte units
};
Bytes LayoutGroups(const std::vector<GroupSpec>& groups);

struct BoundarySpec {
    int16_t number = 0;
    std::vector<Vector2> corners;
    int16_t upper = 0;
    int16_t upper2 = 0;
    uint32_t upperKey = 0;
    uint32_t upperKey2 = 0;
};
struct VisibilitySpec {
    int16_t number = 0;
    std::vector<int16_t> list;
    int capacity = -1; // the list's size when negative
};
struct TransitionSpec {
    std::vector<int16_t> list1;
    std::vector<int16_t> list2;
};
struct TriangleSpec {
    uint32_t key = 0;
    bVector3 corners[3] = {};
};
struct LayoutSpec {
    int regularCount = 0; // no header when 0
    std::vector<BoundarySpec> boundaries;
    std::vector<VisibilitySpec> visibility;
    std::vector<TransitionSpec> transitions;
    std::vector<TriangleSpec> triangles;
};
Bytes Boundaries(const std::vector<BoundarySpec>& boundaries);
Bytes VisibilityLists(const std::vector<VisibilitySpec>& lists);
// The layout container (0x80034150) with its sub-chunks.
void WriteLayout(ChunkBuilder& b, const LayoutSpec& layout);

struct OverlayEntrySpec {
    bool add;
    int16_t section;
    int16_t number;
};
Bytes Overlay(const std::string& name, const std::vector<OverlayEntrySpec>& entries);
Bytes Regions(const std::vector<std::pair<std::string, int16_t>>& regions);

// A rectangle's corners, counter-clockwise.
std::vector<Vector2> Rect(float x0, float y0, float x1, float y1);

struct ZoneSpec {
    int32_t type = 0;
    float height = 0.0f;
    std::vector<Vector2> corners;
    uint32_t sections[4] = {};
};
Bytes Zones(const std::vector<ZoneSpec>& zones);
// The zone container (0x80034147) around its zone records.
void WriteZones(ChunkBuilder& b, const std::vector<ZoneSpec>& zones);
Bytes Barriers(const std::vector<std::pair<uint32_t, uint8_t>>& keysAndEnabled);

// ---- scenery -------------------------------------------------------------------------

struct SceneryInstanceSpec {
    uint32_t flags = 0;
    int16_t modelIndex = 0;
    int32_t worldModelId = 0;
    float position[3] = {};
    int16_t precullIndex = 0;
    float boxMin[3] = {}, boxMax[3] = {};
    uint8_t spin[2] = {}; // the spin parameters, bytes 62 and 63
};
struct SceneryModelSpec {
    uint32_t keys[4] = {};
    uint32_t sharedSetKey = 0;
};
struct ScenerySectionSpec {
    int16_t number = 0;
    std::vector<SceneryModelSpec> models;
    std::vector<SceneryInstanceSpec> instances;
    std::vector<std::vector<int16_t>> nodes; // children of each node
    // Each node's box (min x y z, max x y z), in node order; a node without
    // one has an empty box at the origin.
    std::vector<std::array<float, 6>> nodeBoxes;
    std::vector<std::pair<uint16_t, uint16_t>> links;  // table index, instance
    std::vector<std::pair<uint32_t, uint32_t>> linked; // 0x3410F: instance and model index
    int precullBitmaps = 0;
    std::vector<std::pair<int, int>> precullBits; // bitmap index, cell: the bits set
    float modelRadius = 1.0f;
};
// The scenery section container (0x80034100).
void WriteScenerySection(ChunkBuilder& b, const ScenerySectionSpec& s);

struct InstanceEntrySpec {
    int16_t section;
    int16_t instance;
    uint16_t flags;
};
Bytes InstanceTable(const std::vector<InstanceEntrySpec>& entries);

struct SceneryGroupSpec {
    std::string name;
    int16_t index = 0;
    uint8_t flag = 0;
    int16_t sectionNumber = 0;
    std::vector<uint16_t> entries;
};
Bytes SceneryGroups(const std::vector<SceneryGroupSpec>& groups);

struct ModelSetSpec {
    uint32_t key = 0;
    std::vector<uint32_t> modelKeys;
};
// The shared model set container (0x8003410B).
void WriteModelSets(ChunkBuilder& b, const std::vector<ModelSetSpec>& sets);

// World collision ground for the height queries: a flat square 100 wide at
// simulation height 1 around simulation (50, 50), its instance in the
// scenery group given (0 = none).
WorldWriters::PackSpec FlatGround(uint16_t groupId);

// ---- a generated track ---------------------------------------------------------------------

// Test chunk carried by every section of a generated track: {number, size,
// then bytes k of value (number + k) & 0xFF}. A registered loader checks the
// pattern, so a section read from the wrong place or unpacked wrongly shows.
constexpr uint32_t kSectionTestChunk = 0x000349F0;
Bytes SectionData(int16_t number, int payloadBytes);
// True when a test chunk's payload holds its pattern; the number in *number.
bool CheckSectionData(const uint8_t* payload, uint32_t size, int16_t* number);

// A grid of square drivable sections (cell metres wide) numbered A1.. with N
// regular numbers per letter (10 by default), each seeing its 3×3 neighbourhood and the shared sections: W1
// and Y1 (texture), U1 and X1 (geometry); the global 2400, 2500 and 2600 are in the table too. Optionally the
// first `groupSize` drivable sections of the last row are read as one layout group.
struct GridTrack {
    int columns = 4;
    int rows = 2;
    int regularCount = 10;
    float cell = 100.0f;
    int sectionBytes = 4096;
    bool compressEveryOther = false;
    int groupSize = 0;
    bool withGlobals = true;
    bool reversePriorities = false;          // base priorities against the table order
    bool seeAll = false;                     // every section sees every drivable section
    std::function<Bytes(const Bytes&)> pack; // packs a compressed section

    struct Built {
        Bytes regionBundle; // section table, groups, layout, regions
        Bytes streamFile;
        std::vector<SectionSpec> sections;
        std::vector<int16_t> drivable;
    };
    Built Build() const;
    int16_t NumberAt(int column, int row) const;
    bVector3 Centre(int column, int row) const;
};

} // namespace TrackWriters
