#pragma once
// Writes streaming pack files: a container whose first child is skipped,
// whose second child is the header (holding the entry table, sorted by name
// hash), and the entries' stored bytes at 128-byte aligned offsets after it.
//
//   std::vector<render::StreamedEntrySpec> entries = {{hash, bytes, Packing::kChain}};
//   Bytes file = render::WriteStreamingPack(0xB3300000,
//       [&](const Bytes& table) { BundleWriter w; pack.WriteHeader(w, false, &table); return w.Finish(); },
//       entries);
#include "files/writers/BundleWriter.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace render {

enum class Packing : uint8_t {
    kPlain = 0,
    kBlock = 1, // one compressed block
    kChain = 2, // a chain of compressed blocks of chainPiece bytes each
};

struct StreamedEntrySpec {
    uint32_t nameHash;
    FileWriters::Bytes data; // the entry as it is in memory
    Packing packing = Packing::kPlain;
};

// The header chunk (its chunk header first) for an entry table.
using StreamingHeaderMaker = std::function<FileWriters::Bytes(const FileWriters::Bytes& entryTable)>;

constexpr uint32_t kStreamingChainPiece = 64;

FileWriters::Bytes WriteStreamingPack(uint32_t containerId, const StreamingHeaderMaker& header,
                                      std::vector<StreamedEntrySpec> entries);

} // namespace render
