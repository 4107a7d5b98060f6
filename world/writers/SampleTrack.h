#pragma once
// The sample track of the sample data folder ("SAMPLE"): a flat closed
// circuit of about 1.5 km (SampleCircuit) with a region bundle, a stream
// file of two sections and a preculler script. The region bundle holds the section
// table, the layout, the region record, the scenery instance table, the
// props' collision bounds, a surface-effect zone, the world markers, the
// kind lists and the world collision (grid, cells and ground). Section A1
// holds the road's scenery; the global section Z0, which is always loaded,
// holds two cones as props, a sign and a pack of drive-by triggers.
#include "core/Hash.h"
#include "world/writers/CollisionWriter.h"
#include "world/writers/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TrackWriters {

// The sample circuit's centre line, in the simulation's axes (x across, z
// along the start, y up), driven from the start line at the origin heading
// +z: the start straight, a right-hander of 60 m radius, a straight, an S
// of 80 m radius, a right-hander of 45 m, the back straight, a right-hander
// of 70 m, a straight and a right-hander of 55 m onto the start straight.
// Its two straights across the start's direction are as long as closes the
// loop. The road is 20 m wide.
struct SampleCircuit {
    static constexpr float kRoadHalfWidth = 10.0f;
    // One piece: a straight of `length` (radius 0), or an arc of `radius`
    // turning by `turn` radians (positive towards +x from +z).
    struct Piece {
        float length;
        float radius;
        float turn;
    };
    static const std::vector<Piece>& Pieces();
    // The centre line's length (m).
    static float Length();
    // The centre line `s` metres from the start line (wrapping) and its unit
    // heading there.
    struct Station {
        Vector3 point{};
        Vector3 heading{0.0f, 0.0f, 1.0f};
    };
    static Station At(float s);
    // The centre line's bounding rectangle (x, z).
    static void Bounds(float& minX, float& minZ, float& maxX, float& maxZ);
    // The distance along the line (0 to Length()) at which the station
    // nearest (x, z) lies.
    static float Locate(float x, float z);
};

struct SampleTrack {
    static constexpr const char* kName = "SAMPLE";
    static constexpr const char* kRegionBundle = "TRACKS\\SAMPLE.BUN";
    static constexpr const char* kStreamFile = "TRACKS\\STREAMSAMPLE.BUN";
    static constexpr const char* kPrecullerScript = "TRACKS\\PrecullerBooBooScript.hoo";
    // The props' collection of the class "smackable" and their bounds.
    static constexpr const char* kConeCollection = "sample_cone";
    static constexpr uint32_t kConeBounds = 0x5A3C0E01u;
    // A spike strip lying across the infield's grass, 40 m right of the
    // start straight's middle and 80 m up it, away from every racer's line:
    // a car driven over it has the tyres that roll onto it punctured. Its
    // box is 4 m across, 0.1 m high and 0.6 m along.
    static constexpr const char* kSpikeStripCollection = "sample_spike_strip";
    static constexpr uint32_t kSpikeStripBounds = 0x5A3C0E02u;
    static constexpr float kSpikeStripX = 40.0f;
    static constexpr float kSpikeStripZ = 80.0f;

    // The world collision grid over the circuit and the ground around it
    // (the simulation's axes: x across, z along the start): 700 m square.
    static constexpr float kGridMinX = -150.0f;
    static constexpr float kGridMinZ = -300.0f;
    static constexpr float kCellSize = 25.0f;
    static constexpr uint32_t kCells = 28; // rows and columns
    static constexpr float kGridSize = kCellSize * float(kCells);
    static Vector3 GridOrigin() { return Vector3{kGridMinX, 0.0f, kGridMinZ}; }

    // The crest: a hill across the straight after the first corner (which
    // runs along +x at z 210), kCrestHeight high over the straight's middle,
    // falling along the road (a cosine over kCrestHalfLength each way) and
    // beside it (level across the road and its verges, down to the flat
    // ground kCrestHalfWidth from the road's middle).
    static constexpr float kCrestX = 120.0f;
    static constexpr float kCrestZ = 210.0f;
    static constexpr float kCrestHalfLength = 40.0f;
    static constexpr float kCrestHalfWidth = 40.0f;
    static constexpr float kCrestLevelWidth = 15.0f;
    static constexpr float kCrestHeight = 2.0f;
    // The ground's height at (x, z) of the simulation's axes: the crest's,
    // 0 off it.
    static float GroundHeight(float x, float z);

