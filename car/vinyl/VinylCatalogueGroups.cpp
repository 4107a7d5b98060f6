// The vinyl catalogue's group queries over tables B to F, each range
// checked against its table before it is read.
#include "car/vinyl/VinylShapeData.h"

#include "core/MemoryPool.h"

#include <cstring>

namespace {

constexpr uint32_t kOneFloat = 0x3F800000u;

// Binary search over the half-open index range [lo, hi) of a packed table, whose keys must ascend
// within that range. An empty range gives null.
template <class Entry>
const Entry* SearchRange(const uint8_t* table, uint32_t lo, uint32_t hi, uint32_t key) {
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const auto* e = reinterpret_cast<const Entry*>(table + mid * sizeof(Entry));
        if (e->key == key) return e;
        // Both branches leave mid out, so the range shrinks on every turn: with lo 4 and hi 7, mid
        // is 5 and the search goes on in [6, 7) or [4, 5).
        if (e->key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

} // namespace

// Remembers the last car found. A miss is not remembered and leaves the earlier hit in place, so
// asking again for an absent key searches table A again.
const VinylCatalogueCar* VinylCatalogue::FindCar(uint32_t carKey) {
    if (mCachedCar != nullptr && mCachedKey == carKey) return mCachedCar;
    const VinylCatalogueCar* car = FindCatalogueEntry(tableA, 0, int(countA), carKey);
    if (car != nullptr) mCachedKey = carKey, mCachedCar = car;
    return car;
}

// The cache is keyed on car and group together, because a group key is looked up only within the
// car's own range of table B.
const VinylCatalogue::Group* VinylCatalogue::GetGroup(uint32_t carKey, uint32_t groupKey) {
    if (mCachedGroup != nullptr && mCachedGroupCar == carKey && mCachedGroupKey == groupKey)
        return mCachedGroup;
    const VinylCatalogueCar* car = FindCar(carKey);
    if (car == nullptr || tableB == nullptr) return nullptr;
    const Group* group = SearchRange<Group>(tableB, car->firstB, car->endB, groupKey);
    if (group != nullptr) mCachedGroupCar = carKey, mCachedGroupKey = groupKey, mCachedGroup = group;
    return group;
}

const VinylCatalogue::GroupB* VinylCatalogue::GetGroupB(uint32_t carKey, uint32_t groupKey) {
    if (mCachedGroupB != nullptr && mCachedGroupBCar == carKey && mCachedGroupBKey == groupKey)
        return mCachedGroupB;
    const VinylCatalogueCar* car = FindCar(carKey);
    if (car == nullptr || tableE == nullptr) return nullptr;
    const GroupB* group = SearchRange<GroupB>(tableE, car->firstE, car->endE, groupKey);
    if (group != nullptr) mCachedGroupBCar = carKey, mCachedGroupBKey = groupKey, mCachedGroupB = group;
    return group;
}

int VinylCatalogue::GetCount(uint32_t carKey, uint32_t groupKey) {
    const Group* group = GetGroup(carKey, groupKey);
    return group != nullptr ? int(group->last - group->first) : 0;
}

// n counts from the group's first record. The outputs are written only when the result is true.
bool VinylCatalogue::GetEntry(uint32_t carKey, uint32_t groupKey, int n, uint32_t* id, uint32_t words[5]) {
    const Group* group = GetGroup(carKey, groupKey);
    if (group == nullptr || n < 0) return false;
    // Added in 64 bits, so a large first plus n cannot wrap round to a small index that would pass
    // the checks below.
    const uint64_t index = uint64_t(group->first) + uint32_t(n);
    if (index >= group->last || index >= countC) return false;
    const auto* record = reinterpret_cast<const Record*>(tableC + index * sizeof(Record));
    *id = record->id;
    std::memcpy(words, record->words, sizeof(record->words));
    return true;
}

// Takes the nth pair of the group from table F, then finds the words for its id among the car's
// records in table C. A pair without such a record gives false and leaves the outputs untouched.
bool VinylCatalogue::GetEntryB(uint32_t carKey, uint32_t groupKey, int n, uint32_t* id, uint32_t* value,
                               uint32_t words[5]) {
    const GroupB* group = GetGroupB(carKey, groupKey);
    if (group == nullptr || n < 0) return false;
    // A nonzero hasNone puts an entry with id 0 in front of the stored pairs and moves them up by
    // one. With first 10, n = 0 gives that entry and n = 3 reads pair 12.
    if (group->hasNone != 0) {
        if (n == 0) {
            *id = 0;
            *value = group->hasNone;
            const uint32_t none[5] = {0, 0, kOneFloat, kOneFloat, 0};
            std::memcpy(words, none, sizeof(none));
            return true;
        }
        --n;
    }
    const uint64_t index = uint64_t(group->first) + uint32_t(n);
    if (index >= group->last || index >= countF) return false;
    const auto* pair = reinterpret_cast<const Pair*>(tableF + index * sizeof(Pair));
    // The pair's record among the records of the car's first group list.
    const VinylCatalogueCar* car = FindCar(carKey);
    if (car == nullptr) return false;
    // A linear scan in table order, so if an id occurs more than once the first record supplies
    // the words.
    for (uint32_t g = car->firstB; g < car->endB; ++g) {
        const auto* b = reinterpret_cast<const Group*>(tableB + g * sizeof(Group));
        for (uint32_t r = b->first; r < b->last && r < countC; ++r) {
            const auto* record = reinterpret_cast<const Record*>(tableC + r * sizeof(Record));
            if (record->id != pair->id) continue;
            *id = pair->id;
            *value = pair->value;
            std::memcpy(words, record->words, sizeof(record->words));
            return true;
        }
    }
    return false;
}

void FreeVinylShapeList(VinylShapeList* list) {
    if (list == nullptr) return;
    for (VinylShapeListRecord* r = list->head; r != nullptr;) {
        // The link has to be read before its record goes back to the pool.
        VinylShapeListRecord* next = r->next;
        if (r->first != nullptr) PoolFree(r->first);
        if (r->second != nullptr) PoolFree(r->second);
        PoolFree(r);
        r = next;
    }
    PoolFree(list);
}
