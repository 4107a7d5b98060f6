/*
 * Assembles a whole streaming file in one buffer: entries are sorted and packed, offsets are
 * assigned after the measured header, and the header is then made again with the real table. The
 * header maker is therefore called twice and must return the same size for tables of equal size.
 */
#include "render/writers/StreamingPackWriter.h"

#include "files/writers/BundleWriter.h"
#include "files/writers/CodecWriters.h"

#include <algorithm>
#include <cstring>

namespace render {
namespace {

using FileWriters::Bytes;
using FileWriters::PutU32;

Bytes Pack(const Bytes& data, Packing packing) {
    if (packing == Packing::kPlain) return data;
    // The floor of 1 keeps the piece size above zero for empty data.
    return CodecWriters::MakeChain(data, packing == Packing::kBlock ? std::max<size_t>(data.size(), 1)
                                                                    : kStreamingChainPiece);
}

} // namespace

Bytes WriteStreamingPack(uint32_t containerId, const StreamingHeaderMaker& header,
                         std::vector<StreamedEntrySpec> entries) {
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const StreamedEntrySpec& a, const StreamedEntrySpec& b) { return a.nameHash < b.nameHash; });
    std::vector<Bytes> stored;
    for (const StreamedEntrySpec& e : entries)
        stored.push_back(Pack(e.data, e.packing));
    constexpr uint32_t kFirstChild = 8; // skipped by readers
    const uint32_t headerAt = 16 + kFirstChild;
    // A zeroed table of 24 bytes per entry stands in, since the real offsets depend on this size.
    // A 200-byte header ends at 24 + 200 + 8 = 232, so the first entry goes to 256.
    const size_t headerSize = header(Bytes(entries.size() * 24, 0)).size();
    // The header range runs 8 bytes past the header chunk.
    size_t at = (headerAt + headerSize + 8 + 127) / 128 * 128;
    Bytes table;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t base = table.size();
        PutU32(table, base + 0, entries[i].nameHash);
        PutU32(table, base + 4, uint32_t(at));
        PutU32(table, base + 8, uint32_t(stored[i].size()));
        PutU32(table, base + 12, uint32_t(entries[i].data.size()));
        // The packing goes in the second byte: kChain is stored as 0x200.
        PutU32(table, base + 16, uint32_t(entries[i].packing) << 8);
        PutU32(table, base + 20, 0);
        offsets.push_back(at);
        at = (at + stored[i].size() + 127) / 128 * 128;
    }
    const Bytes head = header(table);
    Bytes file(std::max<size_t>(at, headerAt + head.size() + 8 + 64), 0);
    PutU32(file, 0, containerId);
    // The size leaves out the container's own 8-byte id and size.
    PutU32(file, 4, uint32_t(file.size() - 8));
    PutU32(file, 8, 0); // the first child: any id, 8 bytes
    PutU32(file, 12, kFirstChild);
    std::memcpy(file.data() + headerAt, head.data(), head.size());
    for (size_t i = 0; i < entries.size(); ++i)
        std::memcpy(file.data() + offsets[i], stored[i].data(), stored[i].size());
    return file;
}

} // namespace render
