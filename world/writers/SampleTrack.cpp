#include "world/writers/SampleTrack.h"

#include "core/Hash.h"
#include "world/collision/WCollisionData.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/writers/CollisionWriter.h"
#include "world/writers/WorldChunkWriter.h"

#include <cstring>

namespace TrackWriters {

namespace {

constexpr int16_t kRoadSection = 101;    // A1
constexpr int16_t kGlobalSection = 2600; // Z0, loaded whatever the position
constexpr uint32_t kConeModel = StringHash("SAMPLE_CONE");
constexpr uint32_t kSignModel = StringHash("SAMPLE_TRIANGLE");

constexpr float kRoadHalfWidth = SampleTrack::kRoadHalfWidth;
constexpr float kRoadStart = SampleTrack::kRoadStart;
constexpr float kRoadLength = SampleTrack::kRoadLength;

void PadTo128(Bytes& b) {
    while (b.size() % 128 != 0)
        b.push_back(0);
}

// The world collision of the road: a grid of 25 m cells over it and one
// flat instance as the ground.
void WriteCollision(ChunkBuilder& b, const SampleTrack::Extras& extras) {
    WorldWriters::GridSpec grid;
    grid.origin = SampleTrack::GridOrigin();
    grid.cellSize = SampleTrack::kCellSize;
    grid.rows = grid.columns = SampleTrack::kCells;
    grid.rootProperties = extras.rootProperties;
    grid.roadSegments = extras.roadSegments;
    WorldWriters::PackSpec ground;
    WorldWriters::InstanceSpec flat;
    flat.position = Vector3{0.0f, 0.0f, kRoadStart + 0.5f * kRoadLength};
    flat.half = Vector3{kRoadHalfWidth, 10.0f, 0.5f * kRoadLength};
    flat.radius = 290.0f;
    ground.instances.push_back(flat);
    WorldWriters::ArticleSpec article;
    article.strips.push_back(WorldWriters::FlatQuad(kRoadHalfWidth, 0.0f));
    ground.articles[0] = article;
    b.AlignedChunk(WCollisionIds::kMainTreeChunk, WorldWriters::WriteMainTree(grid));
    b.AlignedChunk(
        WCollisionIds::kRegionTreeChunk,
        WorldWriters::Headered(1, WorldWriters::WriteRegionTree(WorldWriters::CellsFor(grid, {ground}))));
    b.AlignedChunk(WCollisionIds::kPackChunk, WorldWriters::WritePack(ground));
}

// Z0: two cones standing on the road 30 m from the start and a sign, the
// cones' props, and drive-by triggers at the cones.
Bytes GlobalSection() {
    ChunkBuilder b;
    ScenerySectionSpec s;
    s.number = kGlobalSection;
    s.models.push_back(SceneryModelSpec{{kConeModel, kConeModel, kConeModel, 0}, 0});
    s.models.push_back(SceneryModelSpec{{kSignModel, kSignModel, kSignModel, 0}, 0});
    const float at[3][2] = {{30.0f, -3.0f}, {30.0f, 3.0f}, {60.0f, -8.0f}}; // render x, y
    for (int i = 0; i < 3; ++i) {
        SceneryInstanceSpec inst;
        inst.modelIndex = int16_t(i < 2 ? 0 : 1);
        inst.position[0] = at[i][0];
        inst.position[1] = at[i][1];
        inst.precullIndex = -1;
        for (int k = 0; k < 2; ++k) {
            inst.boxMin[k] = at[i][k] - 1.0f;
            inst.boxMax[k] = at[i][k] + 1.0f;
        }
        inst.boxMax[2] = 2.0f;
        s.instances.push_back(inst);
    }
    s.nodes.push_back({0, 1, 2});
    s.nodeBoxes.push_back({0.0f, -10.0f, 0.0f, 70.0f, 10.0f, 3.0f});
    WriteScenerySection(b, s);
    std::vector<PropSpec> cones;
    for (int i = 0; i < 2; ++i) {
        PropSpec p;
        // Simulation axes: x = -render y, z = render x.
        p.position[0] = -at[i][1];
        p.position[2] = at[i][0];
        p.boundsKey = SampleTrack::kConeBounds;
        p.smackableKey = Attrib::StringToKey(SampleTrack::kConeCollection);
        p.instanceEntry = uint16_t(i);
        cones.push_back(p);
    }
    WriteProps(b, uint16_t(kGlobalSection), cones);
    DriveByPackSpec driveBy;
    driveBy.section = kGlobalSection;
    driveBy.minX = kRoadStart;
    driveBy.minY = -kRoadHalfWidth;
    driveBy.cellSize = 25.0f;
    driveBy.columns = 16;
    driveBy.rows = 16;
    driveBy.triggers = {{0x1, {30.0f, -3.0f, 0.0f}, 6.0f}, {0x2, {30.0f, 3.0f, 0.0f}, 6.0f}};
    WriteDriveByPack(b, driveBy);
    return b.Finish();
}

// A1: the road's own scenery, one sign at its end; with the road's drawing
// (its texture and solid packs, written first in the section), the road
// and the ground around it as two models standing at the origin.
Bytes RoadSection(const Bytes& drawing) {
    ChunkBuilder b;
    if (!drawing.empty()) b.Raw(drawing);
    ScenerySectionSpec s;
    s.number = kRoadSection;
    s.models.push_back(SceneryModelSpec{{kSignModel, kSignModel, kSignModel, 0}, 0});
    SceneryInstanceSpec inst;
    inst.position[0] = kRoadStart + kRoadLength - 10.0f;
    inst.precullIndex = -1;
    s.instances.push_back(inst);
    s.nodes.push_back({0});
    if (!drawing.empty()) {
        // The models are as large as the road: their radius keeps them on
        // screen from anywhere along it.
        s.modelRadius = 0.5f * kRoadLength;
        for (uint32_t key : {SampleTrack::kRoadModel, SampleTrack::kGroundModel}) {
            s.models.push_back(SceneryModelSpec{{key, key, key, 0}, 0});
            SceneryInstanceSpec ground;
            ground.modelIndex = int16_t(s.models.size() - 1);
            ground.position[0] = kRoadStart + 0.5f * kRoadLength;
            ground.precullIndex = -1;
            // Drawn with no matrix of its own: its vertices are in the world.
            ground.flags = 0x400;
            ground.boxMin[0] = kRoadStart;
            ground.boxMin[1] = -kRoadHalfWidth;
            ground.boxMin[2] = -1.0f;
            ground.boxMax[0] = kRoadStart + kRoadLength;
            ground.boxMax[1] = kRoadHalfWidth;
            ground.boxMax[2] = 1.0f;
            s.nodes[0].push_back(int16_t(s.instances.size()));
            s.instances.push_back(ground);
        }
    }
    s.nodeBoxes.push_back(
        {kRoadStart, -kRoadHalfWidth, -1.0f, kRoadStart + kRoadLength, kRoadHalfWidth, 10.0f});
    WriteScenerySection(b, s);
    return b.Finish();
}

} // namespace

void WritePropBounds(ChunkBuilder& b, const std::vector<PropBoundsSpec>& bounds) {
    // The records of vehicle/geometry's bounds packs: a 16-byte collection
    // header, 48-byte bounds records and a block counting the point clouds.
    b.Begin(0x8003B900u);
    for (const PropBoundsSpec& spec : bounds) {
        Bytes collection(16, 0);
        const uint32_t header[2] = {spec.modelKey, 1};
        std::memcpy(collection.data(), header, sizeof header);
        Bytes root(48, 0);
        const int16_t orientation[4] = {0, 0, 0, 32767};
        std::memcpy(root.data(), orientation, sizeof orientation);
        std::memcpy(root.data() + 8, spec.pivot, 6);
        std::memcpy(root.data() + 16, spec.halfExtents, 6);
        root[23] = 0xFF; // no point cloud
        const int16_t noChild = -1;
        std::memcpy(root.data() + 30, &noChild, 2);
        const uint32_t rootName = HashString32("ROOT");
        std::memcpy(root.data() + 40, &rootName, 4);
        collection.insert(collection.end(), root.begin(), root.end());
        collection.insert(collection.end(), 16, 0);
        b.AlignedChunk(0x3B901u, collection);
    }
    b.End();
}

SampleTrack SampleTrack::Build(const Extras& extras) {
    SampleTrack t;
    // The stream file: A1, then Z0, each on a 128-byte boundary.
    std::vector<SectionSpec> sections;
    const std::pair<int16_t, Bytes> parts[2] = {{kRoadSection, RoadSection(extras.roadDrawing)},
                                                {kGlobalSection, GlobalSection()}};
    for (const auto& [number, data] : parts) {
        SectionSpec s;
        s.name = FormatSectionName(number);
        s.number = number;
        s.fileIndex = 1;
        s.fileOffset = int32_t(t.streamFile.size());
        // Stored uncompressed: the size on disc equals the size in memory.
        s.discSize = int32_t((data.size() + 127) / 128 * 128);
        s.memorySize = s.discSize;
        s.basePriority = int32_t(sections.size());
        s.centre[0] = kRoadStart + 0.5f * kRoadLength;
        t.streamFile.insert(t.streamFile.end(), data.begin(), data.end());
        PadTo128(t.streamFile);
        sections.push_back(s);
    }

    ChunkBuilder b;
    b.Chunk(TrackLayoutChunks::kSectionTable, SectionTable(sections));
    LayoutSpec layout;
    layout.regularCount = 10;
    // Render axes: x along the road, y across it.
    layout.boundaries.push_back(BoundarySpec{
        kRoadSection, Rect(kRoadStart, -kRoadHalfWidth, kRoadStart + kRoadLength, kRoadHalfWidth)});
    layout.visibility.push_back(VisibilitySpec{kRoadSection, {kRoadSection, kGlobalSection}});
    WriteLayout(b, layout);
    b.Chunk(TrackLayoutChunks::kRegions, Regions({{kName, 0}}));
    b.Chunk(SceneryChunks::kInstanceTable,
            InstanceTable({{kGlobalSection, 0, 0}, {kGlobalSection, 1, 0}, {kGlobalSection, 2, 0}}));
    WritePropBounds(b, {{kConeBounds, {250, 400, 250}, {0, 400, 0}}});
    // A wet patch past the cones (its effect keyed by its name), made a
    // trigger when the collision tree below loads.
    WriteSurfaceZones(b, {{StringHash("SURFACE_EFFECT_WET"), {120.0f, 0.0f, 0.5f}, {10.0f, 6.0f, 1.0f}}});
    WriteMarkers(b, {{"START", 0, {0.0f, 0.0f, 0.0f}, 0},
                     {"CHECKPOINT", 1, {150.0f, 0.0f, 0.0f}, 0},
                     {"FINISH", 2, {kRoadStart + kRoadLength - 20.0f, 0.0f, 0.0f}, 0}});
    WriteKindLists(b, {{1, 1.0f}, {5, 1.0f}});
    WriteCollision(b, extras);
    for (const auto& [id, payload] : extras.chunks)
        b.Chunk(id, payload);
    t.regionBundle = b.Finish();

    // Preculling is not trusted around the sign at the end of the road.
    t.precullerScript = PrecullerScript({{kName, "SET", kRoadStart + kRoadLength - 10.0f, 0.0f, 0.0f}});
    return t;
}

} // namespace TrackWriters
