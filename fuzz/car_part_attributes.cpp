// A car part database's attribute storage is outside data. The input gives
// the three blocks (attribute lists, records, string block), each in a
// buffer of exactly its size; every part query over every list index must
// stay inside them, give only records the part's list names, and end.
//
// Input: list words n (2 bytes), record count r (1 byte), string bytes s
// (1 byte), a kit number (1 byte); then n words, r records of 8 bytes and s
// string bytes (missing bytes read as zero).
#include "car/CarPart.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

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
    for (uint32_t index = 0; index <= listWords + 1; ++index) {
        const uint16_t list = index == listWords + 1 ? CarPart::kNoAttributes : uint16_t(index);
        const CarPart part{1, 0, list, nullptr, kit, 0, 0};
        const int16_t* entries = nullptr;
        uint32_t count = 0;
        const bool hasList = list != CarPart::kNoAttributes && storage.GetList(list, &entries, &count);
        if (hasList) Check(entries >= lists.data() && size_t(entries - lists.data()) + count <= lists.size());
        // Every record the walk gives is one of the records and named by the
        // part's list; a list repeating a record makes `after` find its first
        // place again, so the walk is bounded by the list's length.
        uint32_t steps = 0;
        for (const CarPartAttribute* a = part.GetAttribute(0); a != nullptr && steps < count;
             a = part.GetAttribute(0, a)) {
            Check(hasList && a >= records.data() && a < records.data() + records.size());
            bool named = false;
            for (uint32_t i = 0; i < count && !named; ++i)
                named = entries[i] == a - records.data();
            Check(named);
            ++steps;
        }
        // A name lies in the string block, terminated there.
        if (const char* name = part.GetName()) {
            Check(name >= strings.data() && name < strings.data() + strings.size());
            const size_t room = size_t(strings.data() + strings.size() - name);
            Check(std::memchr(name, 0, room) != nullptr);
        }
        part.IsKitNotPaintable();
        Check(part.GetUpgradeGroup() >= 0 && part.GetUpgradeGroup() <= 0x1F);
        Check(part.GetUpgradeLevel() >= 0);
        Check(part.GetTintedColour(kit, 255 - kit) >> 24 == 0xFFu);
        part.IsMorphTarget();
    }
    InstallCarPartAttributeStorage(nullptr);
    return 0;
}
