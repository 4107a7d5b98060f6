// Fuzzes the movie container routed through the file system's stream with
// the movie's four ports. Byte 0 picks the ring size, byte 1 the read size,
// byte 2 the audio language (none, "en", "fr"); the rest is the movie file.
// Every block must lie inside the ring, and all of them together within the
// file's size; header-port blocks are a whole "MVhd" chunk or an 8-byte video
// or "DATA" chunk header; audio blocks are whole chunks with a rewritten id;
// the stream ends idle with its ring empty.
#include "core/MemoryPool.h"
#include "files/FileSys.h"
#include "files/Stream.h"
#include "fuzz/RunFolder.h"
#include "movie/player/MovieContainer.h"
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
using namespace xj::movie;

const std::string& Folder() {
    static fuzz::RunFolder folder("fuzz-movie");
    return folder.Path();
}

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const int poolFree = GetPoolTotalFree(0);
    const std::string path = Folder() + "/movie.vp6";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 3), std::streamsize(size - 3));
    }
    const uint32_t ringBytes = 64 + uint32_t(data[0]) * 8;
    const uint32_t readSize = data[1];
    static const char* const suffixes[] = {nullptr, "en", "fr"};
    const char* suffix = suffixes[data[2] % 3];
    const size_t fileBytes = size - 3;

    Request open;
    Check(open.Open("movie.vp6", kOpenRead));
    File* f = open.WaitForFile();
    Check(f != nullptr);

    std::vector<uint8_t> ring(ringBytes);
    MovieHeader header;
    header.audioSuffix = suffix;
    MovieChunkParseState state;
    state.header = &header;
    state.bufferBytes = ringBytes;
    MovieStreamLimit limit{f->GetSize(), 0};
    Stream* s = Stream::Create(2, ring.data(), ringBytes, readSize, nullptr, nullptr);
    Check(s != nullptr);
    MovieStreamPorts ports;
    Check(AddMovieStreamPorts(s, MovieVideoChunkTest, MovieAudioChunkTest, &state, &ports));
    Check(StreamQueueFile(s, f, 0, MovieChunkParse, &limit) != 0);

    StreamPort* const order[] = {ports.header, ports.video, ports.audio, ports.catchAll};
    size_t delivered = 0;
    for (;;) {
        // Once idle the stream cuts nothing more: a pass that starts idle
        // and finds no block (empty ones included) has seen them all. Queued
        // byte counts cannot tell, since a block may be empty.
        const bool idle = Stream::GetState(s) == kStreamIdle;
        bool took = false;
        for (StreamPort* port : order) {
            StreamBlock* b = Stream::AcquireBlock(port);
            if (b == nullptr) continue;
            took = true;
            Check(b->data >= ring.data() && b->data + b->size <= ring.data() + ringBytes);
            Check(delivered + b->size <= fileBytes);
            if (port == ports.header) {
                const bool wholeHeader = b->size >= 32 && std::memcmp(b->data, "MVhd", 4) == 0;
                const bool chunkHeader =
                    b->size == 8 && (std::memcmp(b->data, "DATA", 4) == 0 ||
                                     (b->data[0] == 'M' && (b->data[1] == 'V' || b->data[1] == 'P')));
                Check(wholeHeader || chunkHeader);
            } else if (port == ports.audio) {
                Check(b->size >= 8 && ReadU32(b->data + 4) == b->size);
                Check(b->data[0] == 'S' && b->data[1] == 'C' && b->data[3] == 'l');
            }
            delivered += b->size;
            Check(Stream::ReleaseBlock(port, b));
        }
        if (took) continue;
        if (idle) break;
        platform::sys::SleepMs(0);
    }
    Check(s->GetFilledBytes() == 0 && StreamGetFreeSpace(s) == ringBytes);
    if (header.headerSeen.load() != 0)
        Check(std::memcmp(header.chunk.id, "MVhd", 4) == 0 && header.chunk.size >= 32);
    Stream::Destroy(s);
    Request close;
    Check(close.SetClose(f) && close.Issue());
    close.Wait();
    // Everything the input took from the pool is back and the pool is intact.
    VerifyPool(0);
    if (GetPoolTotalFree(0) != poolFree) std::abort();
    return 0;
}
