#include "world/writers/SampleTrack.h"

#include "core/Hash.h"
#include "world/collision/WCollisionData.h"
#include "world/streaming/Scenery.h"
#include "world/streaming/TrackSectionLayout.h"
#include "world/writers/CollisionWriter.h"
#include "world/writers/WorldChunkWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TrackWriters {

namespace {

constexpr float kDegree = 0.01745329252f;

// Where an arc of `radius` turning by `turn` from `from` (heading angle
// `heading`, 0 along +z, growing towards +x) ends, and its heading there.
void ArcEnd(Vector3& at, float& heading, float radius, float turn) {
    const float side = turn >= 0.0f ? 1.0f : -1.0f;
    const Vector3 centre{at.x + side * radius * std::cos(heading), 0.0f,
                         at.z - side * radius * std::sin(heading)};
    heading += turn;
    at = Vector3{centre.x - side * radius * std::cos(heading), 0.0f,
                 centre.z + side * radius * std::sin(heading)};
}

std::vector<SampleCircuit::Piece> MakePieces() {
    using P = SampleCircuit::Piece;
    std::vector<P> pieces = {P{150.0f, 0.0f, 0.0f},
                             P{0.0f, 60.0f, 90.0f * kDegree},
                             P{120.0f, 0.0f, 0.0f},
                             P{0.0f, 80.0f, 25.0f * kDegree},
                             P{0.0f, 80.0f, -50.0f * kDegree},
                             P{0.0f, 80.0f, 25.0f * kDegree},
                             P{60.0f, 0.0f, 0.0f},
                             P{0.0f, 45.0f, 90.0f * kDegree},
                             P{0.0f, 0.0f, 0.0f},
                             P{0.0f, 70.0f, 90.0f * kDegree},
                             P{0.0f, 0.0f, 0.0f},
                             P{0.0f, 55.0f, 90.0f * kDegree},
                             P{100.0f, 0.0f, 0.0f}};
    // The back straight (heading -z) and the one after it (heading -x) are
    // as long as brings the line back to the start.
    Vector3 at{};
    float heading = 0.0f;
    for (const P& p : pieces) {
        if (p.radius > 0.0f) {
            ArcEnd(at, heading, p.radius, p.turn);
        } else {
            at.x += p.length * std::sin(heading);
            at.z += p.length * std::cos(heading);
        }
    }
    pieces[8].length = at.z;
    pieces[10].length = at.x;
    return pieces;
}

float PieceLength(const SampleCircuit::Piece& p) {
    return p.radius > 0.0f ? p.radius * std::fabs(p.turn) : p.length;
}

constexpr int16_t kRoadSection = 101;    // A1
constexpr int16_t kGlobalSection = 2600; // Z0, loaded whatever the position
constexpr uint32_t kConeModel = StringHash("SAMPLE_CONE");
constexpr uint32_t kSignModel = StringHash("SAMPLE_TRIANGLE");
// A scenery instance flag: merged into the shadow-map meshes.
constexpr uint32_t kStaticShadowCaster = 0x100000;

// The drive-by triggers' grid near the start (render axes).
constexpr float kDriveByMinX = -50.0f;
constexpr float kDriveByMinY = -200.0f;
// The sign standing beyond the first corner (render x, on the start's line).
constexpr float kFarSign = 340.0f;
// The grid's middle and the radius that holds it (render axes: x =
// simulation z, y = -simulation x).
constexpr float kGridHalf = 0.5f * SampleTrack::kGridSize;
constexpr float kMidX = SampleTrack::kGridMinZ + kGridHalf;
constexpr float kMidY = -(SampleTrack::kGridMinX + kGridHalf);
constexpr float kGridRadius = 1.4143f * kGridHalf;
constexpr float kRenderMinX = SampleTrack::kGridMinZ;
constexpr float kRenderMaxX = SampleTrack::kGridMinZ + SampleTrack::kGridSize;
constexpr float kRenderMinY = -(SampleTrack::kGridMinX + SampleTrack::kGridSize);
constexpr float kRenderMaxY = -SampleTrack::kGridMinX;

void PadTo128(Bytes& b) {
    while (b.size() % 128 != 0)
        b.push_back(0);
}

// A ground square that the crest reaches: strips of 5 m quads over the
// whole square at the ground's height, in the coordinates of its instance
// at the square's middle (points on 1/128 m). The whole square is one
// article, so the ground under a point has one surface.
WorldWriters::ArticleSpec CrestSquare(float centreX, float centreZ, float half) {
    constexpr float kStep = 5.0f;
    const int steps = int(2.0f * half / kStep);
    WorldWriters::ArticleSpec article;
    for (int row = 0; row < steps; ++row) {
        WorldWriters::StripSpec strip;
        const float z0 = -half + float(row) * kStep, z1 = z0 + kStep;
        strip.centre = Vector3{0.0f, 0.0f, 0.5f * (z0 + z1)};
        strip.radius = half + kStep;
        // Pairs across the row for each x, as the flat quad's strip runs.
        for (int i = 0; i <= steps; ++i) {
            const float x = -half + float(i) * kStep;
            for (float z : {z0, z1}) {
                const float y =
                    std::round(SampleTrack::GroundHeight(centreX + x, centreZ + z) * 128.0f) / 128.0f;
                strip.verts.push_back(Vector3{x, y, z});
            }
        }
        strip.extras.assign(strip.verts.size() - 2, 0);
        article.strips.push_back(std::move(strip));
    }
    return article;
}

bool CrestReaches(float centreX, float centreZ, float half) {
    using T = SampleTrack;
    return std::fabs(centreX - T::kCrestX) < half + T::kCrestHalfLength &&
           std::fabs(centreZ - T::kCrestZ) < half + T::kCrestHalfWidth;
}

// The overpass's collision, in the coordinates of its instance at
// Overpass::Centre() (x across the back straight, z along it): walls round
// each pillar from the ground to the deck, walls round the deck's edges from
// its underside to its top (above a car on the road, so the straight's cars
// pass under), and the deck's top as ground. The walls stop a car from
// either side.
WorldWriters::ArticleSpec OverpassArticle() {
    using O = SampleTrack::Overpass;
    constexpr uint8_t kBothSides = 0x10;
    WorldWriters::ArticleSpec article;
    // Walls round the rectangle (x0, z0)-(x1, z1) from height y0 to y1.
    auto walls = [&](float x0, float z0, float x1, float z1, float y0, float y1) {
        const float corners[5][2] = {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}, {x0, z0}};
        for (int i = 0; i < 4; ++i)
            article.barriers.push_back(WorldWriters::Wall(Vector3{corners[i][0], y0, corners[i][1]},
                                                          Vector3{corners[i + 1][0], y1, corners[i + 1][1]},
                                                          0, kBothSides));
    };
    for (float side : {-1.0f, 1.0f}) {
        const float x = side * O::kPillarAcross;
        walls(x - O::kPillarHalf, -O::kPillarHalf, x + O::kPillarHalf, O::kPillarHalf, 0.0f, O::kDeckLow);
    }
    walls(-O::kDeckHalfSpan, -O::kDeckHalfLength, O::kDeckHalfSpan, O::kDeckHalfLength, O::kDeckLow,
          O::kDeckHigh);
    // The deck's top: two triangles, wound as the flat ground's quad.
    WorldWriters::StripSpec top;
    top.centre = Vector3{0.0f, O::kDeckHigh, 0.0f};
    top.radius = O::kDeckHalfSpan + O::kDeckHalfLength;
    for (float x : {-O::kDeckHalfSpan, O::kDeckHalfSpan})
        for (float z : {-O::kDeckHalfLength, O::kDeckHalfLength})
            top.verts.push_back(Vector3{x, O::kDeckHigh, z});
    top.extras = {0, 0};
    article.strips.push_back(std::move(top));
    return article;
}

