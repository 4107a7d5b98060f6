#pragma once
// Flare packs: the light flares a track section carries (street lights,
// signs), loaded with the section's bundle. A pack is a container of a
// header (version 3) and the section's flare records; it registers with its
// track section, and while racing the player view draws the packs of the
// sections visible from the section its camera is in.
#include "core/Chunk.h"

#include <cstdint>

namespace render {

struct eView;
struct FlareRecord;

constexpr uint32_t kFlarePackChunk = 0x80135100u;
constexpr uint32_t kFlarePackHeaderChunk = 0x135101u;
constexpr uint32_t kFlarePackRecordsChunk = 0x135102u;
constexpr uint32_t kFlarePackVersion = 3;

// The header (92 bytes used). The link words carry the pack on the loaded
// list; the anchor points at the first flare record once loaded.
struct __attribute__((packed)) eFlarePackHeader {
    eFlarePackHeader* next;
    eFlarePackHeader* prev;
    uint32_t version;
    uint8_t reserved[68];
    uint16_t flareCount;
    uint8_t seen;
    uint8_t pad;
    uint32_t section;
    FlareRecord* flares;
};
static_assert(sizeof(eFlarePackHeader) == 92);

int eLoadFlarePackChunk(ChunkHeader* chunk);
int eUnloadFlarePackChunk(ChunkHeader* chunk);
eFlarePackHeader* FirstFlarePack();
int FlarePackCount();
// The box round a pack's flares (its section's flares seen by the view).
void FlarePackBox(const eFlarePackHeader& pack, float min[3], float max[3]);

// While racing: the flares of every pack of the sections in the visibility
// list of the section at the view camera's position whose box the view
// sees, each drawn with intensity 1 in the given mode.
void eDrawSectionFlares(const eView& view, int mode);

} // namespace render
