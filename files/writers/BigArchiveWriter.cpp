/*
 * Lays out an archive as header, entry table, name block and data, with the entries in name order.
 * The whole-archive writer builds the header twice, first with zero offsets to learn its size and
 * then with the real ones. Offsets are handed out in the same sorted order in which the data is
 * appended afterwards, and the two must stay alike.
 */
#include "files/writers/BigArchiveWriter.h"

#include <algorithm>
#include <cstring>

namespace xj::core::writers {

std::vector<uint8_t> WriteBigHeader(std::vector<BigHeaderItem> items, uint64_t dataBytes) {
    std::sort(items.begin(), items.end(),
              [](const BigHeaderItem& a, const BigHeaderItem& b) { return a.name < b.name; });
    std::string names;
    std::vector<BigArchiveEntry> entries;
    for (const BigHeaderItem& item : items) {
        // The name's position is taken before the name is appended, and its length leaves out the
        // NUL: "a" and "bc" get positions 0 and 2.
        entries.push_back({item.offset, item.size, uint32_t(names.size()), uint32_t(item.name.size())});
        names += item.name;
        names += '\0';
    }
    BigArchiveHeader h{};
    std::memcpy(h.magic, kBigArchiveMagic, 4);
    h.version = kBigArchiveVersion;
    h.entryCount = uint32_t(entries.size());
    h.dataBytes = dataBytes;
    h.namesOffset = uint32_t(sizeof h + entries.size() * sizeof(BigArchiveEntry));
    h.namesBytes = uint32_t(names.size());
    h.headerBytes = h.namesOffset + h.namesBytes;
    std::vector<uint8_t> out(h.headerBytes);
    std::memcpy(out.data(), &h, sizeof h);
    if (!entries.empty())
        std::memcpy(out.data() + sizeof h, entries.data(), entries.size() * sizeof(BigArchiveEntry));
    std::memcpy(out.data() + h.namesOffset, names.data(), names.size());
    return out;
}

std::vector<uint8_t> WriteBigArchive(const std::vector<BigArchiveItem>& items) {
    std::vector<const BigArchiveItem*> sorted;
    for (const BigArchiveItem& item : items)
        sorted.push_back(&item);
    std::sort(sorted.begin(), sorted.end(),
              [](const BigArchiveItem* a, const BigArchiveItem* b) { return a->name < b->name; });
    // The header's size does not depend on the offsets, so measure it first.
    std::vector<BigHeaderItem> layout;
    for (const BigArchiveItem* item : sorted)
        layout.push_back({item->name, 0, item->data.size()});
    // With a 100-byte header and items of 10 and 5 bytes the offsets are 100 and 110, and the
    // running position ends at 115. That end, header included, is what goes into dataBytes.
    uint64_t at = WriteBigHeader(layout, 0).size();
    for (BigHeaderItem& entry : layout) {
        entry.offset = at;
        at += entry.size;
    }
    std::vector<uint8_t> out = WriteBigHeader(layout, at);
    for (const BigArchiveItem* item : sorted)
        out.insert(out.end(), item->data.begin(), item->data.end());
    return out;
}

} // namespace xj::core::writers