// The world collision of the circuit: a grid of 25 m cells over it, the
// ground under the whole grid, flat but for the squares the crest reaches,
// and the overpass.
void WriteCollision(ChunkBuilder& b, const SampleTrack::Extras& extras) {
    WorldWriters::GridSpec grid;
    grid.origin = SampleTrack::GridOrigin();
    grid.cellSize = SampleTrack::kCellSize;
    grid.rows = grid.columns = SampleTrack::kCells;
    grid.rootProperties = extras.rootProperties;
    grid.roadSegments = extras.roadSegments;
    // The ground in 100 m squares, one instance of the one flat article each
    // (an article's points lie within 256 m of its strip's centre).
    WorldWriters::PackSpec ground;
    constexpr float kSquare = 100.0f;
    const int squares = int(SampleTrack::kGridSize / kSquare);
    uint16_t nextArticle = 1; // 0 is the flat square's
    for (int row = 0; row < squares; ++row)
        for (int column = 0; column < squares; ++column) {
            WorldWriters::InstanceSpec flat;
            flat.position = Vector3{SampleTrack::kGridMinX + (float(column) + 0.5f) * kSquare, 0.0f,
                                    SampleTrack::kGridMinZ + (float(row) + 0.5f) * kSquare};
            flat.half = Vector3{0.5f * kSquare, 10.0f, 0.5f * kSquare};
            flat.radius = 0.7072f * kSquare;
            if (CrestReaches(flat.position.x, flat.position.z, 0.5f * kSquare)) {
                flat.article = nextArticle++;
                ground.articles[flat.article] = CrestSquare(flat.position.x, flat.position.z, 0.5f * kSquare);
            }
            ground.instances.push_back(flat);
        }
    WorldWriters::ArticleSpec article;
    article.strips.push_back(WorldWriters::FlatQuad(0.5f * kSquare, 0.0f));
    ground.articles[0] = article;
    using O = SampleTrack::Overpass;
    WorldWriters::InstanceSpec overpass;
    overpass.position = O::Centre();
    overpass.half = Vector3{O::kDeckHalfSpan + 1.0f, O::kDeckHigh + 1.0f, O::kDeckHalfLength + 1.0f};
    overpass.radius = O::kDeckHalfSpan + O::kDeckHalfLength + 1.0f;
    overpass.article = nextArticle++;
    ground.articles[overpass.article] = OverpassArticle();
    ground.instances.push_back(overpass);
    std::vector<WorldWriters::CellSpec> cells = WorldWriters::CellsFor(grid, {ground});
    // The sign's post (simulation x = -render y, z = render x) is reached
    // through its cell's list of objects, by the id it gets at track load.
    const uint32_t postColumn =
        uint32_t((-SampleTrack::Sign::kRenderY - SampleTrack::kGridMinX) / grid.cellSize);
    const uint32_t postRow = uint32_t((SampleTrack::Sign::kRenderX - SampleTrack::kGridMinZ) / grid.cellSize);
    cells[postRow * grid.columns + postColumn].lists[2].push_back(0x8000u);
    b.AlignedChunk(WCollisionIds::kMainTreeChunk, WorldWriters::WriteMainTree(grid));
    b.AlignedChunk(WCollisionIds::kRegionTreeChunk,
                   WorldWriters::Headered(1, WorldWriters::WriteRegionTree(cells)));
    b.AlignedChunk(WCollisionIds::kPackChunk, WorldWriters::WritePack(ground));
}

