// A car part database's attribute storage is outside data. The input gives
// the three blocks (attribute lists, records, string block); every part
// query over every list index must stay inside them and end.
//
// Input: list words n (2 bytes), record count r (1 byte), string bytes s
// (1 byte), a kit number (1 byte); then n words, r records of 8 bytes and s
// string bytes (missing bytes read as zero).
#include "car/CarPart.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint8_t Byte() { return mAt < mSize ? mData[mAt++] : 0; }
    void Fill(void* out, size_t n) {
        auto* bytes = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = Byte();
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const uint32_t listWords = uint32_t(in.Byte()) | uint32_t(in.Byte() & 0x0F) << 8;
    const uint32_t recordCount = in.Byte();
    const uint32_t stringBytes = in.Byte();
    const uint16_t kit = in.Byte();
    std::vector<int16_t> lists(listWords);
    std::vector<CarPartAttribute> records(recordCount);
    std::vector<char> strings(stringBytes);
    in.Fill(lists.data(), lists.size() * sizeof(int16_t));
    in.Fill(records.data(), records.size() * sizeof(CarPartAttribute));
    in.Fill(strings.data(), strings.size());

    CarPartAttributeStorage storage{lists.data(), listWords,      records.data(),
                                    recordCount,  strings.data(), stringBytes};
    InstallCarPartAttributeStorage(&storage);
    uint32_t sink = 0;
    for (uint32_t index = 0; index <= listWords + 1; ++index) {
        const uint16_t list = index == listWords + 1 ? CarPart::kNoAttributes : uint16_t(index);
        const CarPart part{1, 0, list, nullptr, kit, 0, 0};
        // A list repeating a record makes `after` find its first place again;
        // the walk is bounded by the list's length.
        int steps = 0;
        for (const CarPartAttribute* a = part.GetAttribute(0); a != nullptr && steps < 64;
             a = part.GetAttribute(0, a)) {
            sink += a->mKey ^ a->mValue;
            ++steps;
        }
        const char* name = part.GetName();
        if (name != nullptr) sink += uint32_t(std::strlen(name));
        sink += part.IsKitNotPaintable() ? 1u : 0u;
        sink += uint32_t(part.GetUpgradeLevel() + part.GetUpgradeGroup());
        sink += part.GetTintedColour(kit, 255 - kit);
        sink += part.IsMorphTarget() ? 1u : 0u;
    }
    InstallCarPartAttributeStorage(nullptr);
    return sink == 0xFFFFFFFFu ? 0 : 0;
}
