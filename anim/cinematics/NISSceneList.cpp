/*
 * Validates two tables found in a loaded chunk and answers lookups straight from the chunk's
 * memory. The loader checks each table before it stores a pointer, so the lookups can read entries
 * and bank names without checking their bounds again. The stored pointers stay valid only until
 * the container is unloaded, when the unloader sets them back to null. With a null pointer,
 * lookups report no scene, no bank name or marker kind -1.
 */
#include "anim/cinematics/NISSceneList.h"

#include "core/Hash.h"

#include <cstring>

namespace NIS {

namespace {

// These point into the container's own memory, which is neither copied nor owned here. Null means
// that no table is loaded.
const uint8_t* gList = nullptr;
uint32_t gListSize = 0;
const uint8_t* gStarts = nullptr;
uint32_t gStartsSize = 0;

// The index is the marker kind stored in a start-location entry, so the order must not change.
const char* const kMarkerKindNames[kMarkerKinds] = {
    "CameraCutMoment",     "HUBMarker",         "BustedMarker",         "GarageMarker",
    "TollboothMarker",     "ScaffoldingMoment", "WarriorMoment",        "GasStationMoment",
    "ThunderbirdMoment",   "TorusRoofMoment",   "BuildingFacadeMoment", "IceCreamMoment",
    "ExplosionMoment",     "CraneMoment",       "WaterTowerMoment",     "CorporateMoment",
    "PoliceStationMoment", "InfoSignMoment",    "DinoMoment",           "ChickenMoment",
    "MuseumMoment",        "FlatbedMoment",     "ShoppingMoment",       "ArchwayMoment",
    "LuckystrikeMoment",   "MontezumaMoment",   "MotelMoment",          "StripMallMoment",
    "TireShopMoment"};

uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A partial name at the end is not counted: 3218 bytes leave 138 after the offset, which makes 2
// names. A size of 3080 or less gives 0.
uint32_t BankCount(uint32_t size) {
    return size > kBankNameTableOffset ? (size - kBankNameTableOffset) / kBankNameSize : 0u;
}

SceneEntry EntryAt(const uint8_t* list, uint32_t i) {
    SceneEntry e;
    std::memcpy(&e, list + 4 + 12 * i, sizeof e);
    return e;
}

} // namespace

bool CheckSceneList(const uint8_t* data, uint32_t size, const char** why) {
    if (size < 4) {
        *why = "the scene list has no count";
        return false;
    }
    // Its entries are read in place as records of 32-bit words.
    if ((reinterpret_cast<uintptr_t>(data) & 3u) != 0) {
        *why = "the scene list is not on a 4-byte boundary";
        return false;
    }
    const uint32_t n = ReadU32(data);
    // 256 entries end at byte 4 + 12 * 256 = 3076, just before the names at 3080.
    if (n > kMaxScenes) {
        *why = "the scene list has more entries than fit before its bank names";
        return false;
    }
    if (n > 0 && size < kBankNameTableOffset) {
        *why = "the scene list ends before its bank names";
        return false;
    }
    const uint32_t banks = BankCount(size);
    for (uint32_t b = 0; b < banks; ++b) {
        const uint8_t* name = data + kBankNameTableOffset + b * kBankNameSize;
        // GetBankName hands out a plain C string, so the terminator must lie within the 64 bytes.
        if (std::memchr(name, 0, kBankNameSize) == nullptr) {
            *why = "a bank name of the scene list is unterminated";
            return false;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const SceneEntry e = EntryAt(data, i);
        // The sum is made in 32 bits, so a first of 250 and a count of 10 compare as 260 and do
        // not wrap at 256. An empty group may start right at the end of the table.
        if (uint32_t(e.groupAFirst) + e.groupACount > banks ||
            uint32_t(e.groupBFirst) + e.groupBCount > banks) {
            *why = "a scene entry names a bank past the bank-name table";
            return false;
        }
    }
    return true;
}

bool CheckStartLocations(const uint8_t* data, uint32_t size, const char** why) {
    if (size < kStartCountOffset + 4) {
        *why = "the start-location table has no count";
        return false;
    }
    const uint32_t n = ReadU32(data + kStartCountOffset);
    // The first test keeps 8 * n from overflowing in the second. Two entries need 3224 + 16 = 3240
    // bytes.
    if (n > (0xFFFFFFFFu - kStartEntriesOffset) / 8 || kStartEntriesOffset + 8 * n > size) {
        *why = "the start-location count runs past its chunk";
        return false;
    }
    return true;
}

// Both tables are gathered in locals and stored only after the whole walk succeeds, so a damaged
// container leaves the tables already in use untouched. A container that lacks one of the tables
// keeps the earlier one. If a table occurs twice, the later one wins.
int LoadSceneTables(ChunkHeader* container) {
    if ((container->id | kChunkContainerBit) != kSceneTablesContainer) return 0;
    const uint8_t* list = nullptr;
    const uint8_t* starts = nullptr;
    uint32_t listSize = 0, startsSize = 0;
    ChunkWalker walker(container);
    while (ChunkHeader* c = walker.Next()) {
        const char* why = "";
        if (c->id == kSceneListChunk) {
            if (!CheckSceneList(c->GetData(), c->size, &why)) return 0;
            list = c->GetData();
            listSize = c->size;
        } else if (c->id == kStartLocationChunk) {
            if (!CheckStartLocations(c->GetData(), c->size, &why)) return 0;
            starts = c->GetData();
            startsSize = c->size;
        }
    }
    if (walker.Failed()) return 0;
    if (list != nullptr) {
        gList = list;
        gListSize = listSize;
    }
    if (starts != nullptr) {
        gStarts = starts;
        gStartsSize = startsSize;
    }
    return 1;
}

int UnloadSceneTables(ChunkHeader* container) {
    if ((container->id | kChunkContainerBit) != kSceneTablesContainer) return 0;
    const uint8_t* begin = container->GetData();
    const uint8_t* end = begin + container->size;
    // Only pointers into this container are dropped. If another container has replaced a table
    // meanwhile, unloading the old one does not disturb it.
    if (gList >= begin && gList < end) {
        gList = nullptr;
        gListSize = 0;
    }
    if (gStarts >= begin && gStarts < end) {
        gStarts = nullptr;
        gStartsSize = 0;
    }
    return 1;
}

namespace {
const ChunkLoader gSceneTablesLoader(kSceneTablesContainer, LoadSceneTables, UnloadSceneTables);
} // namespace

bool HasSceneList() {
    return gList != nullptr;
}

uint32_t GetSceneCount() {
    return gList != nullptr ? ReadU32(gList) : 0u;
}

const SceneEntry* GetScene(uint32_t index) {
    if (index >= GetSceneCount()) return nullptr;
    // The cast relies on the alignment check at load: the offset 4 + 12 * index stays on a 4-byte
    // boundary.
    return reinterpret_cast<const SceneEntry*>(gList + 4 + 12 * index);
}

const SceneEntry* FindSceneEntry(uint32_t hash) {
    const uint32_t n = GetSceneCount();
    // A linear search, where the first of two entries with the same hash wins.
    for (uint32_t i = 0; i < n; ++i) {
        const SceneEntry* e = GetScene(i);
        if (e->hash == hash) return e;
    }
    return nullptr;
}

bool IsKnownSceneHash(uint32_t hash) {
    return FindSceneEntry(hash) != nullptr;
}

bool IsKnownScene(const char* name) {
    return name != nullptr && IsKnownSceneHash(StringHash(name));
}

const char* GetBankName(uint32_t index) {
    if (gList == nullptr || index >= BankCount(gListSize)) return nullptr;
    return reinterpret_cast<const char*>(gList + kBankNameTableOffset + index * kBankNameSize);
}

// A bank named "A_Intro01_B" gives "Intro01", and with a size of 4 it is cut to "Int". A name
// without two underscores still returns true, with empty text, so callers must test the text as
// well.
bool GetSceneNameByHash(uint32_t hash, char* out, uint32_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    const SceneEntry* e = FindSceneEntry(hash);
    const char* bank = e != nullptr ? GetBankName(e->groupBFirst) : nullptr;
    if (bank == nullptr) return false;
    const char* first = static_cast<const char*>(std::memchr(bank, '_', kBankNameSize));
    if (first == nullptr) return true;
    // The length is what remains of the 64 bytes after the first underscore, so the search stays
    // inside this name.
    const char* second =
        static_cast<const char*>(std::memchr(first + 1, '_', size_t(bank + kBankNameSize - first - 1)));
    if (second == nullptr) return true;
    uint32_t n = uint32_t(second - first - 1);
    if (n >= size) n = size - 1;
    std::memcpy(out, first + 1, n);
    out[n] = '\0';
    return true;
}

int GetMarkerKind(uint32_t sceneHash) {
    if (gStarts == nullptr) return -1;
    const uint32_t n = ReadU32(gStarts + kStartCountOffset);
    for (uint32_t i = 0; i < n; ++i) {
        StartLocationEntry e;
        // Copied out because the alignment of this table is not checked at load.
        std::memcpy(&e, gStarts + kStartEntriesOffset + 8 * i, sizeof e);
        if (e.sceneHash == sceneHash) return e.markerKind;
    }
    return -1;
}

const char* GetMarkerKindName(int kind) {
    return kind >= 0 && kind < kMarkerKinds ? kMarkerKindNames[kind] : "";
}

} // namespace NIS
