// Saved data blocks into every profile and career record: the input chooses
// the file kind and, per registered record in order, the length and bytes of
// its chunk; the container heads are built around them (a file's checksums
// are no protection: anyone can compute them), then the walker loads each
// record from its chunk. Every count a record reads must stay inside its
// table and its chunk.
#include "save/MemcardSavable.h"
#include "save/MemcardSavableImpl.h"
#include "save/SaveFormat.h"
#include "save/records/CareerRecords.h"
#include "save/records/ProfileRecords.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace QZ::Memcard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        RegisterProfileRecords();
        RegisterCareerRecords();
        return true;
    }();
    (void)registered;
    if (size < 1) return 0;
    const int kind = data[0] & 1;
    MemcardSavableImpl impl(kind);
    const uint32_t blockSize = impl.DataSize();
    std::vector<uint8_t> raw(blockSize + 15, 0);
    uint8_t* block =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw.data()) + 15) & ~uintptr_t(15));
    size_t p = 1;
    uint32_t cursor = kFirstChunkOffset;
    for (IMemcardSavable* record : RegisteredSavables(kind)) {
        if (p + 2 > size || cursor + 12 > blockSize) break;
        uint32_t length = data[p] | (uint32_t(data[p + 1]) << 8);
        p += 2;
        // The chunk ends on a 16-byte boundary, inside the block.
        const uint32_t room = blockSize - cursor - 12;
        if (length > room) length = room;
        length = ((cursor + 12 + length) & ~15u) - cursor - 12;
        SaveChunkHeader head{record->ChunkId(), length, 1, {}};
        std::memcpy(block + cursor, &head, sizeof(head));
        const size_t take = size - p < length ? size - p : length;
        std::memcpy(block + cursor + 12, data + p, take);
        p += take;
        cursor += 12 + length;
    }
    gMemcardLoadAborted = 0;
    impl.Read(block, cursor - kFirstChunkOffset);
    return 0;
}
