#pragma once
// Writes language string files: bundles of string-table chunks and an
// optional packed-text chunk.
//
//   FEWriters::LanguageFileSpec spec;
//   spec.tables.push_back({"GLOBAL", {{StringHash("OK"), "OK"}}});
//   FileWriters::Bytes file = FEWriters::WriteLanguageFile(spec);
#include "files/writers/BundleWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FEWriters {

struct LanguageString {
    uint32_t hash;
    std::string packed; // packed 8-bit text
};

struct StringTableSpec {
    std::string name; // at most 16 characters
    std::vector<LanguageString> strings;
};

struct LanguageFileSpec {
    std::vector<StringTableSpec> tables;
    std::vector<uint16_t> packedMap; // empty: no packed-text chunk
};

// A string table's chunk body: header, entries sorted by hash, texts.
FileWriters::Bytes StringTablePayload(const StringTableSpec& table);
// {u32 count, u16 map[count]}.
FileWriters::Bytes PackedTextPayload(const std::vector<uint16_t>& map);
FileWriters::Bytes WriteLanguageFile(const LanguageFileSpec& spec);

} // namespace FEWriters
