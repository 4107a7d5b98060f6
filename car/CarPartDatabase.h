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
}

namespace CarPartDatabase {

// Attribute keys of the "car" collection's references.
inline constexpr uint32_t kPartListsKey = Attrib::StringToKey("PartLists");
inline constexpr uint32_t kKitListsKey = Attrib::StringToKey("KitLists");
inline constexpr uint32_t kKitNumbersKey = Attrib::StringToKey("KitNumbers");
// Attribute keys of a part collection.
inline constexpr uint32_t kPriceKey = 0x3EF64943;      // array of CarPartPrice, one per kit number
inline constexpr uint32_t kUnlockKindKey = 0x91DA5086; // uint32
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

// Fills out with position n of list listIndex, tagged with kitNumber;
// false when the car type, list or position does not exist.
bool GetPartByIndex(CarPart* out, uint32_t carTypeKey, int listIndex, int n, int kitNumber, int slot);
// The reverse: the list, position and kit of a part; false when no list of
// the car type references the part's collection.
bool FindPartIndex(const CarPart& part, uint32_t carTypeKey, int* listIndex, int* position, int* kitNumber);
// The part a kit's part collection names, tagged with the kit number; false
// for slot -1 or a missing collection.
bool FindKitPart(CarPart* out, uint32_t carTypeKey, const Attrib::Collection* partCollection, int kitNumber,
                 int slot);

// Element kitNumber of a part collection's price attribute; false when absent.
bool GetPartPrice(const Attrib::Collection* partCollection, int kitNumber, CarPartPrice* out);
// The part collection's unlock kind; 0 when absent.
uint32_t GetPartUnlockKind(const Attrib::Collection* partCollection);

// The kit collection of a kit type (0-3) and index, null when missing.
const Attrib::Collection* GetKitCollection(uint32_t carTypeKey, int kitType, int kitIndex);
// True when the kit collection's "part" references name the collection.
bool KitListsPart(const Attrib::Collection* kit, const Attrib::Collection* partCollection);

} // namespace CarPartDatabase
