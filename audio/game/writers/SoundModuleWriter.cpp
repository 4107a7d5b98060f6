/*
 * Builds the image in one buffer whose header and entry tables are sized and zeroed first; each
 * name is then appended at the end while its entry, already in place, receives the name's offset.
 * A single cursor runs through symbols, classes and variables, so the tables must be filled in
 * that order.
 */
#include "audio/game/writers/SoundModuleWriter.h"

#include <cstring>

namespace SoundModuleWriter {

std::vector<uint8_t> Write(uint16_t moduleId, const std::vector<NamedEntry>& symbols,
                           const std::vector<NamedEntry>& classes, const std::vector<NamedEntry>& variables) {
    std::vector<uint8_t> bytes(40 + 12 * (symbols.size() + classes.size()) + 16 * variables.size(), 0);
    // Takes an offset, not a pointer, because appending names can reallocate the buffer.
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
    put16(10, uint16_t(symbols.size()));
    put16(12, uint16_t(classes.size()));
    put16(14, uint16_t(variables.size()));
    put16(16, moduleId);
    size_t at = 40;
    for (const auto* list : {&symbols, &classes}) {
        for (const NamedEntry& e : *list) {
            // The name starts at the current end: a lone symbol "ab" gets offset 52, and its three
            // bytes are later padded to 56.
            put32(at + 4, uint32_t(bytes.size()));
            put16(at + 8, e.id);
            bytes.insert(bytes.end(), e.name.begin(), e.name.end());
            bytes.push_back(0);
            at += 12;
        }
    }
    // A variable entry: {subscribers, value, name, id, generation}; every value starts at 0.
    for (const NamedEntry& e : variables) {
        put32(at + 8, uint32_t(bytes.size()));
        put16(at + 12, e.id);
        bytes.insert(bytes.end(), e.name.begin(), e.name.end());
        bytes.push_back(0);
        at += 16;
    }
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
    return bytes;
}

} // namespace SoundModuleWriter
