#pragma once
// The maps of the gameplay data: every collection that derives from the map
// template gets a GMap with one region per element of its region list. Built
// once at start-up; nothing reads them after that but the maps' own owners.
#include "gameplay/GameplayClass.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

class GMap;

// One element of a map's region list.
struct GMapRegion {
    struct Element {
        uint32_t words[3];
    };
    static_assert(sizeof(Element) == 12);

    GMap* map;
    uint32_t index;
    uint32_t zero;
    Element element; // zero when the data has no such element
};

class GMap : public Attrib::Gen::gameplay {
public:
    static constexpr uint32_t kRegionsAttribute = 0xD6535474u;

    explicit GMap(uint32_t collectionKey);
    GMap(const GMap&) = delete;
    GMap& operator=(const GMap&) = delete;

    uint32_t RegionCount() const { return static_cast<uint32_t>(mRegions.size()); }
    const GMapRegion& Region(uint32_t index) const { return *mRegions[index]; }

private:
    std::vector<std::unique_ptr<GMapRegion>> mRegions;
};

class GMapManager {
public:
    static constexpr uint32_t kMapTemplate = 0xE04CBEBBu;

    // A map for every gameplay collection deriving from the template, in the
    // class's collection order.
    GMapManager();
    GMapManager(const GMapManager&) = delete;
    GMapManager& operator=(const GMapManager&) = delete;

    uint32_t MapCount() const { return static_cast<uint32_t>(mMaps.size()); }
    const std::list<std::unique_ptr<GMap>>& Maps() const { return mMaps; }

private:
    std::list<std::unique_ptr<GMap>> mMaps;
};

// The map manager start-up made (null before and after).
GMapManager* TheMapManager();
void CreateMapManager();
void DestroyMapManager();
