// Language string files are outside data: a damaged string table or packed-
// text table must be refused, and whatever is taken must answer lookups and
// conversions without reading outside the chunk. The input is a block of
// chunks; string-table and packed-text chunks go to their loaders, then every
// loaded text is looked up, unpacked and packed again, the input is read as
// UTF-8 and as a UCS-2 text file, and everything is unloaded.
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/TextConversion.h"
#include "frontend/engine/text/UCS2TextFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::vector<uint32_t> words(size / 4 + 2, 0);
    std::memcpy(words.data(), data, size);
    auto* block = reinterpret_cast<uint8_t*>(words.data());

    std::vector<ChunkHeader*> loaded;
    ChunkWalker walker(block, static_cast<uint32_t>(size));
    while (ChunkHeader* chunk = walker.Next()) {
        const uint32_t id = chunk->id & kChunkIdMask;
        if (id == kStringTableChunk && LoadStringTableChunk(chunk) == 1) loaded.push_back(chunk);
        if (id == kPackedTextChunk && LoadPackedTextChunk(chunk) == 1) loaded.push_back(chunk);
    }

    uint16_t wide[64];
    char packed[64];
    for (int slot = 0; slot < kStringTableSlots; ++slot) {
        const FEStringTableSlot& table = GetStringTableSlot(slot);
        for (uint32_t i = 0; i < table.count && i < 256; ++i) {
            const char* text = LookupLanguageString(table.entries[i].hash);
            PackedToUSC2(wide, 64, text);
            USC2ToPacked(packed, 64, wide);
            GetLocalizedWideString(wide, 1 + i % 64, table.entries[i].hash);
        }
    }
    ParseLanguageFormats();

    std::vector<char> text(data, data + size);
    text.push_back('\0');
    UTF8ToUCS2(wide, 64, text.data());
    PackedToUSC2(wide, 64, text.data());
    UCS2ToAscii(packed, 64, wide);
    UCS2TextFile file;
    if (file.LoadFromMemory(data, static_cast<uint32_t>(size))) {
        file.Wrap(data[0] % 16);
        for (const uint16_t* line = file.FirstLine(); line != nullptr; line = file.NextLine())
            UCS2ToAscii(packed, 64, line);
    }

    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) {
        if (((*it)->id & kChunkIdMask) == kStringTableChunk)
            UnloadStringTableChunk(*it);
        else
            UnloadPackedTextChunk(*it);
    }
    return 0;
}
