#include "car/CarPartDatabase.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"

#include <cstring>

namespace CarPartDatabase {

namespace {

// Element i of an attribute as T, null when absent or when the element is
// smaller than T (data from outside is never read past its element).
template <typename T> const T* Element(const Attrib::Collection* c, uint32_t key, uint32_t i) {
    if (c == nullptr) return nullptr;
    Attrib::Instance inst(c);
    Attrib::Attribute a = inst.Get(key);
    if (!a.IsValid() || a.mNode->mDefinition->GetElementSize() < sizeof(T)) return nullptr;
    return static_cast<const T*>(a.GetElementPointer(i));
}

uint32_t Length(const Attrib::Collection* c, uint32_t key) {
    if (c == nullptr) return 0;
    Attrib::Instance inst(c);
    return inst.Get(key).GetLength();
}

const Attrib::Collection* Reference(const Attrib::Collection* c, uint32_t key, uint32_t i = 0) {
    const Attrib::RefSpec* ref = Element<Attrib::RefSpec>(c, key, i);
    return ref != nullptr ? ref->GetCollection() : nullptr;
}

// Key of the list attribute at position index of the part-lists collection.
uint32_t ListKey(const Attrib::Collection* lists, int index) {
    if (lists == nullptr || index < 0 || uint32_t(index) >= lists->GetNodeCount()) return 0;
    return lists->GetNode(uint32_t(index))->mKey;
}

int SlotOfListKey(uint32_t key) {
    for (int slot = 0; slot < kNumCarSlots; ++slot) {
        if (Attrib::StringToKey(GetCarSlotNameFromID(slot)) == key) return slot;
    }
    return -1;
}

bool NoCarType(uint32_t carTypeKey) {
    return carTypeKey == 0 || carTypeKey == 0xFFFFFFFFu;
}

} // namespace

const Attrib::Collection* GetPartListsCollection(uint32_t carTypeKey) {
    return Reference(CarTypeDatabase::GetCarCollection(carTypeKey), kPartListsKey);
}

int GetPartListIndex(uint32_t carTypeKey, int slot) {
    if (NoCarType(carTypeKey)) return -1;
    if (!CarTypeDatabase::IsCarTypeKnown(carTypeKey)) return 0;
    const char* name = GetCarSlotNameFromID(slot);
    const Attrib::Collection* lists = GetPartListsCollection(carTypeKey);
    if (name == nullptr || lists == nullptr) return -1;
    const uint32_t key = Attrib::StringToKey(name);
    for (uint32_t i = 0; i < lists->GetNodeCount(); ++i) {
        if (lists->GetNode(i)->mKey == key) return int(i);
    }
    return -1;
}

bool GetPartsList(uint32_t carTypeKey, int slot, CarPartsList* out) {
    if (out == nullptr || !CarTypeDatabase::IsCarTypeKnown(carTypeKey)) return false;
    const int index = GetPartListIndex(carTypeKey, slot);
    if (index < 0) return false;
    const uint32_t length =
        Length(GetPartListsCollection(carTypeKey), ListKey(GetPartListsCollection(carTypeKey), index));
    if (length == 0) return false;
    *out = CarPartsList{index, 0, int(length) - 1};
    return true;
}

int GetPartListSlot(uint32_t carTypeKey, int listIndex) {
    return SlotOfListKey(ListKey(GetPartListsCollection(carTypeKey), listIndex));
}

bool FindKitPart(CarPart* out, uint32_t carTypeKey, const Attrib::Collection* partCollection, int kitNumber,
                 int slot) {
    if (out == nullptr) return false;
    out->Clear();
    if (slot < 0 || slot >= kNumCarSlots || partCollection == nullptr) return false;
    (void)carTypeKey; // the named part is the collection's own; no drawable entry is needed here
    out->mCollection = partCollection;
    out->mKitNumber = uint16_t(kitNumber);
    out->mPresent = 1;
    return true;
}

bool GetPartByIndex(CarPart* out, uint32_t carTypeKey, int listIndex, int n, int kitNumber, int slot) {
    if (out == nullptr || n < 0 || !CarTypeDatabase::IsCarTypeKnown(carTypeKey)) return false;
    const Attrib::Collection* lists = GetPartListsCollection(carTypeKey);
    const uint32_t key = ListKey(lists, listIndex);
    if (key == 0 || uint32_t(n) >= Length(lists, key)) return false;
    const Attrib::Collection* part = Reference(lists, key, uint32_t(n));
    if (part == nullptr) return false;
    return FindKitPart(out, carTypeKey, part, kitNumber, slot);
}

bool FindPartIndex(const CarPart& part, uint32_t carTypeKey, int* listIndex, int* position, int* kitNumber) {
    if (part.mCollection == nullptr) return false;
    const Attrib::Collection* lists = GetPartListsCollection(carTypeKey);
    if (lists == nullptr) return false;
    for (uint32_t i = 0; i < lists->GetNodeCount(); ++i) {
        const uint32_t key = lists->GetNode(i)->mKey;
        const uint32_t length = Length(lists, key);
        for (uint32_t n = 0; n < length; ++n) {
            if (Reference(lists, key, n) != part.mCollection) continue;
            if (listIndex) *listIndex = int(i);
            if (position) *position = int(n);
            if (kitNumber) *kitNumber = part.mKitNumber;
            return true;
        }
    }
    return false;
}

bool GetPartPrice(const Attrib::Collection* partCollection, int kitNumber, CarPartPrice* out) {
    if (out == nullptr || kitNumber < 0) return false;
    const CarPartPrice* price = Element<CarPartPrice>(partCollection, kPriceKey, uint32_t(kitNumber));
    if (price == nullptr) return false;
    std::memcpy(out, price, sizeof(*out));
    return true;
}

uint32_t GetPartUnlockKind(const Attrib::Collection* partCollection) {
    const uint32_t* kind = Element<uint32_t>(partCollection, kUnlockKindKey, 0);
    return kind != nullptr ? *kind : 0;
}

const Attrib::Collection* GetKitCollection(uint32_t carTypeKey, int kitType, int kitIndex) {
    if (kitType < 0 || kitType > 3 || kitIndex < 0) return nullptr;
    const Attrib::Collection* kits = Reference(CarTypeDatabase::GetCarCollection(carTypeKey), kKitListsKey);
    return Reference(kits, kKitListKeys[kitType], uint32_t(kitIndex));
}

bool KitListsPart(const Attrib::Collection* kit, const Attrib::Collection* partCollection) {
    if (kit == nullptr || partCollection == nullptr) return false;
    const uint32_t length = Length(kit, kKitPartsKey);
    for (uint32_t i = 0; i < length; ++i) {
        if (Reference(kit, kKitPartsKey, i) == partCollection) return true;
    }
    return false;
}

} // namespace CarPartDatabase
