// The car-type table, per-car-type part rows, keyed scales and preset rides
// come from the car data. Each load must refuse a damaged chunk or leave
// tables whose queries stay inside them.
//
// Input: a selector byte (0 car types, 1 part rows, 2 keyed scales, 3 preset
// rides), a query key (4 bytes), then the payload.
#include "car/CarTypeDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const uint8_t selector = data[0] % 4;
    uint32_t key = 0;
    std::memcpy(&key, data + 1, 4);
    // Part rows need their default block; short inputs are padded with zeros.
    const size_t payloadSize = size - 5;
    const size_t padded = selector == 1 && payloadSize < 21000
                              ? payloadSize + CarTypeDatabase::kCarSpecificRowsOffset
                              : payloadSize;
    std::vector<uint32_t> storage(padded / 4 + 4, 0);
    auto* payload = reinterpret_cast<uint8_t*>(storage.data());
    if (selector == 1 && padded != payloadSize) {
        std::memcpy(payload + CarTypeDatabase::kCarSpecificRowsOffset, data + 5, payloadSize);
    } else {
        std::memcpy(payload, data + 5, payloadSize);
    }
    uint32_t sink = 0;
    switch (selector) {
    case 0:
        if (CarTypeDatabase::LoadTable(payload + 4, uint32_t(padded))) {
            for (int i = 0; i < CarTypeDatabase::GetCarTypeCount(); ++i) {
                const CarTypeInfo* info = CarTypeDatabase::GetCarTypeInfo(i);
                sink += uint32_t(std::strlen(info->mBaseName) + std::strlen(info->mFileName));
                sink += CarTypeDatabase::GetCarTextureBudget(info->mCarTypeHash, false, false);
            }
            sink += CarTypeDatabase::GetCarTypeKey(key);
        }
        CarTypeDatabase::UnloadTable();
        break;
    case 1:
        if (CarTypeDatabase::LoadPartRows(payload, uint32_t(padded))) {
            for (uint32_t row = 0; row < 170; ++row) {
                const int32_t* words = CarTypeDatabase::GetCarTypePartRow(row, key);
                if (words != nullptr) sink += uint32_t(words[0]) + uint32_t(words[31]);
            }
        }
        CarTypeDatabase::UnloadPartRows();
        break;
    case 3:
        if (CarTypeDatabase::LinkPresetRides(payload, uint32_t(padded))) {
            const CarTypeDatabase::PresetRide* ride = CarTypeDatabase::FindPresetRide(key);
            if (ride != nullptr) sink += uint32_t(std::strlen(ride->mName));
            CarTypeDatabase::UnlinkPresetRides(payload, uint32_t(padded));
        }
        break;
    default:
        if (CarTypeDatabase::LoadKeyedScales(payload, uint32_t(padded))) {
            sink += CarTypeDatabase::FindKeyedScale(key) > 0.0f ? 1u : 0u;
        }
        CarTypeDatabase::UnloadKeyedScales();
        break;
    }
    return sink == 0xFFFFFFFFu ? 0 : 0;
}
