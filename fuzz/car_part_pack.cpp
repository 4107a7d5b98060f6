// A car part pack arrives in a bundle from the data folder. The loader must
// refuse a pack whose counts, lists, indices or pool entries do not fit;
// over a pack it accepts, every slot's search for each of its car types, the
// parts' names and model names must stay inside the pack.
//
// Input: the container's payload (its seven chunks).
#include "car/CarPart.h"
#include "car/CarPartDatabase.h"
#include "car/CarPartDatabaseList.h"
#include "car/CarPartPack.h"
#include "car/CarSlotID.h"
#include "car/CarTypeDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Default chains naming the car type searched only: per slot -1, then zeros.
std::vector<uint32_t> Chains() {
    std::vector<uint32_t> chains(size_t(kNumCarSlots) * CarTypeDatabase::kCarPartRowWords, 0);
    for (int slot = 0; slot < kNumCarSlots; ++slot)
        chains[size_t(slot) * CarTypeDatabase::kCarPartRowWords] = 0xFFFFFFFFu;
    return chains;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static std::vector<uint32_t> chains = Chains();
    static const bool rows = CarTypeDatabase::LoadPartRows(chains.data(), uint32_t(chains.size() * 4));
    if (!rows) __builtin_trap();
    // The container exactly sized, so a read past it is a read past the
    // allocation.
    std::vector<uint32_t> words(2 + (size + 3) / 4);
    auto* container = reinterpret_cast<ChunkHeader*>(words.data());
    container->id = kCarPartDatabaseChunk;
    container->size = uint32_t(size);
    if (size != 0) std::memcpy(container->GetData(), data, size);
    LoadedCarPartDatabase* pack = LoadCarPartPack(container);
    if (pack == nullptr) return 0;
    uint32_t sum = 0;
    for (uint32_t t = 0; t < pack->mCarTypeCount && t < 4; ++t) {
        const uint32_t carType = pack->mCarTypeHashes[t];
        for (int slot = 0; slot < kNumCarSlots; ++slot) {
            int n = 0;
            for (const CarPart* part = CarPartDatabase::NewGetCarPart("fuzz", carType, slot, 0, nullptr, -1);
                 part != nullptr && n < 64;
                 part = CarPartDatabase::NewGetCarPart("fuzz", carType, slot, 0, part, -1), ++n)
                sum += part->GetPartNameHash();
        }
    }
    for (uint32_t i = 0; i < pack->mPartCount && i < 256; ++i) {
        const CarPart& part = pack->mParts[i];
        sum += part.GetPartNameHash() + part.GetBrandHash() + uint32_t(part.GetSearchGroup());
        if (const char* name = part.GetName()) sum += uint32_t(std::strlen(name));
        for (int group = 0; group < 2; ++group)
            for (int lod = -1; lod < 5; ++lod)
                for (int morph = 0; morph < 3; ++morph)
                    sum += part.GetModelNameHash(group, lod, morph);
    }
    CarPartDatabaseList::UnloadCarPartDatabaseChunk(container);
    return sum == 0x12345678u ? 0 : 0;
}
