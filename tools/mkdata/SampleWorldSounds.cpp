#include "tools/mkdata/SampleWorldSounds.h"

#include "core/Hash.h"
#include "world/writers/SampleTrack.h"
#include "world/writers/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

namespace SampleWorldSounds {

namespace {
constexpr int32_t kRoadSection = 101;         // the sample track's drivable section
constexpr uint32_t kDriveByMarker = 0x10007u; // the trigger type the drive-by sounds look for
} // namespace

std::vector<uint8_t> WithRoadSounds(const std::vector<uint8_t>& roadChunks) {
    using TrackWriters::SampleTrack;
    TrackWriters::ChunkBuilder b;
    if (!roadChunks.empty()) b.Raw(roadChunks);
    TrackWriters::DriveByPackSpec pack;
    pack.section = kRoadSection;
    // The markers' grid over the track's collision grid, in the sound
    // system's axes (x the world's z, y the world's x negated).
    pack.minX = SampleTrack::kGridMinZ;
    pack.minY = -(SampleTrack::kGridMinX + SampleTrack::kGridSize);
    pack.cellSize = SampleTrack::kCellSize;
    pack.columns = SampleTrack::kCells;
    pack.rows = SampleTrack::kCells;
    TrackWriters::DriveByTriggerSpec overpass;
    overpass.bits = kDriveByMarker;
    overpass.word = StringHash("OVERPASS");
    overpass.centre[0] = kOverpassX;
    overpass.radius = kOverpassRadius;
    pack.triggers.push_back(overpass);
    TrackWriters::WriteDriveByPack(b, pack);
    return b.Finish();
}

} // namespace SampleWorldSounds
