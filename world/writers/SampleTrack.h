#pragma once
// The sample track of the sample data folder ("SAMPLE"): a flat road 400 m
// long along the simulation's +z with a region bundle, a stream file of two
// sections and a preculler script. The region bundle holds the section
// table, the layout, the region record, the scenery instance table, the
// props' collision bounds, a surface-effect zone, the world markers, the
// kind lists and the world collision (grid, cells and ground). Section A1
// holds the road's scenery; the global section Z0, which is always loaded,
// holds two cones as props, a sign and a pack of drive-by triggers.
#include "core/Hash.h"
#include "world/writers/CollisionWriter.h"
#include "world/writers/TrackWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TrackWriters {

struct SampleTrack {
    static constexpr const char* kName = "SAMPLE";
    static constexpr const char* kRegionBundle = "TRACKS\\SAMPLE.BUN";
    static constexpr const char* kStreamFile = "TRACKS\\STREAMSAMPLE.BUN";
    static constexpr const char* kPrecullerScript = "TRACKS\\PrecullerBooBooScript.hoo";
    // The props' collection of the class "smackable" and their bounds.
    static constexpr const char* kConeCollection = "sample_cone";
    static constexpr uint32_t kConeBounds = 0x5A3C0E01u;

    // The road in the simulation's axes (x across, z along) and the world
    // collision grid over it.
    static constexpr float kRoadHalfWidth = 200.0f;
    static constexpr float kRoadStart = -50.0f;
    static constexpr float kRoadLength = 400.0f;
    static constexpr float kCellSize = 25.0f;
    static constexpr uint32_t kCells = 16; // rows and columns
    static Vector3 GridOrigin() { return Vector3{-kRoadHalfWidth, 0.0f, kRoadStart}; }

    // What other subsystems add to the track: properties of the collision
    // tree's root with the grid cells' road-segment lists, and chunks of
    // the region bundle (id, payload).
    struct Extras {
        std::vector<WorldWriters::CarpSpec> rootProperties;
        std::map<uint32_t, std::vector<uint32_t>> roadSegments;
        std::vector<std::pair<uint32_t, Bytes>> chunks;
        // The road's drawing (see kRoadModel); empty: nothing to draw.
        Bytes roadDrawing;
    };

    Bytes regionBundle;
    Bytes streamFile;
    std::string precullerScript;

    // The road's drawing: the texture and solid packs of the solids named
    // kRoadModel and kGroundModel (render axes: the road along x from -50 to
    // 350, z up at 0); without them the section has no road to draw.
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
