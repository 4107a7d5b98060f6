/*
 * Loads a track section's flare pack from its chunk, keeps it on a list and on the section's
 * record, and draws the packs near the camera. The records are used where they lie in the chunk,
 * so the chunk memory must stay until the pack is unloaded. Loading checks the data before
 * anything is registered, which lets the drawing code use positions and types without testing them
 * again. Load and unload must pair up, because each registered pack acquires its section record
 * once and releases it once.
 */
#include "render/lighting/FlarePacks.h"

#include "core/Console.h"
#include "core/Vector.h"
#include "game/flow/GameFlowManager.h"
#include "render/device/RenderServices.h"
#include "render/lighting/LightFlares.h"
#include "render/lighting/PackList.h"
#include "render/resources/Views.h"
#include "world/streaming/SectionRecords.h"
#include "world/streaming/TrackSectionLayout.h"

#include <cmath>
#include <cstring>

namespace render {
namespace {

PackList<eFlarePackHeader> gPacks;

// Filled by FindParts with pointers into the chunk's payload; nothing is copied or owned.
struct PackParts {
    eFlarePackHeader* header = nullptr;
    FlareRecord* flares = nullptr;
    uint32_t flareCount = 0; // records the chunk holds
};

// Finds the header and the records; false when a child chunk is damaged or
// one of them is missing or too small.
bool FindParts(ChunkHeader* container, PackParts* parts) {
    ChunkWalker walker(container);
    while (ChunkHeader* c = walker.Next()) {
        uint8_t* p = nullptr;
        uint32_t bytes = 0;
        if (c->id == kFlarePackHeaderChunk) {
            if (!AlignedPayload(c, &p, &bytes) || bytes < sizeof(eFlarePackHeader)) return false;
            parts->header = reinterpret_cast<eFlarePackHeader*>(p);
        } else if (c->id == kFlarePackRecordsChunk) {
            if (!AlignedPayload(c, &p, &bytes)) return false;
            parts->flares = reinterpret_cast<FlareRecord*>(p);
            // The division drops a trailing partial record. The header's own count is compared
            // with this number later.
            parts->flareCount = bytes / sizeof(FlareRecord);
        }
    }
    // The walk can also end because of damage, so Failed is asked after the loop, along with
    // whether both parts turned up.
    return !walker.Failed() && parts->header && parts->flares;
}

// Flares whose position is not finite or whose type is outside 0..31
// cannot be drawn: the pack is refused.
bool FlaresUsable(const FlareRecord* flares, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const FlareRecord& f = flares[i];
        if (f.type < 0 || f.type >= kFlareTypes) return false;
        // The direction must be finite as well as the position.
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(f.position[k]) || !std::isfinite(f.direction[k])) return false;
    }
    return true;
}

} // namespace

// Returns 0 for a chunk of another kind or a refused pack, 1 when the chunk has been dealt with.
int eLoadFlarePackChunk(ChunkHeader* chunk) {
    if (chunk->id != kFlarePackChunk) return 0;
    PackParts parts;
    if (!FindParts(chunk, &parts)) {
        ConsolePrintf("Flare pack refused: damaged or missing parts\n");
        return 0;
    }
    eFlarePackHeader* h = parts.header;
    // A pack of another version is left unregistered yet counts as handled. A pack already on the
    // list is not added twice, which keeps one section acquire to one release.
    if (h->version != kFlarePackVersion || gPacks.Contains(h)) return 1;
    // The count is compared first, so a header claiming 12 flares over 10 records is refused
    // before any record is read.
    if (h->flareCount > parts.flareCount || !FlaresUsable(parts.flares, h->flareCount)) {
        ConsolePrintf("Flare pack of section %u refused: damaged flare records\n", h->section);
        return 0;
    }
    h->seen = 1;
    h->flares = parts.flares;
    gPacks.Append(h);
    AcquireSectionRecord(h->section)->flarePack = h;
    return 1;
}

int eUnloadFlarePackChunk(ChunkHeader* chunk) {
    if (chunk->id != kFlarePackChunk) return 0;
    PackParts parts;
    if (!FindParts(chunk, &parts)) return 0;
    eFlarePackHeader* h = parts.header;
    // A pack that was never registered holds no section record, so there is nothing to undo.
    if (h->version != kFlarePackVersion || !gPacks.Contains(h)) return 1;
    gPacks.Remove(h);
    h->flares = nullptr;
    if (TrackSectionRecord* r = FindSectionRecord(h->section)) {
        // If a second pack of the same section was loaded later, the record points at that one and
        // must keep it. The release still runs, as this pack made its own acquire.
        if (r->flarePack == h) r->flarePack = nullptr;
        ReleaseSectionRecord(h->section);
    }
    return 1;
}

eFlarePackHeader* FirstFlarePack() {
    return gPacks.head;
}

int FlarePackCount() {
    return gPacks.Count();
}

void FlarePackBox(const eFlarePackHeader& pack, float lo[3], float hi[3]) {
    // A pack without flares gives a box of zero size at the origin.
    for (int k = 0; k < 3; ++k)
        lo[k] = hi[k] = 0.0f;
    for (uint32_t i = 0; i < pack.flareCount && pack.flares; ++i)
        for (int k = 0; k < 3; ++k) {
            const float v = pack.flares[i].position[k];
            // The first flare sets both ends, so the starting zeros do not widen the box: x values
            // 5 and 8 give 5 to 8, not 0 to 8.
            if (i == 0 || v < lo[k]) lo[k] = v;
            if (i == 0 || v > hi[k]) hi[k] = v;
        }
}

void eDrawSectionFlares(const eView& view, int mode) {
    if (GetGameFlowState() != kGameFlowState_Racing || !view.camera) return;
    float eye[3], forward[3];
    ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
    const TrackVisibilityList* list = FindTrackSectionAt(bVector3{eye[0], eye[1], eye[2], 0.0f});
    if (!list) return;
    const int16_t* numbers = list->Numbers();
    for (int i = 0; i < list->count; ++i) {
        // Going through uint16_t stops sign extension: a stored -1 looks up section 65535 rather
        // than 4294967295.
        const TrackSectionRecord* r = FindSectionRecord(uint32_t(uint16_t(numbers[i])));
        if (!r || !r->flarePack) continue;
        auto* pack = static_cast<eFlarePackHeader*>(r->flarePack);
        if (pack->flareCount == 0 || !pack->flares) continue;
        float lo[3], hi[3];
        FlarePackBox(*pack, lo, hi);
        // One box test spares the whole pack; a box only partly in view still has its flares
        // submitted.
        if (view.GetVisibleState(lo, hi, nullptr) == 0) continue;
        for (uint32_t f = 0; f < pack->flareCount; ++f)
            eDrawFlare(view, pack->flares[f], nullptr, 1.0f, false, mode, nullptr, 1.0f);
    }
}

namespace {
// Constructed with the program's static objects, it ties the pack's chunk id to the load and
// unload functions above.
const ChunkLoader gFlarePackLoader(kFlarePackChunk, eLoadFlarePackChunk, eUnloadFlarePackChunk);
} // namespace

} // namespace render
