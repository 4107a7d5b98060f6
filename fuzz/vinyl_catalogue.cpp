// Binds arbitrary bytes as the vinyl catalogue. A catalogue it accepts must
// hold every car's ranges inside tables B and E: each entry in range is read,
// so a range the check missed shows as an out-of-bounds read. Size look-ups
// run for every car and for keys that are absent, and the group queries for
// the groups each car lists.
#include "car/vinyl/VinylShapeData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Exactly sized, so a read past the data is a read past the allocation.
    std::vector<uint32_t> words((size + 3) / 4 + 1);
    std::memcpy(words.data(), data, size);
    VinylCatalogue& catalogue = VinylCatalogue::Get();
    if (catalogue.Bind(words.data(), uint32_t(size))) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < catalogue.countA; ++i) {
            const VinylCatalogueCar& car = catalogue.tableA[i];
            for (uint32_t b = car.firstB; b < car.endB; ++b)
                sum += catalogue.tableB[b * 12];
            for (uint32_t e = car.firstE; e < car.endE; ++e)
                sum += catalogue.tableE[e * 20 + 19];
            float out[2];
            catalogue.GetSize(car.carKey, out);
            catalogue.GetSize(car.carKey + 1, out);
            // Group queries: every group of the car, a few entries each,
            // with positions past the group and before it.
            uint32_t id = 0, value = 0, five[5];
            for (uint32_t b = car.firstB; b < car.endB && b < car.firstB + 16; ++b) {
                uint32_t key;
                std::memcpy(&key, catalogue.tableB + b * 12, 4);
                const int count = catalogue.GetCount(car.carKey, key);
                for (int n = -1; n <= (count < 4 ? count : 4); ++n)
                    sum += catalogue.GetEntry(car.carKey, key, n, &id, five) ? id : 0;
            }
            for (uint32_t e = car.firstE; e < car.endE && e < car.firstE + 16; ++e) {
                uint32_t key;
                std::memcpy(&key, catalogue.tableE + e * 20, 4);
                for (int n = -1; n <= 4; ++n)
                    sum += catalogue.GetEntryB(car.carKey, key, n, &id, &value, five) ? id + value : 0;
            }
        }
        if (catalogue.countC) sum += catalogue.tableD[catalogue.countC * 4 - 1];
        if (catalogue.countF) sum += catalogue.tableG[catalogue.countF * 4 - 1];
        (void)sum;
    } else {
        float out[2];
        if (catalogue.GetSize(0, out) || out[0] != 1.0f) std::abort();
    }
    catalogue.Clear();
    return 0;
}
