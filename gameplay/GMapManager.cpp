/*
 * Turns the collections derived from the map template into maps in one pass, held by a single
 * global manager.
 */
#include "gameplay/GMapManager.h"

#include "gameplay/AttribRead.h"
#include "gameplay/GRuntimeInstance.h"

namespace {
GMapManager* gMaps = nullptr;
} // namespace

GMap::GMap(uint32_t collectionKey) : Attrib::Gen::gameplay(collectionKey) {
    const uint32_t n = GameplayAttrib::ListLength(this, kRegionsAttribute);
    mRegions.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        // The region points back at this map, and its element starts zeroed in case the read fills
        // nothing.
        auto region = std::make_unique<GMapRegion>(GMapRegion{this, i, 0, {}});
        GameplayAttrib::ReadElement(this, kRegionsAttribute, i, &region->element, sizeof(region->element));
        mRegions.push_back(std::move(region));
    }
}

GMapManager::GMapManager() {
    for (uint32_t key : GRuntimeInstance::DerivedCollections(kMapTemplate))
        mMaps.push_back(std::make_unique<GMap>(key));
}

GMapManager* TheMapManager() {
    return gMaps;
}

void CreateMapManager() {
    // Frees an earlier manager first, so pointers into its maps die here.
    DestroyMapManager();
    gMaps = new GMapManager();
}

void DestroyMapManager() {
    delete gMaps;
    gMaps = nullptr;
}
