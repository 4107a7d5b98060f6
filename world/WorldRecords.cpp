/*
 * Keeps pointers to tables and records that belong to the caller, and answers lookups into them.
 * Nothing is copied, so the memory must outlive its use here or be replaced or cleared first. The
 * three tables are swapped whole, while placements pile up in a list until cleared.
 */
#include "world/WorldRecords.h"

#include <vector>

namespace {
const TrackBoxRecord* sObbs = nullptr;
uint32_t sObbCount = 0;
const TrackBoxRecord* sSurfaceTriggers = nullptr;
uint32_t sSurfaceTriggerCount = 0;
uint8_t* sGroupStates = nullptr;
uint32_t sGroupCount = 0;
} // namespace

void SetTrackObbList(const TrackBoxRecord* records, uint32_t count) {
    sObbs = records;
    // A null table forces the count to 0, so the index check in the getter also covers the null
    // pointer.
    sObbCount = records != nullptr ? count : 0;
}
uint32_t GetTrackObbCount() {
    return sObbCount;
}
const TrackBoxRecord* GetTrackObb(uint32_t index) {
    return index < sObbCount ? &sObbs[index] : nullptr;
}

void SetSurfaceEffectTriggerList(const TrackBoxRecord* records, uint32_t count) {
    sSurfaceTriggers = records;
    sSurfaceTriggerCount = records != nullptr ? count : 0;
}
uint32_t GetSurfaceEffectTriggerCount() {
    return sSurfaceTriggerCount;
}
const TrackBoxRecord* GetSurfaceEffectTrigger(uint32_t index) {
    return index < sSurfaceTriggerCount ? &sSurfaceTriggers[index] : nullptr;
}

void SetSceneryGroupStateTable(uint8_t* states, uint32_t count) {
    sGroupStates = states;
    sGroupCount = states != nullptr ? count : 0;
}
uint8_t GetSceneryGroupState(uint32_t id) {
    return id < sGroupCount ? sGroupStates[id] : 0;
}

namespace {
struct PlacementEntry {
    int16_t section, index;
    int32_t worldId;
    const uint8_t* record;
};
std::vector<PlacementEntry>& Placements() {
    static std::vector<PlacementEntry> entries;
    return entries;
}
} // namespace

void RegisterTrackPlacement(int16_t section, int16_t index, int32_t worldId, const uint8_t* record) {
    if (record) Placements().push_back({section, index, worldId, record});
}
void ClearTrackPlacements() {
    Placements().clear();
}
const uint8_t* FindTrackPlacement(int16_t section, int16_t index) {
    // A linear search in registration order: if a section and index pair was registered twice, the
    // first record wins.
    for (const PlacementEntry& e : Placements())
        if (e.section == section && e.index == index) return e.record;
    return nullptr;
}
const uint8_t* FindTrackPlacementById(int32_t worldId) {
    // Placements registered with id 0 are still stored, but can be found only by section and
    // index.
    if (worldId == 0) return nullptr;
    for (const PlacementEntry& e : Placements())
        if (e.worldId == worldId) return e.record;
    return nullptr;
}
