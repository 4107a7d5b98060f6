/*
 * Builds a language file in memory by turning specs into chunk payloads and handing them to a
 * bundle writer. Integers are written little-endian, and both kinds of payload are padded with
 * zeros to a multiple of four bytes.
 */
#include "frontend/engine/writers/LanguageFileWriter.h"

#include <algorithm>
#include <cstring>

namespace FEWriters {

namespace {

void Put32(FileWriters::Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

FileWriters::Bytes StringTablePayload(const StringTableSpec& table) {
    // The table is const, so a copy is sorted; the stable sort keeps strings with equal hashes in
    // their given order.
    std::vector<LanguageString> strings = table.strings;
    std::stable_sort(strings.begin(), strings.end(),
                     [](const LanguageString& a, const LanguageString& b) { return a.hash < b.hash; });
    const uint32_t entryOffset = 28;
    const uint32_t textOffset = entryOffset + 8 * static_cast<uint32_t>(strings.size());
    FileWriters::Bytes out;
    Put32(out, static_cast<uint32_t>(strings.size()));
    Put32(out, entryOffset);
    Put32(out, textOffset);
    char name[16] = {};
    // A 16-character name fills the field and leaves no terminating zero.
    std::memcpy(name, table.name.data(), std::min<size_t>(table.name.size(), 16));
    out.insert(out.end(), name, name + 16);
    FileWriters::Bytes texts;
    for (const LanguageString& s : strings) {
        Put32(out, s.hash);
        // Offsets count from the start of the text block, not of the payload: "OK" and its zero
        // take 0 to 2, so the next text is at 3.
        Put32(out, static_cast<uint32_t>(texts.size()));
        texts.insert(texts.end(), s.packed.begin(), s.packed.end());
        texts.push_back(0);
    }
    out.insert(out.end(), texts.begin(), texts.end());
    while (out.size() % 4 != 0)
        out.push_back(0);
    return out;
}

FileWriters::Bytes PackedTextPayload(const std::vector<uint16_t>& map) {
    FileWriters::Bytes out;
    Put32(out, static_cast<uint32_t>(map.size()));
    for (uint16_t c : map) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    // Three entries take 4 + 6 = 10 bytes and are padded to 12.
    while (out.size() % 4 != 0)
        out.push_back(0);
    return out;
}

FileWriters::Bytes WriteLanguageFile(const LanguageFileSpec& spec) {
    FileWriters::BundleWriter bundle;
    if (!spec.packedMap.empty()) bundle.Chunk(0x00039001, PackedTextPayload(spec.packedMap));
    for (const StringTableSpec& table : spec.tables)
        bundle.Chunk(0x00039000, StringTablePayload(table));
    return bundle.Finish();
}

} // namespace FEWriters
