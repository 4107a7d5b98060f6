#include "tools/mkdata/SampleWorldSounds.h"

#include "core/Hash.h"
#include "world/writers/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

namespace SampleWorldSounds {

namespace {
constexpr int32_t kRoadSection = 101;         // the sample track's drivable section
constexpr uint32_t kDriveByMarker = 0x10007u; // the trigger type the drive-by sounds look for
// The marker grid's corner: 16 cells of 25 m from 50 m behind the start line
// and 200 m to its side.
constexpr float kGridMinX = -50.0f;
constexpr float kGridMinY = -200.0f;
} // namespace

std::vector<uint8_t> WithRoadSounds(const std::vector<uint8_t>& roadChunks) {
    TrackWriters::ChunkBuilder b;
    if (!roadChunks.empty()) b.Raw(roadChunks);
    TrackWriters::DriveByPackSpec pack;
    pack.section = kRoadSection;
    pack.minX = kGridMinX;
    pack.minY = kGridMinY;
    pack.cellSize = 25.0f;
    pack.columns = 16;
    pack.rows = 16;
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