// Z0: two cones standing on the road 30 m from the start, a sign and a spike
// strip on the infield's grass, the props of the cones and the strip, and
// drive-by triggers at the cones.
Bytes GlobalSection() {
    ChunkBuilder b;
    ScenerySectionSpec s;
    s.number = kGlobalSection;
    s.models.push_back(SceneryModelSpec{{kConeModel, kConeModel, kConeModel, 0}, 0});
    s.models.push_back(SceneryModelSpec{{kSignModel, kSignModel, kSignModel, 0}, 0});
    const float at[3][2] = {{30.0f, -3.0f},
                            {30.0f, 3.0f},
                            {SampleTrack::Sign::kRenderX, SampleTrack::Sign::kRenderY}}; // render x, y
    // The spike strip is drawn with the cone's model.
    const float strip[2] = {SampleTrack::kSpikeStripZ, -SampleTrack::kSpikeStripX};
    for (int i = 0; i < 4; ++i) {
        SceneryInstanceSpec inst;
        const float* where = i < 3 ? at[i] : strip;
        inst.modelIndex = int16_t(i == 2 ? 1 : 0);
        inst.position[0] = where[0];
        inst.position[1] = where[1];
        inst.precullIndex = -1;
        for (int k = 0; k < 2; ++k) {
            inst.boxMin[k] = where[k] - (i < 3 ? 1.0f : 2.0f);
            inst.boxMax[k] = where[k] + (i < 3 ? 1.0f : 2.0f);
        }
        inst.boxMax[2] = 2.0f;
        s.instances.push_back(inst);
    }
    s.nodes.push_back({0, 1, 2, 3});
    s.nodeBoxes.push_back({0.0f, -45.0f, 0.0f, 85.0f, 10.0f, 3.0f});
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
    PropSpec spikes;
    spikes.position[0] = SampleTrack::kSpikeStripX;
    spikes.position[2] = SampleTrack::kSpikeStripZ;
    spikes.boundsKey = SampleTrack::kSpikeStripBounds;
    spikes.smackableKey = Attrib::StringToKey(SampleTrack::kSpikeStripCollection);
    spikes.instanceEntry = 3;
    cones.push_back(spikes);
    WriteProps(b, uint16_t(kGlobalSection), cones);
    DriveByPackSpec driveBy;
    driveBy.section = kGlobalSection;
    driveBy.minX = kDriveByMinX;
    driveBy.minY = kDriveByMinY;
    driveBy.cellSize = 25.0f;
    driveBy.columns = 16;
    driveBy.rows = 16;
    driveBy.triggers = {{0x1, {30.0f, -3.0f, 0.0f}, 6.0f}, {0x2, {30.0f, 3.0f, 0.0f}, 6.0f}};
    WriteDriveByPack(b, driveBy);
    return b.Finish();
}

