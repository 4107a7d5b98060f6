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
    using TrackWriters::SampleCircuit;
    TrackWriters::ChunkBuilder b;
    if (!roadChunks.empty()) b.Raw(roadChunks);
    TrackWriters::DriveByPackSpec pack;
    pack.section = kRoadSection;
    // The marker stands on the circuit's centre line kOverpassX metres from
    // the start; the pack's grid (render axes: x = simulation z, y =
    // -simulation x) lies round the start straight.
    const SampleCircuit::Station at = SampleCircuit::At(kOverpassX);
    pack.minX = -50.0f;
    pack.minY = -200.0f;
    pack.cellSize = 25.0f;
    pack.columns = 16;
    pack.rows = 16;
    TrackWriters::DriveByTriggerSpec overpass;
    overpass.bits = kDriveByMarker;
    overpass.word = StringHash("OVERPASS");
    overpass.centre[0] = at.point.z;
    overpass.centre[1] = -at.point.x;
    overpass.radius = kOverpassRadius;
    pack.triggers.push_back(overpass);
    TrackWriters::WriteDriveByPack(b, pack);
    return b.Finish();
}

} // namespace SampleWorldSounds
