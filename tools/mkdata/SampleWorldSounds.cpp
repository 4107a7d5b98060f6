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
    pack.minX = SampleTrack::kRoadStart;
    pack.minY = -SampleTrack::kRoadHalfWidth;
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