// A1: the circuit's own scenery, one sign beyond the first corner; with the
// road's drawing (its texture and solid packs, written first in the
// section), the road and the ground around it as two models.
Bytes RoadSection(const Bytes& drawing, const std::vector<std::pair<uint32_t, Vector3>>& scenery) {
    ChunkBuilder b;
    if (!drawing.empty()) b.Raw(drawing);
    ScenerySectionSpec s;
    s.number = kRoadSection;
    s.models.push_back(SceneryModelSpec{{kSignModel, kSignModel, kSignModel, 0}, 0});
    SceneryInstanceSpec inst;
    inst.position[0] = kFarSign;
    inst.precullIndex = -1;
    // The sign casts the sun's shadow as static scenery.
    inst.flags = kStaticShadowCaster;
    s.instances.push_back(inst);
    s.nodes.push_back({0});
    if (!drawing.empty()) {
        // The models are as large as the grid: their radius keeps them on
        // screen from anywhere on it.
        s.modelRadius = kGridRadius;
        for (uint32_t key : {SampleTrack::kRoadModel, SampleTrack::kGroundModel}) {
            s.models.push_back(SceneryModelSpec{{key, key, key, 0}, 0});
            SceneryInstanceSpec ground;
            ground.modelIndex = int16_t(s.models.size() - 1);
            ground.position[0] = kMidX;
            ground.position[1] = kMidY;
            ground.precullIndex = -1;
            // Drawn with no matrix of its own: its vertices are in the world.
            ground.flags = 0x400;
            ground.boxMin[0] = kRenderMinX;
            ground.boxMin[1] = kRenderMinY;
            ground.boxMin[2] = -1.0f;
            ground.boxMax[0] = kRenderMaxX;
            ground.boxMax[1] = kRenderMaxY;
            ground.boxMax[2] = 1.0f;
            s.nodes[0].push_back(int16_t(s.instances.size()));
            s.instances.push_back(ground);
        }
    }
    s.nodeBoxes.push_back({kRenderMinX, kRenderMinY, -1.0f, kRenderMaxX, kRenderMaxY, 10.0f});
    // The further scenery in nodes of their own under the first, ten
    // instances a node at most.
    for (size_t first = 0; first < scenery.size(); first += 10) {
        std::vector<int16_t> children;
        std::array<float, 6> box = {1e9f, 1e9f, 1e9f, -1e9f, -1e9f, -1e9f};
        for (size_t i = first; i < scenery.size() && i < first + 10; ++i) {
            const auto& [key, at] = scenery[i];
            int16_t model = -1;
            for (size_t m = 0; m < s.models.size(); ++m)
                if (s.models[m].keys[0] == key) model = int16_t(m);
            if (model < 0) {
                s.models.push_back(SceneryModelSpec{{key, key, key, 0}, 0});
                model = int16_t(s.models.size() - 1);
            }
            SceneryInstanceSpec extra;
            extra.modelIndex = model;
            extra.position[0] = at.x;
            extra.position[1] = at.y;
            extra.position[2] = at.z;
            extra.precullIndex = -1;
            for (int k = 0; k < 3; ++k) {
                extra.boxMin[k] = extra.position[k] - 1.0f;
                extra.boxMax[k] = extra.position[k] + 1.0f;
                box[size_t(k)] = std::min(box[size_t(k)], extra.boxMin[k]);
                box[size_t(k) + 3] = std::max(box[size_t(k) + 3], extra.boxMax[k]);
            }
            children.push_back(int16_t(s.instances.size()));
            s.instances.push_back(extra);
        }
        s.nodes[0].push_back(int16_t(-int(s.nodes.size())));
        s.nodes.push_back(children);
        s.nodeBoxes.push_back(box);
    }
    WriteScenerySection(b, s);
    return b.Finish();
}

} // namespace

