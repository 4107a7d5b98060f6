#pragma once
// The car part database as the attribute data describes it. Each car type's
// "car" collection refers to three collections:
// - its part lists: one array attribute per slot, keyed by the slot name's
//   attribute key, whose elements reference part collections (class
//   kCarPartClassKey); a list's index is its position among the collection's
//   attributes;
// - its kit lists: the lists of kit collections per kit type;
// - its kit-number lists: the kit numbers of kit types 2 and 3.
// A part is addressed by (list index, position in the list, kit number), the
// triple that blueprints and the player car database store in 16 bits.
#include "car/CarPart.h"
#include "core/Hash.h"

#include <cstdint>

namespace Attrib {
class Collection;
class Instance;
} // namespace Attrib

namespace CarPartDatabase {

// Attribute keys of the "car" collection's references.
inline constexpr uint32_t kPartListsKey = Attrib::StringToKey("PartLists");
inline constexpr uint32_t kKitListsKey = Attrib::StringToKey("KitLists");
inline constexpr uint32_t kKitNumbersKey = Attrib::StringToKey("KitNumbers");
// Attribute keys of a part collection.
inline constexpr uint32_t kPriceKey = 0x3EF64943; // array of CarPartPrice, one per kit number
// The part's model reference; the front end reads the class word of the
// same attribute as the part's unlock kind.
inline constexpr uint32_t kPartModelKey = 0x91DA5086;
inline constexpr uint32_t kUnlockKindKey = kPartModelKey;
// How a part collection names its database part (see the kit naming below):
// base name and part name (text), naming kind and default kit (int32).
inline constexpr uint32_t kPartBaseNameKey = Attrib::StringToKey("BaseName");
inline constexpr uint32_t kPartNameKey = Attrib::StringToKey("PartName");
inline constexpr uint32_t kPartNamingKindKey = Attrib::StringToKey("NamingKind");
inline constexpr uint32_t kPartDefaultKitKey = Attrib::StringToKey("DefaultKit");
// The byte of a model collection that counts its wind-tunnel parts.
inline constexpr uint32_t kModelWindTunnelCountKey = Attrib::StringToKey("WindTunnelCount");
// Naming kinds: 1 and 3 name the part after its base model; 2 makes the list
// enumerate the database's parts for the slot.
inline constexpr int kNamedAfterBaseModel = 1;
inline constexpr int kEnumeratesDatabase = 2;
inline constexpr int kLooksUpBaseModel = 3;
// Kit lists per kit type 0-3, and the kit-number byte lists of types 2 and 3.
inline constexpr uint32_t kKitListKeys[4] = {0xD9047E07, 0x1D75A478, 0x7C4796D3, 0xBD0ED2FF};
inline constexpr uint32_t kKitClassKey = 0x837E2233;
inline constexpr uint32_t kKitPartsKey = Attrib::StringToKey("part");
inline constexpr uint32_t kKitNumberListType2 = 0xA9CA6C6F;
inline constexpr uint32_t kKitNumberListType3 = 0x83CBDF32;

// Element of a part's price attribute, indexed by the part's kit number.
struct CarPartPrice {
    int32_t mPrice;
    uint8_t mPurchasable; // non-zero: the price counts when the part is bought
    uint8_t mPad[3];
    uint32_t mReserved[12];
};
static_assert(sizeof(CarPartPrice) == 56);

// One part list of a car type for a slot: every position from first to last
// resolves to a part.
struct CarPartsList {
    int mListIndex;
    int mFirst;
    int mLast;
};

// The car type's part-lists collection; null when missing.
const Attrib::Collection* GetPartListsCollection(uint32_t carTypeKey);
// Index of the car type's part list for a slot: -1 without a car type (key
// 0 or -1) or when no list carries the slot's name; 0 when the car type is
// not found.
int GetPartListIndex(uint32_t carTypeKey, int slot);
// The part list of a slot ("GetPartsList"); false when the car type has no
// non-empty list for the slot.
bool GetPartsList(uint32_t carTypeKey, int slot, CarPartsList* out);
// The slot whose name keys list listIndex; -1 when none.
int GetPartListSlot(uint32_t carTypeKey, int listIndex);

// ---- the part search over the loaded packs
// The part group a part must carry to fit a slot; -1 outside 0-161.
int GetSlotPartGroup(int slot);
// The search: the slot's 32-entry car-type chain for the car type (its
// override record, else the default chain with -1 standing for the car
// type's name hash) is walked in order, zero entries skipped; for each
// entry every pack in load order is searched from the first part of that
// car type (found by halving) for a part of the slot's group, of the name
// hash unless it is 0 and of the level unless it is -1. With `after` the
// walk starts at after's chain entry, in after's pack only, just behind it;
// null when after's car type is not in the chain. The part found is marked
// in the database (kit 0, the slot's first part collection, present) and
// returned; callers copy it. The label only names the caller.
CarPart* NewGetCarPart(const char* label, uint32_t carType, int slot, uint32_t nameHash, const CarPart* after,
                       int level);
inline CarPart* GetCarPart(const char* label, uint32_t carType, int slot, uint32_t nameHash, int level) {
    return NewGetCarPart(label, carType, slot, nameHash, nullptr, level);
}
// The first part collection the car type lists for the slot, or the one
// listed after the collection of that key; null when none.
const Attrib::Collection* GetSlotCollection(uint32_t carTypeKey, int slot, uint32_t afterCollectionKey);

// How a part collection names its part.
struct PartNaming {
    const char* mBaseName = nullptr; // null or empty: none
    const char* mPartName = nullptr;
    int mKind = 0;
    int mDefaultKit = 0;
    const Attrib::Collection* mModel = nullptr;
};
PartNaming GetPartNaming(const Attrib::Collection* partCollection);
// Naming kind 1 or 3 with a base name: the part is made for its base model.
bool NamesBaseModel(const Attrib::Collection* partCollection);

// Kit naming: resolves a part collection at a kit number into out. The name
// is "%s_KIT%02d_%s" of the prefix (the base name for kinds 1 and 3 with one,
// else the car type's name), the kit and the part name; the database is
// searched under StringHash of the base name (of the part name for the
// "WHEEL" and "WHEEL_REAR" bases), else the car type, when the collection
// has a model reference or is of kind 3. out then carries the collection,
// the kit number and present = 1 (nothing more for a part the database is
// not searched for).
void ResolveKitPart(CarPart* out, const char* label, uint32_t carTypeKey,
                    const Attrib::Collection* partCollection, int kitNumber, int slot);
// The part a kit's part collection names, into a cleared out; false for
// slot -1 (or outside 0-161) or a missing collection.
bool FindKitPart(CarPart* out, const char* label, uint32_t carTypeKey,
                 const Attrib::Collection* partCollection, int kitNumber, int slot);
// Clears out, then resolves the slot's first part collection (or the one
// after `instance`'s) at kitNumber, its default kit when -1. False when
// `instance` is given without a collection or the slot has no collection.
bool FindPartForCollection(CarPart* out, const char* label, uint32_t carTypeKey, int slot, int kitNumber,
                           const Attrib::Instance* instance);
// The database part of a name hash, tagged with the part collection of that
// key and the kit number; false when none is found.
bool FindPartByHash(CarPart* out, const char* label, uint32_t carTypeKey, uint32_t partCollectionKey,
                    int slot, int kitNumber, uint32_t nameHash);
// Position of the named part among the slot's parts (its index in the vinyl
// catalogue for VECTORVINYL); -1 when absent.
int FindPartIndexInSlot(uint32_t carTypeKey, int slot, uint32_t nameHash);

// Fills out with position n of list listIndex, tagged with kitNumber: a
// list whose first part collection is of naming kind 2 enumerates the
// database (the vinyl catalogue's n-th vinyl for VECTORVINYL), any other
// resolves element n by kit naming in `slot`. False when the car type, the
// list or the part does not exist.
bool GetPartByIndex(CarPart* out, uint32_t carTypeKey, int listIndex, int n, int kitNumber, int slot);
// The reverse: the list, position and kit of a part; false when no list of
// the car type references the part's collection.
bool FindPartIndex(const CarPart& part, uint32_t carTypeKey, int* listIndex, int* position, int* kitNumber);

// Element kitNumber of a part collection's price attribute; false when absent.
bool GetPartPrice(const Attrib::Collection* partCollection, int kitNumber, CarPartPrice* out);
// The part collection's unlock kind; 0 when absent.
uint32_t GetPartUnlockKind(const Attrib::Collection* partCollection);

// The kit collection of a kit type (0-3) and index, null when missing.
const Attrib::Collection* GetKitCollection(uint32_t carTypeKey, int kitType, int kitIndex);
// True when the kit collection's "part" references name the collection.
bool KitListsPart(const Attrib::Collection* kit, const Attrib::Collection* partCollection);

} // namespace CarPartDatabase

// The vinyl catalogue: the vinyls of the vinyls file in the order of their
// name hashes (the table the file's index gives).
namespace VinylCatalogueIndex {
// The name hash of the n-th vinyl; 0 when n has bit 15 set or lies past the end.
uint32_t GetNameHash(int n);
// The position of a name hash; -1 when absent.
int GetIndex(uint32_t nameHash);
} // namespace VinylCatalogueIndex

// The livery catalogue: the name hashes of the LIVERY parts of the loaded
// packs, ascending; a blueprint stores a livery by its position here.
namespace LiveryCatalogue {
int GetIndex(uint32_t nameHash);
// 0 for an index outside the catalogue.
uint32_t GetNameHash(int index);
} // namespace LiveryCatalogue
