#pragma once
// Writers of the world's smaller track chunks: world markers, drive-by
// trigger packs, kind-sorted lists, surface-effect trigger records, prop
// instances and the preculler script.
#include "core/Vector.h"
#include "world/writers/TrackWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TrackWriters {

struct MarkerSpec {
    std::string name; // keyed by its StringHash
    uint32_t value = 0;
    float position[3] = {};
    int16_t region = 0;
    uint16_t heading = 0; // 65,536 steps a turn
};
// The marker chunk (0x34146) with its records at the first 16-byte boundary.
void WriteMarkers(ChunkBuilder& b, const std::vector<MarkerSpec>& markers);

struct DriveByTriggerSpec {
    uint32_t bits = 0;
    float centre[3] = {};
    float radius = 1.0f;
    uint32_t word = 0; // the trigger's first word (a drive-by marker's type key)
};
struct DriveByPackSpec {
    int32_t section = 0;
    int32_t version = 2;
    float minX = 0, minY = 0, cellSize = 10;
    uint16_t columns = 4, rows = 4;
    // Every trigger is listed in the cells its sphere's square covers.
    std::vector<DriveByTriggerSpec> triggers;
};
// The drive-by container (0x80036000) with its header, grid and triggers.
void WriteDriveByPack(ChunkBuilder& b, const DriveByPackSpec& pack);

struct KindRecordSpec {
    int32_t kind = 0;
    float value104 = 1.0f;
};
// The kind-sorted list chunk (0x34250), version 2.
void WriteKindLists(ChunkBuilder& b, const std::vector<KindRecordSpec>& records, int32_t version = 2);

struct SurfaceZoneSpec {
    uint32_t effectKey = 0;
    float centre[3] = {}; // render space (z up)
    float half[3] = {1, 1, 1};
};
// The surface-effect trigger chunk ("BCHUNK_SURFACE_EFFECT_TRIGGER") of
// 96-byte box records, unrotated.
void WriteSurfaceZones(ChunkBuilder& b, const std::vector<SurfaceZoneSpec>& zones);

// The track's static collision boxes ("BCHUNK_TRACK_OBB"): 96-byte box
// records laid out as the surface-effect triggers' (the key unused), unrotated.
void WriteTrackBoxes(ChunkBuilder& b, const std::vector<SurfaceZoneSpec>& boxes);

struct PropSpec {
    float orientation[4] = {0, 0, 0, 1};
    float position[3] = {}; // simulation space (y up)
    uint32_t boundsKey = 0; // the model key of the prop's collision bounds
    uint32_t smackableKey = 0;
    uint16_t instanceEntry = 0;
    uint8_t flags = 0; // bit 0: animated
    uint32_t animationKey = 0;
    uint32_t exclusionMask = 0;
    int16_t renderValues[2] = {-1, -1};
};
// The props chunk (0x34027) of a section.
void WriteProps(ChunkBuilder& b, uint16_t sectionKey, const std::vector<PropSpec>& props);

struct PrecullerCommand {
    std::string region;
    std::string action; // "SET" or "CLR"
    float x = 0, y = 0, z = 0;
};
// The text of a preculler script.
std::string PrecullerScript(const std::vector<PrecullerCommand>& commands);

} // namespace TrackWriters
