#pragma once
// Writers of the file layer's formats: bundles (chunks, padding, containers,
// resource records), their compressed ".LZC" form, and memory-file images.
// Tests build their fixtures with them and tarmac-mkdata its sample data.
//
//   FileWriters::BundleWriter w;
//   w.Chunk(0x34101, {1, 2, 3}).Begin(0x80034100).Chunk(0x34102, data, 128).End();
//   FileWriters::Bytes bundle = w.Finish();
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace FileWriters {

using Bytes = std::vector<uint8_t>;

class BundleWriter {
public:
    // A chunk whose payload starts on an `align`-byte boundary counted from
    // the bundle's start (align a power of two, at least 4); an id-0 padding
    // chunk goes before it when needed.
    BundleWriter& Chunk(uint32_t id, const Bytes& payload, uint32_t align = 16);
    // Opens a container (bit 31 is set on the id) whose payload starts on an
    // `align`-byte boundary; End closes the innermost one.
    BundleWriter& Begin(uint32_t id, uint32_t align = 16);
    BundleWriter& End();
    // A resource record {kind, size, data}, its data 16-byte aligned.
    BundleWriter& Record(uint32_t kind, const Bytes& data) { return Chunk(kind, data); }
    // Bytes as they are (for damaged bundles).
    BundleWriter& Raw(const Bytes& bytes);

    // The bundle; open containers are closed first.
    Bytes Finish();

private:
    void Pad(uint32_t align);
    void Header(uint32_t id, uint32_t size);

    Bytes mOut;
    std::vector<size_t> mOpen; // header positions of open containers
};

// The compressed form: the bundle cut into pieces of pieceSize bytes, each
// packed as one compressed block, laid end to end.
Bytes MakeCompressedBundle(const Bytes& bundle, size_t pieceSize);

// A memory-file image.
class MemoryFileImageWriter {
public:
    // Holds `bytes` as the bytes at fileOffset of the named file, whose whole
    // size is fileSize.
    MemoryFileImageWriter& Add(const std::string& name, uint32_t fileOffset, const Bytes& bytes,
                               uint32_t fileSize);
    Bytes Finish() const;

private:
    struct Entry {
        std::string Name;
        uint32_t FileOffset;
        Bytes Data;
        uint32_t FileSize;
    };
    std::vector<Entry> mEntries;
};

void PutU32(Bytes& out, size_t at, uint32_t value);
uint32_t GetU32(const Bytes& in, size_t at);

} // namespace FileWriters