float SampleTrack::GroundHeight(float x, float z) {
    constexpr float kPi = 3.14159265f;
    const float along = std::fabs(x - kCrestX), across = std::fabs(z - kCrestZ);
    if (along >= kCrestHalfLength || across >= kCrestHalfWidth) return 0.0f;
    const float rise = 0.5f * (1.0f + std::cos(kPi * along / kCrestHalfLength));
    const float side =
        across <= kCrestLevelWidth
            ? 1.0f
            : 0.5f *
                  (1.0f + std::cos(kPi * (across - kCrestLevelWidth) / (kCrestHalfWidth - kCrestLevelWidth)));
    return kCrestHeight * rise * side;
}

Vector3 SampleTrack::Overpass::Centre() {
    // Half way along the back straight, the circuit's ninth piece.
    constexpr size_t kBackStraight = 8;
    const std::vector<SampleCircuit::Piece>& pieces = SampleCircuit::Pieces();
    float s = 0.0f;
    for (size_t i = 0; i < kBackStraight; ++i)
        s += PieceLength(pieces[i]);
    s += 0.5f * PieceLength(pieces[kBackStraight]);
    return SampleCircuit::At(s).point;
}

const std::vector<SampleCircuit::Piece>& SampleCircuit::Pieces() {
    static const std::vector<Piece> pieces = MakePieces();
    return pieces;
}

float SampleCircuit::Length() {
    float sum = 0.0f;
    for (const Piece& p : Pieces())
        sum += PieceLength(p);
    return sum;
}

SampleCircuit::Station SampleCircuit::At(float s) {
    const float length = Length();
    s = std::fmod(s, length);
    if (s < 0.0f) s += length;
    Vector3 at{};
    float heading = 0.0f;
    for (const Piece& p : Pieces()) {
        const float l = PieceLength(p);
        const float part = std::fmin(s, l);
        if (p.radius > 0.0f) {
            ArcEnd(at, heading, p.radius, p.turn * (l > 0.0f ? part / l : 0.0f));
        } else {
            at.x += part * std::sin(heading);
            at.z += part * std::cos(heading);
        }
        if (s <= l) break;
        s -= l;
    }
    return Station{at, Vector3{std::sin(heading), 0.0f, std::cos(heading)}};
}

void SampleCircuit::Bounds(float& minX, float& minZ, float& maxX, float& maxZ) {
    minX = minZ = 1e9f;
    maxX = maxZ = -1e9f;
    for (float s = 0.0f; s < Length(); s += 1.0f) {
        const Vector3 p = At(s).point;
        minX = std::fmin(minX, p.x), maxX = std::fmax(maxX, p.x);
        minZ = std::fmin(minZ, p.z), maxZ = std::fmax(maxZ, p.z);
    }
}

