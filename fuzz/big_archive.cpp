// Fuzzes the "big:" archive header reader: the input is the header and the
// data at once. Whatever is accepted must answer every query inside the
// input, and every name must find its own entry.
#include "files/BigHandler.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    xj::core::BigHandler::ArchiveMemory view;
    if (!view.Set(data, uint32_t(size), data, size)) {
        if (view.GetEntryCount() != 0) std::abort();
        return 0;
    }
    volatile unsigned sink = 0;
    for (uint32_t i = 0; i < view.GetEntryCount(); ++i) {
        const char* name = view.GetEntryName(i);
        if (name == nullptr || view.FindEntry(name) != int32_t(i)) std::abort();
        uint64_t offset = 0, length = 0;
        if (!view.GetEntry(i, &offset, &length) || offset + length > size) std::abort();
        const auto* bytes = static_cast<const uint8_t*>(view.GetEntryData(i));
        if (length != 0) sink = sink + bytes[0] + bytes[length - 1];
    }
    // A view over the header alone, the data elsewhere.
    xj::core::BigHandler::ArchiveMemory offsets;
    if (!offsets.Set(data, uint32_t(size), nullptr, ~uint64_t(0)) || offsets.GetEntryData(0) != nullptr)
        std::abort();
    return 0;
}
