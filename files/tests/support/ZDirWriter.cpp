/*
 * Packs the archive names into one block of NUL-terminated strings, in the order given, and puts
 * the index header in front of it.
 */
#include "files/tests/support/ZDirWriter.h"

#include "files/ZDir.h"

#include <cstring>

namespace xj::core::testing {

std::vector<uint8_t> WriteZDirIndex(const std::vector<std::string>& names, int64_t count) {
    std::string packed;
    for (const std::string& name : names) {
        packed += name;
        packed += '\0';
    }
    ZDirHeader h{};
    std::memcpy(h.magic, kZDirMagic, 4);
    h.version = kZDirVersion;
    // A count that is not negative is stored as it stands, so a test can make the header disagree
    // with the names.
    h.count = count < 0 ? uint32_t(names.size()) : uint32_t(count);
    h.namesBytes = uint32_t(packed.size());
    std::vector<uint8_t> out(sizeof h + packed.size());
    std::memcpy(out.data(), &h, sizeof h);
    std::memcpy(out.data() + sizeof h, packed.data(), packed.size());
    return out;
}

} // namespace xj::core::testing
