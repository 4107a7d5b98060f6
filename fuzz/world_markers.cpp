// Feeds the small track-wide chunks through their loaders in one block: the
// world markers (0x34146), a drive-by trigger pack (container 0x80036000),
// the kind-sorted lists (0x34250) and the surface-effect triggers (by name);
// then looks markers up, queries the drive-by triggers at their own centres
// and dispatches the events they raise, counts the kind lists, turns the
// surface-effect triggers into collision triggers, and unloads it all, which
// must leave nothing behind.
// Input: three little-endian u16 lengths (markers, drive-by pack, kind
// lists), their payloads, then the surface-effect triggers' payload; a part
// of no bytes is left out.
#include "core/Chunk.h"
#include "core/Hash.h"
#include "files/Bundle.h"
#include "fuzz/ChunkBlock.h"
#include "world/WorldRecords.h"
#include "world/collision/WCollisionAssets.h"
#include "world/streaming/WorldMarkers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kSections[] = {0, 1, 101, 2600, -1};
int gHandled = 0;

void Handler(WorldEvent* event) {
    if (event != nullptr && event->trigger != nullptr) ++gHandled;
}

bool Walk(WorldMarker* marker, void* count) {
    ++*static_cast<int*>(count);
    FindMarker(marker->region, marker->nameKey, 0);
    return *static_cast<int*>(count) < 4096;
}

void Query() {
    int markers = 0;
    ForEachMarker(&Walk, &markers);
    for (const char* name : {"START", "FINISH", "CHECKPOINT"}) {
        FindMarkerByName(name, 0);
        CountMarkers(0, StringHash(name));
        CountMarkers(7, StringHash(name));
    }
    AddEventHandler(&Handler, 0xFFFFFFFFu);
    for (int section : kSections) {
        uint32_t count = 0;
        const DriveByPackHeader* pack = FindDriveByPack(section, &count);
        if (pack == nullptr) continue;
        for (uint32_t i = 0; i < count && i < 64; ++i)
            QueryDriveByTriggers(pack->triggers[i].centre, section);
        const float outside[3] = {1e30f, -1e30f, 0.0f};
        QueryDriveByTriggers(outside, section);
        DispatchWorldEvents();
    }
    DispatchWorldEvents();
    RemoveEventHandler(&Handler);
    for (int kind = -1; kind <= kNumKindLists; ++kind)
        CountKindListRecords(kind);
    // The collision set-up makes a trigger of each surface-effect record.
    WCollisionAssets::Create(nullptr);
    WCollisionAssets::Shutdown();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > (1u << 20)) return 0;
    InitEventPools();
    const uint32_t ids[4] = {kWorldMarkerChunk, DriveByChunks::kPack, kKindListChunk,
                             ChunkIdFromName("BCHUNK_SURFACE_EFFECT_TRIGGER")};
    size_t at = 6;
    ChunkBlock block(size + 160);
    for (int i = 0; i < 4; ++i) {
        size_t n = i < 3 ? size_t(data[2 * i]) | (size_t(data[2 * i + 1]) << 8) : size - at;
        if (n > size - at) n = size - at;
        if (n != 0) block.Add(ids[i], data + at, n); // an empty length leaves that chunk out
        at += n;
    }
    block.WhileLoaded(Query);
    // Nothing stays linked to memory the next input reuses.
    int markers = 0;
    ForEachMarker(&Walk, &markers);
    if (markers != 0 || GetSurfaceEffectTriggerCount() != 0) std::abort();
    for (int section : kSections)
        if (FindDriveByPack(section) != nullptr) std::abort();
    for (int kind = 0; kind < kNumKindLists; ++kind)
        if (CountKindListRecords(kind) != 0) std::abort();
    for (int i = 0; i < 4 && CountPendingWorldEvents() != 0; ++i)
        DispatchWorldEvents();
    return 0;
}
