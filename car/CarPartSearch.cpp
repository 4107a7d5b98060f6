// The part search over the loaded packs, and the two catalogues blueprints
// store vinyls and liveries by.
#include "car/CarPartDatabase.h"
#include "car/CarPartDatabaseList.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"
#include "car/vinyl/VinylShapeData.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace CarPartDatabase {

namespace {

constexpr int kChainLength = int(CarTypeDatabase::kCarPartRowWords);

// The slot's chain for the car type, copied (the row buffer is shared).
bool GetChain(int slot, uint32_t carType, uint32_t chain[kChainLength]) {
    const int32_t* row = CarTypeDatabase::GetCarTypePartRow(uint32_t(slot), carType);
    if (row == nullptr) return false;
    for (int i = 0; i < kChainLength; ++i)
        chain[i] = uint32_t(row[i]);
    return true;
}

// The first part of the pack with that car-type index, by halving; the
// part count when there is none.
uint32_t FirstOfCarType(const LoadedCarPartDatabase& pack, uint32_t index) {
    const CarPart* end = pack.mParts + pack.mPartCount;
    const CarPart* first =
        std::lower_bound(static_cast<const CarPart*>(pack.mParts), end, index,
                         [](const CarPart& part, uint32_t wanted) { return part.mCarTypeIndex < wanted; });
    return first != end && first->mCarTypeIndex == index ? uint32_t(first - pack.mParts) : pack.mPartCount;
}

int CarTypeIndexIn(const LoadedCarPartDatabase& pack, uint32_t hash) {
    for (uint32_t i = 0; i < pack.mCarTypeCount; ++i) {
        if (pack.mCarTypeHashes[i] == hash) return int(i);
    }
    return -1;
}

bool Matches(const CarPart& part, int group, uint32_t nameHash, int level) {
    return part.GetSearchGroup() == group && (nameHash == 0 || part.GetPartNameHash() == nameHash) &&
           (level == -1 || part.GetSearchLevel() == level);
}

// Scans a pack from `begin` for a match of chain entry `hash`.
CarPart* Scan(const LoadedCarPartDatabase& pack, uint32_t begin, uint32_t hash, int group, uint32_t nameHash,
              int level) {
    for (uint32_t j = begin; j < pack.mPartCount; ++j) {
        CarPart& part = pack.mParts[j];
        if (pack.CarTypeHashAt(part.mCarTypeIndex) != hash) continue;
        if (Matches(part, group, nameHash, level)) return &part;
    }
    return nullptr;
}

} // namespace

int GetSlotPartGroup(int slot) {
    // Every slot's group is the part-model family its models are named by.
    return GetCarPartModelForSlot(slot);
}

CarPart* NewGetCarPart(const char* label, uint32_t carType, int slot, uint32_t nameHash, const CarPart* after,
                       int level) {
    (void)label;
    const int group = GetSlotPartGroup(slot);
    uint32_t chain[kChainLength];
    if (group < 0 || !GetChain(slot, carType, chain)) return nullptr;

    int start = 0;
    const LoadedCarPartDatabase* afterPack = nullptr;
    if (after != nullptr) {
        afterPack = CarPartDatabaseList::PackOf(after);
        const uint32_t afterHash = after->GetCarTypeHash();
        while (start < kChainLength && chain[start] != afterHash)
            ++start;
        if (start == kChainLength) return nullptr;
    }
    CarPart* found = nullptr;
    for (int i = start; i < kChainLength && found == nullptr; ++i) {
        if (chain[i] == 0) continue;
        for (LoadedCarPartDatabase* pack = CarPartDatabaseList::First(); pack != nullptr && found == nullptr;
             pack = pack->mNext) {
            uint32_t begin;
            if (after != nullptr && i == start) {
                if (pack != afterPack) continue;
                begin = uint32_t(after - pack->mParts) + 1;
            } else {
                const int index = CarTypeIndexIn(*pack, chain[i]);
                if (index < 0) continue;
                begin = FirstOfCarType(*pack, uint32_t(index));
            }
            found = Scan(*pack, begin, chain[i], group, nameHash, level);
        }
    }
    if (found == nullptr) return nullptr;
    found->mKitNumber = 0;
    found->mCollection = GetSlotCollection(carType, slot, 0);
    found->mPresent = 1;
    return found;
}

int FindPartIndexInSlot(uint32_t carTypeKey, int slot, uint32_t nameHash) {
    if (slot == kCarSlotVectorVinyl) return VinylCatalogueIndex::GetIndex(nameHash);
    int n = 0;
    for (const CarPart* part = NewGetCarPart("FindPartIndexInSlot", carTypeKey, slot, 0, nullptr, -1);
         part != nullptr; part = NewGetCarPart("FindPartIndexInSlot", carTypeKey, slot, 0, part, -1), ++n) {
        if (part->GetPartNameHash() == nameHash) return n;
    }
    return -1;
}

} // namespace CarPartDatabase

namespace VinylCatalogueIndex {

uint32_t GetNameHash(int n) {
    return VinylRegistry::GetKeyByIndex(n);
}

int GetIndex(uint32_t nameHash) {
    return VinylRegistry::GetIndexOfKey(nameHash);
}

} // namespace VinylCatalogueIndex

namespace LiveryCatalogue {

namespace {

// The LIVERY parts' name hashes over every loaded pack, ascending and once
// each. Blueprints are converted now and then, never per frame, so the
// catalogue is gathered when asked.
std::vector<uint32_t> Gather() {
    std::vector<uint32_t> hashes;
    const int group = CarPartDatabase::GetSlotPartGroup(kCarSlotLivery);
    for (const LoadedCarPartDatabase* pack = CarPartDatabaseList::First(); pack != nullptr;
         pack = pack->mNext) {
        for (uint32_t i = 0; i < pack->mPartCount; ++i) {
            if (pack->mParts[i].GetSearchGroup() == group)
                hashes.push_back(pack->mParts[i].GetPartNameHash());
        }
    }
    std::sort(hashes.begin(), hashes.end());
    hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());
    return hashes;
}

} // namespace

int GetIndex(uint32_t nameHash) {
    const std::vector<uint32_t> hashes = Gather();
    const auto it = std::lower_bound(hashes.begin(), hashes.end(), nameHash);
    return it != hashes.end() && *it == nameHash ? int(it - hashes.begin()) : -1;
}

uint32_t GetNameHash(int index) {
    const std::vector<uint32_t> hashes = Gather();
    return index >= 0 && size_t(index) < hashes.size() ? hashes[size_t(index)] : 0;
}

} // namespace LiveryCatalogue
