#pragma once
// One part of a car: a 16-byte copy of a part-database entry, tagged with the
// attribute collection that describes it and the kit it came from. The same
// record fills a slot of a ride configuration.
#include <cstddef>
#include <cstdint>

namespace Attrib {
class Collection;
}

// Class of the attribute collections that describe parts.
constexpr uint32_t kCarPartClassKey = 0x201CBC7E;

struct CarPart {
    uint8_t mPresent;        // non-zero: the slot holds this part
    uint8_t mCarTypeIndex;   // index into the database's car-type hashes
    uint16_t mAttributeList; // 0xFFFF: none
    const Attrib::Collection* mCollection;
    uint16_t mKitNumber;
    uint16_t mPaintFlags; // four 3-bit material kinds, then four painted bits
    uint32_t mReserved;

    void Clear() { *this = CarPart{0, 0, 0xFFFF, nullptr, 0, 0, 0}; }
    bool IsPresent() const { return mPresent != 0; }
};
static_assert(sizeof(CarPart) == 16);
static_assert(offsetof(CarPart, mCollection) == 4 && offsetof(CarPart, mKitNumber) == 8);
static_assert(offsetof(CarPart, mPaintFlags) == 10 && offsetof(CarPart, mReserved) == 12);
