/*
 * Finds a car type's parts by walking attribute collections and, when a database entry is needed,
 * searching the loaded packs through NewGetCarPart. The path runs from a car type key to its
 * part-lists collection, to a list chosen by slot name or position, and on to a referenced part
 * collection, whose naming data ResolveKitPart turns into the hash it searches for. Entries found
 * are copied into the caller's CarPart and then tagged with collection, kit number and present
 * flag. GetPartByIndex and FindPartIndex are opposites and must agree on how positions are
 * counted.
 */
#include "car/CarPartDatabase.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "attrib/Types.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"

#include <cstdio>
#include <cstring>

namespace CarPartDatabase {

namespace {

// Element i of an attribute as T, null when absent or when the element is
// smaller than T (data from outside is never read past its element).
template <typename T> const T* Element(const Attrib::Collection* c, uint32_t key, uint32_t i) {
    if (c == nullptr) return nullptr;
    Attrib::Instance inst(c);
    Attrib::Attribute a = inst.Get(key);
    // Asking for the 56-byte CarPartPrice on an attribute of 4-byte elements gives null here, so
    // callers treat a mismatched type like a missing attribute.
    if (!a.IsValid() || a.mNode->mDefinition->GetElementSize() < sizeof(T)) return nullptr;
    return static_cast<const T*>(a.GetElementPointer(i));
}

uint32_t Length(const Attrib::Collection* c, uint32_t key) {
    if (c == nullptr) return 0;
    Attrib::Instance inst(c);
    return inst.Get(key).GetLength();
}

// A null collection, a missing attribute and an unresolved reference all come out as null, which
// lets calls be nested without checks between them, as GetKitCollection does.
const Attrib::Collection* Reference(const Attrib::Collection* c, uint32_t key, uint32_t i = 0) {
    const Attrib::RefSpec* ref = Element<Attrib::RefSpec>(c, key, i);
    return ref != nullptr ? ref->GetCollection() : nullptr;
}

// Key of the list attribute at position index of the part-lists collection.
uint32_t ListKey(const Attrib::Collection* lists, int index) {
    // The sign is tested before the cast, since -1 would turn into a huge unsigned index. The
    // result 0 means no such list, and GetPartByIndex tests for it.
    if (lists == nullptr || index < 0 || uint32_t(index) >= lists->GetNodeCount()) return 0;
    return lists->GetNode(uint32_t(index))->mKey;
}

// The lists carry just the hash of a slot name, so the way back is to hash the slot names in turn
// until one matches; the lowest matching slot wins.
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
    // An unknown car type gives 0, the same value as a match on the first list. Callers that must
    // tell the two apart have to ask IsCarTypeKnown themselves, as GetPartsList does.
    if (!CarTypeDatabase::IsCarTypeKnown(carTypeKey)) return 0;
    const char* name = GetCarSlotNameFromID(slot);
    const Attrib::Collection* lists = GetPartListsCollection(carTypeKey);
    if (name == nullptr || lists == nullptr) return -1;
    const uint32_t key = Attrib::StringToKey(name);
    // The index is the node's position, so it depends on the collection's node order: a match on
    // the third node returns 2, and ListKey turns 2 back into the same key.
    for (uint32_t i = 0; i < lists->GetNodeCount(); ++i) {
        if (lists->GetNode(i)->mKey == key) return int(i);
    }
    return -1;
}

bool GetPartsList(uint32_t carTypeKey, int slot, CarPartsList* out) {
    // The car type is checked first because GetPartListIndex answers 0 for an unknown one, which
    // would pass the test for a negative index below.
    if (out == nullptr || !CarTypeDatabase::IsCarTypeKnown(carTypeKey)) return false;
    const int index = GetPartListIndex(carTypeKey, slot);
    if (index < 0) return false;
    const uint32_t length =
        Length(GetPartListsCollection(carTypeKey), ListKey(GetPartListsCollection(carTypeKey), index));
    // An empty list is turned down because both bounds are inclusive: five elements give first 0
    // and last 4, while none would give last -1.
    if (length == 0) return false;
    *out = CarPartsList{index, 0, int(length) - 1};
    return true;
}

int GetPartListSlot(uint32_t carTypeKey, int listIndex) {
    return SlotOfListKey(ListKey(GetPartListsCollection(carTypeKey), listIndex));
}

const Attrib::Collection* GetSlotCollection(uint32_t carTypeKey, int slot, uint32_t afterCollectionKey) {
    const char* name = GetCarSlotNameFromID(slot);
    const Attrib::Collection* lists = GetPartListsCollection(carTypeKey);
    if (name == nullptr || lists == nullptr) return nullptr;
    const uint32_t key = Attrib::StringToKey(name);
    const uint32_t length = Length(lists, key);
    uint32_t i = 0;
    // Key 0 means no predecessor, so the scan starts at the top of the list.
    if (afterCollectionKey != 0) {
        while (i < length) {
            // The index moves on before the comparison, so a match at element 2 leaves i at 3,
            // just behind it. When the key is not in the list, i ends at length and the function
            // returns null.
            const Attrib::Collection* c = Reference(lists, key, i++);
            if (c != nullptr && c->GetKey() == afterCollectionKey) break;
        }
    }
    // Elements whose reference does not resolve are skipped, so the result may lie several places
    // further on.
    for (; i < length; ++i) {
        if (const Attrib::Collection* c = Reference(lists, key, i)) return c;
    }
    return nullptr;
}

PartNaming GetPartNaming(const Attrib::Collection* partCollection) {
    PartNaming naming;
    if (partCollection == nullptr) return naming;
    // Text attributes store a character pointer, so Element yields a pointer to that pointer and
    // both levels need a null test.
    const char* const* base = Element<const char*>(partCollection, kPartBaseNameKey, 0);
    const char* const* part = Element<const char*>(partCollection, kPartNameKey, 0);
    const int32_t* kind = Element<int32_t>(partCollection, kPartNamingKindKey, 0);
    const int32_t* kit = Element<int32_t>(partCollection, kPartDefaultKitKey, 0);
    // An empty base name is folded into null here, so callers can test for null alone. The part
    // name is passed on as it is and may be empty.
    naming.mBaseName = base != nullptr && *base != nullptr && **base != 0 ? *base : nullptr;
    naming.mPartName = part != nullptr ? *part : nullptr;
    // A missing kind reads as 0, which matches none of the three named kinds; ResolveKitPart then
    // takes the prefix from the car type.
    naming.mKind = kind != nullptr ? *kind : 0;
    naming.mDefaultKit = kit != nullptr ? *kit : 0;
    naming.mModel = Reference(partCollection, kPartModelKey);
    return naming;
}

bool NamesBaseModel(const Attrib::Collection* partCollection) {
    const PartNaming naming = GetPartNaming(partCollection);
    // ResolveKitPart tests the same condition when it picks its prefix, so a change to one has to
    // be made in the other.
    return (naming.mKind == kNamedAfterBaseModel || naming.mKind == kLooksUpBaseModel) &&
           naming.mBaseName != nullptr;
}

void ResolveKitPart(CarPart* out, const char* label, uint32_t carTypeKey,
                    const Attrib::Collection* partCollection, int kitNumber, int slot) {
    const PartNaming naming = GetPartNaming(partCollection);
    // Kind 3 is searched for even without a model reference. Any other collection lacking one
    // skips the search and just gets the tags at the end.
    if (naming.mModel != nullptr || naming.mKind == kLooksUpBaseModel) {
        const char* prefix = nullptr;
        uint32_t searched = carTypeKey;
        if ((naming.mKind == kNamedAfterBaseModel || naming.mKind == kLooksUpBaseModel) &&
            naming.mBaseName != nullptr) {
            prefix = naming.mBaseName;
            // For the two wheel bases the part name takes the place of the car type in the search.
            // Base "WHEEL", part name "RIM" and kit 3 give the name "WHEEL_KIT03_RIM", searched
            // under the hash of "RIM".
            const bool wheel = std::strcmp(naming.mBaseName, "WHEEL") == 0 ||
                               std::strcmp(naming.mBaseName, "WHEEL_REAR") == 0;
            searched =
                StringHash(wheel ? (naming.mPartName != nullptr ? naming.mPartName : "") : naming.mBaseName);
        } else {
            const CarTypeInfo* info = CarTypeDatabase::FindCarTypeInfo(carTypeKey);
            prefix = info != nullptr ? info->mBaseName : "";
        }
        char name[128];
        std::snprintf(name, sizeof(name), "%s_KIT%02d_%s", prefix, kitNumber,
                      naming.mPartName != nullptr ? naming.mPartName : "");
        // A failed search leaves out as the caller passed it, which is why FindKitPart and
        // FindPartForCollection clear it beforehand.
        if (const CarPart* found = NewGetCarPart(label, searched, slot, StringHash(name), nullptr, -1))
            *out = *found;
    }
    // The tags must follow the copy above, which overwrites the whole part, including the marks
    // the search left on the database entry.
    out->mCollection = partCollection;
    out->mKitNumber = uint16_t(kitNumber);
    out->mPresent = 1;
}

bool FindKitPart(CarPart* out, const char* label, uint32_t carTypeKey,
                 const Attrib::Collection* partCollection, int kitNumber, int slot) {
    if (out == nullptr) return false;
    out->Clear();
    // Clearing comes before this test, so a false return leaves an empty part instead of the
    // caller's old one. A true return does not prove that the database search found an entry.
    if (slot < 0 || slot >= kNumCarSlots || partCollection == nullptr) return false;
    ResolveKitPart(out, label, carTypeKey, partCollection, kitNumber, slot);
    return true;
}

bool FindPartForCollection(CarPart* out, const char* label, uint32_t carTypeKey, int slot, int kitNumber,
                           const Attrib::Instance* instance) {
    if (out == nullptr) return false;
    out->Clear();
    // An instance without a collection fails outright; falling through would pass for a request
    // for the slot's first part.
    if (instance != nullptr && !instance->IsValid()) return false;
    const Attrib::Collection* collection =
        GetSlotCollection(carTypeKey, slot, instance != nullptr ? instance->GetCollectionKey() : 0);
    if (collection == nullptr) return false;
    // The default kit belongs to the chosen collection, so -1 can be replaced only once that
    // collection is known.
    if (kitNumber == -1) kitNumber = GetPartNaming(collection).mDefaultKit;
    ResolveKitPart(out, label, carTypeKey, collection, kitNumber, slot);
    return true;
}

bool FindPartByHash(CarPart* out, const char* label, uint32_t carTypeKey, uint32_t partCollectionKey,
                    int slot, int kitNumber, uint32_t nameHash) {
    if (out == nullptr) return false;
    // Nothing is written to out until the search succeeds, so unlike in FindKitPart a failure
    // keeps the caller's part.
    const CarPart* found = NewGetCarPart(label, carTypeKey, slot, nameHash, nullptr, -1);
    if (found == nullptr) return false;
    *out = *found;
    out->mCollection = Attrib::FindCollection(kCarPartClassKey, partCollectionKey);
    out->mKitNumber = uint16_t(kitNumber);
    out->mPresent = 1;
    return true;
}

bool GetPartByIndex(CarPart* out, uint32_t carTypeKey, int listIndex, int n, int kitNumber, int slot) {
    if (out == nullptr || n < 0 || !CarTypeDatabase::IsCarTypeKnown(carTypeKey)) return false;
    const Attrib::Collection* lists = GetPartListsCollection(carTypeKey);
    const uint32_t key = ListKey(lists, listIndex);
    if (key == 0) return false;
    const Attrib::Collection* first = Reference(lists, key, 0);
    // The first element decides for the whole list: with kind 2, n counts database entries and is
    // not checked against the list's length.
    if (first != nullptr && GetPartNaming(first).mKind == kEnumeratesDatabase) {
        // This branch searches the slot that the list's own key names; the slot argument matters
        // just for kit naming below.
        const int listSlot = SlotOfListKey(key);
        const CarPart* found = nullptr;
        if (listSlot == kCarSlotVectorVinyl) {
            const uint32_t hash = VinylCatalogueIndex::GetNameHash(n);
            // Hash 0 must not reach the search, where it would match a part of any name.
            if (hash != 0) found = NewGetCarPart("GetPartByIndex", carTypeKey, listSlot, hash, nullptr, -1);
        } else {
            found = NewGetCarPart("GetPartByIndex", carTypeKey, listSlot, 0, nullptr, -1);
            // Each step resumes behind the entry found before, so n = 2 takes three searches in
            // all, and the cost grows with n.
            for (int i = 0; i < n && found != nullptr; ++i)
                found = NewGetCarPart("GetPartByIndex", carTypeKey, listSlot, 0, found, -1);
        }
        if (found == nullptr) return false;
        *out = *found;
        out->mCollection = first;
        out->mKitNumber = uint16_t(kitNumber);
        out->mPresent = 1;
        return true;
    }
    if (uint32_t(n) >= Length(lists, key)) return false;
    const Attrib::Collection* part = Reference(lists, key, uint32_t(n));
    if (part == nullptr) return false;
    return FindKitPart(out, "GetPartByIndex", carTypeKey, part, kitNumber, slot);
}

bool FindPartIndex(const CarPart& part, uint32_t carTypeKey, int* listIndex, int* position, int* kitNumber) {
    if (part.mCollection == nullptr) return false;
    const Attrib::Collection* lists = GetPartListsCollection(carTypeKey);
    if (lists == nullptr) return false;
    for (uint32_t i = 0; i < lists->GetNodeCount(); ++i) {
        const uint32_t key = lists->GetNode(i)->mKey;
        const uint32_t length = Length(lists, key);
        for (uint32_t n = 0; n < length; ++n) {
            const Attrib::Collection* element = Reference(lists, key, n);
            if (element != part.mCollection) continue;
            int at = int(n);
            // Every part of a list that enumerates the database carries the
            // list's collection: its place is its place among the slot's
            // parts, where GetPartByIndex finds it again.
            if (n == 0 && GetPartNaming(element).mKind == kEnumeratesDatabase) {
                // Parts of such a list share one collection, so the name hash tells them apart. A
                // negative result means the slot lacks this part, and the scan goes on through the
                // remaining elements and lists.
                at = FindPartIndexInSlot(carTypeKey, SlotOfListKey(key), part.GetPartNameHash());
                if (at < 0) continue;
            }
            // Outputs are optional and are written only on a match, so a false return leaves them
            // untouched.
            if (listIndex) *listIndex = int(i);
            if (position) *position = at;
            if (kitNumber) *kitNumber = part.mKitNumber;
            return true;
        }
    }
    return false;
}

bool GetPartPrice(const Attrib::Collection* partCollection, int kitNumber, CarPartPrice* out) {
    if (out == nullptr || kitNumber < 0) return false;
    // The kit number is the element index itself: kit 3 reads the fourth price.
    const CarPartPrice* price = Element<CarPartPrice>(partCollection, kPriceKey, uint32_t(kitNumber));
    if (price == nullptr) return false;
    std::memcpy(out, price, sizeof(*out));
    return true;
}

uint32_t GetPartUnlockKind(const Attrib::Collection* partCollection) {
    // The same attribute holds the model reference; reading it as uint32_t takes its first word,
    // which passes Element's size test because larger elements are accepted.
    const uint32_t* kind = Element<uint32_t>(partCollection, kUnlockKindKey, 0);
    return kind != nullptr ? *kind : 0;
}

const Attrib::Collection* GetKitCollection(uint32_t carTypeKey, int kitType, int kitIndex) {
    // The upper bound matches the four entries of kKitListKeys and has to change together with
    // that array.
    if (kitType < 0 || kitType > 3 || kitIndex < 0) return nullptr;
    const Attrib::Collection* kits = Reference(CarTypeDatabase::GetCarCollection(carTypeKey), kKitListsKey);
    return Reference(kits, kKitListKeys[kitType], uint32_t(kitIndex));
}

bool KitListsPart(const Attrib::Collection* kit, const Attrib::Collection* partCollection) {
    // A null part collection must be refused here, since unresolved references in the kit are null
    // too and would compare equal to it.
    if (kit == nullptr || partCollection == nullptr) return false;
    const uint32_t length = Length(kit, kKitPartsKey);
    for (uint32_t i = 0; i < length; ++i) {
        if (Reference(kit, kKitPartsKey, i) == partCollection) return true;
    }
    return false;
}

} // namespace CarPartDatabase
