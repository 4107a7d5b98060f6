// Registers arbitrary bytes as a sound-object module image. A refusal must
// leave the bytes untouched; an accepted image must have its tables and
// every name inside it, resolve its own entries, and unregister cleanly.
#include "audio/engine/modules/Vrisk.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Shared by the three entry types, which need only a name and an entryId; resolve is the lookup
// that belongs to the table being checked.
template <class Entry>
void CheckTable(const Entry* table, uint32_t count, const uint8_t* begin, const uint8_t* end,
                int32_t (*resolve)(VriskHandle*, const VriskLookupRecord*), uint16_t moduleId) {
    // An empty table is left before its pointer is looked at, so with a count of zero the pointer
    // may hold anything.
    if (count == 0) return;
    const auto* first = reinterpret_cast<const uint8_t*>(table);
    // The count is widened to 64 bits first, so a huge count cannot wrap the byte size round to a
    // small one that would pass.
    if (first < begin || first + uint64_t(count) * sizeof(Entry) > end) std::abort();
    for (uint32_t i = 0; i < count; ++i) {
        const auto* name = reinterpret_cast<const uint8_t*>(table[i].name.name);
        // The name must start inside the image and end there too: the search for its terminator
        // stops at the image's end.
        if (name < begin || name >= end || std::memchr(name, 0, size_t(end - name)) == nullptr) std::abort();
        // The handle starts with a null entry, so a lookup that reports success without filling it
        // in is caught below.
        VriskHandle handle{nullptr, -3};
        const VriskLookupRecord record{table[i].name.name, moduleId, table[i].entryId};
        if (resolve(&handle, &record) != 0 || handle.entry == nullptr) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    // Set up once per process; the registry then lives on from input to input, which is why an
    // accepted image has to be unregistered before its storage goes.
    static bool ready = false;
    if (!ready) {
        Vrisk::Init();
        ready = true;
    }
    // Words rather than bytes give the image 4-byte alignment. The size is rounded up and one word
    // added: 5 bytes take 3 words, and 0 bytes still take one, so the image pointer is never null.
    std::vector<uint32_t> storage((size + 3) / 4 + 1, 0);
    auto* image = reinterpret_cast<uint8_t*>(storage.data());
    if (size != 0) std::memcpy(image, data, size);

    const int32_t result = Vrisk::RegisterModule(image, uint32_t(size));
    if (result != 0) {
        if (size != 0 && std::memcmp(image, data, size) != 0) std::abort();
        return 0;
    }
    const auto* header = reinterpret_cast<const VriskModuleHeader*>(image);
    const uint8_t* end = image + size;
    CheckTable(header->symbols, header->symbolCount, image, end, Vrisk::ResolveSymbolHandleUnlocked,
               header->moduleId);
    CheckTable(header->classes, header->classCount, image, end, Vrisk::ResolveClassHandleUnlocked,
               header->moduleId);
    CheckTable(header->variables, header->variableCount, image, end, Vrisk::ResolveVariableHandle,
               header->moduleId);
    if (Vrisk::UnregisterModule(image) != 0) std::abort();
    return 0;
}
