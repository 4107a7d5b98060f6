// The car-type table, per-car-type part rows, keyed scales and preset rides
// come from the car data. Each load must refuse a damaged chunk or leave
// tables whose queries stay inside them and agree with the payload.
//
// Input: a selector byte (0 car types, 1 part rows, 2 keyed scales, 3 preset
// rides), a query key (4 bytes), then the payload. The payload is copied into
// a block of exactly its size (reads past it are caught); the car-type table
// starts 4 bytes past a 16-byte boundary, so that its records are found
// after the alignment gap.
#include "car/CarTypeDatabase.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A 16-byte aligned block of `lead` unused bytes and then `size` payload
// bytes, with nothing after them.
class ExactBlock {
public:
    ExactBlock(size_t lead, size_t size)
        : mLead(lead), mBlock(new (std::align_val_t(16)) uint8_t[lead + size + (lead + size == 0)]) {}
    ~ExactBlock() { ::operator delete[](mBlock, std::align_val_t(16)); }
    ExactBlock(const ExactBlock&) = delete;
    ExactBlock& operator=(const ExactBlock&) = delete;
    uint8_t* Payload() { return mBlock + mLead; }

private:
    size_t mLead;
    uint8_t* mBlock;
};

bool Inside(const void* p, size_t bytes, const uint8_t* payload, size_t size) {
    const auto* b = static_cast<const uint8_t*>(p);
    return b >= payload && bytes <= size && b - payload <= ptrdiff_t(size - bytes);
}

bool Terminated(const char* field, size_t size) {
    return std::memchr(field, 0, size) != nullptr;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t selector = data[0] % 4;
    uint32_t key = 0;
    std::memcpy(&key, data + 1, 4);
    // Part rows need their default block; short inputs are padded with zeros
    // in front, the input becoming the car-specific rows.
    const size_t payloadSize = size - 5;
    const bool padRows = selector == 1 && payloadSize < 21000;
    const size_t padded = padRows ? payloadSize + CarTypeDatabase::kCarSpecificRowsOffset : payloadSize;
    ExactBlock block(selector == 0 ? 4 : 0, padded);
    uint8_t* payload = block.Payload();
    if (padRows) {
        std::memset(payload, 0, CarTypeDatabase::kCarSpecificRowsOffset);
        std::memcpy(payload + CarTypeDatabase::kCarSpecificRowsOffset, data + 5, payloadSize);
    } else if (payloadSize != 0) {
        std::memcpy(payload, data + 5, payloadSize);
    }
    switch (selector) {
    case 0:
        if (CarTypeDatabase::LoadTable(payload, uint32_t(padded))) {
            const int count = CarTypeDatabase::GetCarTypeCount();
            Check(count >= 0 && size_t(count) * sizeof(CarTypeInfo) <= padded);
            for (int i = 0; i < count; ++i) {
                const CarTypeInfo* info = CarTypeDatabase::GetCarTypeInfo(i);
                Check(info != nullptr && Inside(info, sizeof(CarTypeInfo), payload, padded));
                Check(reinterpret_cast<uintptr_t>(info) % 16 == 0);
                Check(Terminated(info->mBaseName, sizeof(info->mBaseName)) &&
                      Terminated(info->mCollectionName, sizeof(info->mCollectionName)) &&
                      Terminated(info->mFileName, sizeof(info->mFileName)));
                // The search finds the first record of a hash.
                const CarTypeInfo* found = CarTypeDatabase::FindCarTypeInfoByHash(info->mCarTypeHash);
                Check(found != nullptr && found <= info && found->mCarTypeHash == info->mCarTypeHash);
                CarTypeDatabase::GetCarTextureBudget(info->mCarTypeHash, false, false);
            }
            Check(CarTypeDatabase::GetCarTypeInfo(count) == nullptr);
            Check(CarTypeDatabase::GetCarTypeInfo(-1) == nullptr);
            const CarTypeInfo* byKey = CarTypeDatabase::FindCarTypeInfoByHash(key);
            Check(CarTypeDatabase::GetCarTypeKey(key) == (byKey != nullptr ? byKey->mCarTypeKey : 0u));
        }
        CarTypeDatabase::UnloadTable();
        Check(CarTypeDatabase::GetCarTypeCount() == 0);
        break;
    case 1:
        if (CarTypeDatabase::LoadPartRows(payload, uint32_t(padded))) {
            const uint32_t defaults =
                CarTypeDatabase::kCarSpecificRowsOffset / (CarTypeDatabase::kCarPartRowWords * 4);
            for (uint32_t row = 0; row < 170; ++row) {
                const int32_t* words = CarTypeDatabase::GetCarTypePartRow(row, key);
                if (words == nullptr) {
                    Check(row >= defaults);
                    continue;
                }
                // A car-specific row lies in the payload; a default row is a
                // copy in the module's buffer.
                if (Inside(words, CarTypeDatabase::kCarPartRowWords * 4, payload, padded)) {
                    Check(words >= reinterpret_cast<const int32_t*>(payload +
                                                                    CarTypeDatabase::kCarSpecificRowsOffset));
                } else {
                    Check(row < defaults);
                    for (uint32_t w = 0; w < CarTypeDatabase::kCarPartRowWords; ++w)
                        Check(words[w] != -1 || key == 0xFFFFFFFFu);
                }
            }
        }
        CarTypeDatabase::UnloadPartRows();
        Check(CarTypeDatabase::GetCarTypePartRow(0, key) == nullptr);
        break;
    case 3:
        if (CarTypeDatabase::LinkPresetRides(payload, uint32_t(padded))) {
            const CarTypeDatabase::PresetRide* ride = CarTypeDatabase::FindPresetRide(key);
            if (ride != nullptr) {
                Check(Inside(ride, sizeof(*ride), payload, padded));
                Check(Terminated(ride->mName, sizeof(ride->mName)));
            }
            CarTypeDatabase::UnlinkPresetRides(payload, uint32_t(padded));
            Check(CarTypeDatabase::FindPresetRide(key) == nullptr);
        }
        break;
    default:
        if (CarTypeDatabase::LoadKeyedScales(payload, uint32_t(padded))) {
            // The halving search agrees with a plain look through the
            // entries: a value of the key when it is there, else 1.0.
            const auto* entries = reinterpret_cast<const CarTypeDatabase::KeyedScale*>(payload);
            const size_t count = padded / sizeof(CarTypeDatabase::KeyedScale);
            const float found = CarTypeDatabase::FindKeyedScale(key);
            bool present = false, matched = false;
            for (size_t i = 0; i < count; ++i) {
                if (entries[i].mKey != key) continue;
                present = true;
                // A signalling NaN comes back quieted: the i386 calling
                // convention returns floats through the x87 stack.
                matched = matched || std::memcmp(&entries[i].mValue, &found, sizeof found) == 0 ||
                          (std::isnan(entries[i].mValue) && std::isnan(found));
            }
            Check(present ? matched : found == 1.0f);
        }
        CarTypeDatabase::UnloadKeyedScales();
        Check(CarTypeDatabase::FindKeyedScale(key) == 1.0f);
        break;
    }
    return 0;
}