    // The spectators: "CrowdCharacter" markers in two staggered rows beside
    // the start straight, outside the circuit (x = -kCrowdAcross and a row
    // behind it), from kCrowdFirstZ every kCrowdSpacing along, all facing
    // the road (+x).
    static constexpr const char* kCrowdMarker = "CrowdCharacter";
    static constexpr int kCrowdPerRow = 40;
    static constexpr float kCrowdAcross = 16.0f;
    static constexpr float kCrowdRowSpacing = 2.0f;
    static constexpr float kCrowdFirstZ = 20.0f;
    static constexpr float kCrowdSpacing = 2.5f;
    // Facing +x of the simulation's axes, which is -y of the renderer's.
    static constexpr uint16_t kCrowdHeading = 0xC000;

    // The overpass: a bridge across the back straight (which runs along z),
    // half way along it. Its deck, from kDeckLow to kDeckHigh over the road,
    // spans kDeckHalfSpan each way across the road and kDeckHalfLength along
    // it; it stands on two square pillars kPillarHalf each way, their middles
    // kPillarAcross from the road's middle, beside the verges. Cars on the
    // straight pass under the deck; the pillars and the deck's edges are
    // walls of the world collision, the deck's top is ground.
    struct Overpass {
        static constexpr float kDeckLow = 5.5f;
        static constexpr float kDeckHigh = 6.5f;
        static constexpr float kDeckHalfLength = 3.0f;
        static constexpr float kDeckHalfSpan = 14.0f;
        static constexpr float kPillarAcross = 12.5f;
        static constexpr float kPillarHalf = 0.6f;
        // The point of the road's centre line under the deck's middle (the
        // simulation's axes, on the ground).
        static Vector3 Centre();
    };

    // The sign beside the start straight, off the road on its verge (render
    // axes: x along the start, y = -simulation x); its post is the track's
    // one static collision box
    // (the first made at track load: object id 0x8000), kPostHalf each way
    // across and kPostHeight high.
    struct Sign {
        static constexpr float kRenderX = 60.0f;
        static constexpr float kRenderY = -14.0f;
        static constexpr float kPostHalf = 0.3f;
        static constexpr float kPostHeight = 3.0f;
    };

    // What other subsystems add to the track: properties of the collision
    // tree's root with the grid cells' road-segment lists, and chunks of
    // the region bundle (id, payload).
    struct Extras {
        std::vector<WorldWriters::CarpSpec> rootProperties;
        std::map<uint32_t, std::vector<uint32_t>> roadSegments;
        std::vector<std::pair<uint32_t, Bytes>> chunks;
        // Markers beside the start, checkpoint and finish (render axes).
        std::vector<MarkerSpec> markers;
        // Further scenery of the road section: model key and position
        // (render axes), one instance each.
        std::vector<std::pair<uint32_t, Vector3>> roadScenery;
        // The road's drawing (see kRoadModel); empty: nothing to draw.
        Bytes roadDrawing;
    };

    Bytes regionBundle;
    Bytes streamFile;
    std::string precullerScript;

    // The road's drawing: the texture and solid packs of the solids named
    // kRoadModel and kGroundModel (render axes: x = simulation z, y =
    // -simulation x, z up; the road round the circuit and the ground over
    // the grid at the ground's height); without them the section has no road to draw.
    static constexpr uint32_t kRoadModel = StringHash("SAMPLE_ROAD");
    static constexpr uint32_t kGroundModel = StringHash("SAMPLE_GROUND");
    static SampleTrack Build(const Extras& extras = Extras{});
};

// A bounds pack (container 0x8003B900) of one box per model key: each a
// collection with its root record of the half extents (millimetres) and a
// pivot offset (millimetres), named "ROOT".
struct PropBoundsSpec {
    uint32_t modelKey = 0;
    int16_t halfExtents[3] = {500, 500, 500};
    int16_t pivot[3] = {};
};
void WritePropBounds(ChunkBuilder& b, const std::vector<PropBoundsSpec>& bounds);

} // namespace TrackWriters
