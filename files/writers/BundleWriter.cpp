/*
 * Builds bundles and memory-file images in growing byte vectors, with numbers stored little-endian
 * on any host. A bundle is a run of chunks, each an 8-byte header and a payload; containers are
 * opened with a size of zero that is filled in when they close. The image writer only collects
 * entries, and lays out its table and data when finished.
 */
#include "files/writers/BundleWriter.h"

#include "files/MemoryFile.h"
#include "files/writers/CodecWriters.h"

namespace FileWriters {

void PutU32(Bytes& out, size_t at, uint32_t value) {
    if (out.size() < at + 4) out.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const Bytes& in, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
    return v;
}

void BundleWriter::Header(uint32_t id, uint32_t size) {
    const size_t at = mOut.size();
    PutU32(mOut, at, id);
    PutU32(mOut, at + 4, size);
}

// Pads so that the next chunk's payload (8 bytes on) starts aligned.
void BundleWriter::Pad(uint32_t align) {
    // At size 20 with alignment 16 the next payload would start at 28, which is 12 past a
    // boundary, leaving a gap of 4.
    const uint32_t misplaced = static_cast<uint32_t>(mOut.size() + 8) & (align - 1);
    if (misplaced == 0) return;
    uint32_t gap = align - misplaced;
    // The padding is itself a chunk and needs 8 bytes for its header. The gap of 4 therefore grows
    // to 20: a header and 12 zero bytes, after which the next payload starts at 48.
    if (gap < 8) gap += align;
    Header(0, gap - 8);
    mOut.resize(mOut.size() + gap - 8, 0);
}

BundleWriter& BundleWriter::Chunk(uint32_t id, const Bytes& payload, uint32_t align) {
    Pad(align);
    Header(id, static_cast<uint32_t>(payload.size()));
    mOut.insert(mOut.end(), payload.begin(), payload.end());
    return *this;
}

BundleWriter& BundleWriter::Begin(uint32_t id, uint32_t align) {
    Pad(align);
    // The position is taken after the padding, so that End patches this container's header and not
    // the padding chunk's.
    mOpen.push_back(mOut.size());
    Header(id | 0x80000000u, 0);
    return *this;
}

BundleWriter& BundleWriter::End() {
    if (mOpen.empty()) return *this;
    const size_t at = mOpen.back();
    mOpen.pop_back();
    // The size leaves out the container's own 8-byte header but takes in nested headers and
    // padding.
    PutU32(mOut, at + 4, static_cast<uint32_t>(mOut.size() - at - 8));
    return *this;
}

BundleWriter& BundleWriter::Raw(const Bytes& bytes) {
    mOut.insert(mOut.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes BundleWriter::Finish() {
    while (!mOpen.empty())
        End();
    return mOut;
}

Bytes MakeCompressedBundle(const Bytes& bundle, size_t pieceSize) {
    return CodecWriters::MakeChain(bundle, pieceSize);
}

MemoryFileImageWriter& MemoryFileImageWriter::Add(const std::string& name, uint32_t fileOffset,
                                                  const Bytes& bytes, uint32_t fileSize) {
    mEntries.push_back(Entry{name, fileOffset, bytes, fileSize});
    return *this;
}

Bytes MemoryFileImageWriter::Finish() const {
    Bytes out;
    const size_t table = sizeof(MemoryFileHeader);
    size_t data = table + mEntries.size() * sizeof(MemoryFileEntry);
    PutU32(out, 0, kMemoryFileMagic);
    PutU32(out, 4, static_cast<uint32_t>(mEntries.size()));
    PutU32(out, 8, 0);
    PutU32(out, 12, 0);
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const Entry& e = mEntries[i];
        const size_t at = table + i * sizeof(MemoryFileEntry);
        PutU32(out, at, MemoryFileNameHash(e.Name.c_str()));
        PutU32(out, at + 4, static_cast<uint32_t>(data));
        PutU32(out, at + 8, static_cast<uint32_t>(e.Data.size()));
        PutU32(out, at + 12, e.FileOffset);
        PutU32(out, at + 16, e.FileSize);
        // Each entry's data takes a multiple of 4 bytes, so 5 bytes use 8. The copy loop below
        // must round the same way to match the offsets stored here.
        data += (e.Data.size() + 3) & ~size_t{3};
    }
    out.resize(data, 0);
    size_t put = table + mEntries.size() * sizeof(MemoryFileEntry);
    for (const Entry& e : mEntries) {
        std::copy(e.Data.begin(), e.Data.end(), out.begin() + static_cast<std::ptrdiff_t>(put));
        put += (e.Data.size() + 3) & ~size_t{3};
    }
    return out;
}

} // namespace FileWriters
