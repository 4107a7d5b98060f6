// Feeds bundles to the chunk layer. The input is the bundle, copied to a
// 128-byte aligned block. A few loaders read their whole payload and keep a
// count of what they hold; a bundle that loads is unloaded again, and in
// every case nothing may stay loaded afterwards.
#include "files/Bundle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

volatile uint8_t gSink;
int gHeld = 0;

void Touch(const ChunkHeader* c) {
    for (uint32_t i = 0; i < c->size; ++i)
        gSink = gSink ^ c->GetData()[i];
}

int Load(ChunkHeader* c) {
    Touch(c);
    ++gHeld;
    return 1;
}
int Unload(ChunkHeader* c) {
    Touch(c);
    --gHeld;
    return 1;
}
// Takes only chunks whose first payload byte is odd.
int Picky(ChunkHeader* c) {
    if (c->size == 0 || (c->GetData()[0] & 1) == 0) return 0;
    return Load(c);
}
int PickyUnload(ChunkHeader* c) {
    if (c->size == 0 || (c->GetData()[0] & 1) == 0) return 0;
    return Unload(c);
}

ChunkLoader gPlain(0x00FD0001, &Load, &Unload);
ChunkLoader gContainer(0x80FD0002, &Load, &Unload); // takes its container whole
ChunkLoader gPicky(0x00FD0003, &Picky, &PickyUnload);
ResourceTypeHandler gRecords(0x30203, &Load, &Unload);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> store(size + 128);
    uint8_t* block = store.data() + ((128 - reinterpret_cast<uintptr_t>(store.data()) % 128) % 128);
    if (size != 0) std::memcpy(block, data, size);
    void* memory = block;
    int bytes = static_cast<int>(size);
    gHeld = 0;
    if (LoadChunksInPlace(&memory, &bytes, 0x2000, "fuzz")) UnloadChunks(memory, bytes, "fuzz");
    if (gHeld != 0) std::abort();
    return 0;
}
