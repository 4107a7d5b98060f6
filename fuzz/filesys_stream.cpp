// Fuzzes a file-system stream fed arbitrary bytes. The first byte picks the
// ring size and the second the read size; the rest is the file, cut by a
// parse function into chunks whose first two bytes give their size. Every
// block handed out must lie inside the ring and match the file's bytes in
// order; bad chunks are refused and the stream ends idle.
#include "core/MemoryPool.h"
#include "files/FileSys.h"
#include "files/Stream.h"
#include "fuzz/RunFolder.h"
#include "platform/fs/Root.h"
#include "platform/sys/Time.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace xj::core::filesys;

int SizePrefixed(uint8_t* data, uint32_t available, StreamRead*, void*, ChunkTest, void*,
                 uint32_t* blockSize) {
    if (available < 2) return kParseWait;
    const uint32_t size = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    if (size > available) return kParseWait;
    *blockSize = size;
    return kParseBlock;
}

const std::string& Folder() {
    static fuzz::RunFolder folder("fuzz-stream");
    return folder.Path();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int poolFree = GetPoolTotalFree(0);
    const std::string path = Folder() + "/input.bin";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 2), std::streamsize(size - 2));
    }
    const uint32_t ringBytes = 8 + data[0];
    std::vector<uint8_t> ring(ringBytes);
    Stream* s = Stream::Create(2, ring.data(), ringBytes, data[1], SizePrefixed, nullptr);
    if (s == nullptr) std::abort();
    if (OpenStream(s, "input.bin", nullptr, 0, nullptr, nullptr) == 0) std::abort();

    const uint8_t* file = data + 2;
    size_t at = 0; // blocks come in file order, one after another
    for (;;) {
        // Once idle the stream cuts nothing more: a pass that starts idle
        // and finds no block (empty ones included) has seen them all.
        const bool idle = Stream::GetState(s) == kStreamIdle;
        StreamBlock* b = Stream::AcquireBlock(s);
        if (b != nullptr) {
            if (b->data < ring.data() || b->data + b->size > ring.data() + ringBytes) std::abort();
            if (at + b->size > size - 2 || std::memcmp(b->data, file + at, b->size) != 0) std::abort();
            at += b->size;
            if (!Stream::ReleaseBlock(s, b)) std::abort();
            continue;
        }
        if (idle) break;
        platform::sys::SleepMs(0);
    }
    if (s->GetFilledBytes() != 0 || StreamGetFreeSpace(s) != ringBytes) std::abort();
    Stream::Destroy(s);
    // Everything the input took from the pool is back and the pool is intact.
    VerifyPool(0);
    if (GetPoolTotalFree(0) != poolFree) std::abort();
    return 0;
}