float SampleCircuit::Locate(float x, float z) {
    float best = 0.0f, bestDistance = 1e30f;
    const float length = Length();
    for (float s = 0.0f; s < length; s += 0.5f) {
        const Vector3 p = At(s).point;
        const float d = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z);
        if (d < bestDistance) bestDistance = d, best = s;
    }
    return best;
}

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
    const std::pair<int16_t, Bytes> parts[2] = {
        {kRoadSection, RoadSection(extras.roadDrawing, extras.roadScenery)},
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
        s.centre[0] = kMidX;
        s.centre[1] = kMidY;
        t.streamFile.insert(t.streamFile.end(), data.begin(), data.end());
        PadTo128(t.streamFile);
        sections.push_back(s);
    }

    ChunkBuilder b;
    b.Chunk(TrackLayoutChunks::kSectionTable, SectionTable(sections));
    LayoutSpec layout;
    layout.regularCount = 10;
    // Render axes: x along the road, y across it.
    layout.boundaries.push_back(
        BoundarySpec{kRoadSection, Rect(kRenderMinX, kRenderMinY, kRenderMaxX, kRenderMaxY)});
    layout.visibility.push_back(VisibilitySpec{kRoadSection, {kRoadSection, kGlobalSection}});
    WriteLayout(b, layout);
    b.Chunk(TrackLayoutChunks::kRegions, Regions({{kName, 0}}));
    b.Chunk(SceneryChunks::kInstanceTable, InstanceTable({{kGlobalSection, 0, 0},
                                                          {kGlobalSection, 1, 0},
                                                          {kGlobalSection, 2, 0},
                                                          {kGlobalSection, 3, 0}}));
    WritePropBounds(
        b, {{kConeBounds, {250, 400, 250}, {0, 400, 0}}, {kSpikeStripBounds, {2000, 50, 300}, {0, 50, 0}}});
    // A wet patch past the cones (its effect keyed by its name), made a
    // trigger when the collision tree below loads.
    WriteSurfaceZones(b, {{StringHash("SURFACE_EFFECT_WET"), {120.0f, 0.0f, 0.5f}, {10.0f, 6.0f, 1.0f}}});
    // The sign's post, made a static collision box when the collision tree
    // below loads (its cell lists it).
    WriteTrackBoxes(b, {{0,
                         {Sign::kRenderX, Sign::kRenderY, 0.5f * Sign::kPostHeight},
                         {Sign::kPostHalf, Sign::kPostHalf, 0.5f * Sign::kPostHeight}}});
    // The start line, a checkpoint half way round and the finish on the
    // start line (render axes).
    const SampleCircuit::Station half = SampleCircuit::At(0.5f * SampleCircuit::Length());
    std::vector<MarkerSpec> markers = {{"START", 0, {0.0f, 0.0f, 0.0f}, 0},
                                       {"CHECKPOINT", 1, {half.point.z, -half.point.x, 0.0f}, 0},
                                       {"FINISH", 2, {0.0f, 0.0f, 0.0f}, 0}};
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < kCrowdPerRow; ++i) {
            const float x = -(kCrowdAcross + kCrowdRowSpacing * float(row));
            const float z = kCrowdFirstZ + kCrowdSpacing * (float(i) + 0.5f * float(row));
            markers.push_back({kCrowdMarker, 0, {z, -x, GroundHeight(x, z)}, 0, kCrowdHeading});
        }
    markers.insert(markers.end(), extras.markers.begin(), extras.markers.end());
    WriteMarkers(b, markers);
    WriteKindLists(b, {{1, 1.0f}, {5, 1.0f}});
    WriteCollision(b, extras);
    for (const auto& [id, payload] : extras.chunks)
        b.Chunk(id, payload);
    t.regionBundle = b.Finish();

    // Preculling is not trusted around the sign beyond the first corner.
    t.precullerScript = PrecullerScript({{kName, "SET", kFarSign, 0.0f, 0.0f}});
    return t;
}

} // namespace TrackWriters
