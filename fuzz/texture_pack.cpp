// Loads the input as a bundle of texture chunks through the registered
// loaders (pack containers, parked data, extension records, page tables), or,
// with the first byte odd, as a streaming pack header followed by one
// streamed texture entry. Everything accepted is then read the way drawing
// reads it (every resident texture's image and palette bytes, look-ups,
// animations) and unloaded again, so a check the loaders missed shows as an
// out-of-bounds read or a pointer left into freed memory.
#include "core/Chunk.h"
#include "core/Hash.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/sys/Thread.h"
#include "render/device/RenderDeviceContext.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/PlatformTexture.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"

#include "fuzz/ChunkBlock.h"
#include "fuzz/RecordingRenderDevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t ReadResident() {
    uint32_t sum = 0;
    for (TexturePack* p = render::FirstTexturePack(); p; p = p->next) {
        for (uint32_t i = 0; i < p->textureCount; ++i) {
            TextureInfo* t = p->info->hashes[i].texture;
            if (!t) continue;
            if (t->imageData)
                for (uint32_t b = 0; b < t->imageSize; ++b)
                    sum += static_cast<const uint8_t*>(t->imageData)[b];
            if (t->paletteSize && t->extraData)
                for (uint32_t b = 0; b < t->paletteSize; ++b)
                    sum += static_cast<const uint8_t*>(t->extraData)[b];
            // Hash 0 names nothing: look-ups never answer it.
            if (t->nameHash != 0 && render::GetTextureInfo(t->nameHash, 1) == nullptr &&
                render::IsTextureResident(*t))
                std::abort();
        }
    }
    render::UpdateAnimatedTextures();
    if (render::TexturePageRecord* page = render::eFindTexturePage(sum)) sum += page->key;
    return sum;
}

void Finish() {
    render::RunDeferredCommandsNow();
    render::ReleasePendingTextures();
    if (render::LiveTexturePackCount() != 0 || render::RegisteredTextureCount() != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    fuzz::StartRecordingRenderDevice();
    render::TextureRef ref(StringHash(render::kDefaultTextureName));
    if ((data[0] & 1) == 0) {
        ChunkBlock block(size);
        std::memcpy(block.data, data + 1, size - 1);
        block.size = uint32_t(size - 1);
        std::vector<ChunkHeader*> chunks;
        ChunkWalker walker(block.data, block.size);
        while (ChunkHeader* c = walker.Next())
            chunks.push_back(c);
        for (ChunkHeader* c : chunks)
            LoadChunkWithRegisteredLoader(c);
        ReadResident();
        for (auto it = chunks.rbegin(); it != chunks.rend(); ++it)
            UnloadChunkWithRegisteredLoader(*it);
    } else if (size >= 3) {
        // The header chunk, then the entry: its length in the next two bytes.
        ChunkBlock block(size);
        const size_t entryLength = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
        const size_t headerLength = size - 3 - entryLength;
        std::memcpy(block.data, data + 3, headerLength);
        std::vector<uint8_t> entry(entryLength + 4);
        uint8_t* at = entry.data() + (4 - reinterpret_cast<uintptr_t>(entry.data()) % 4) % 4;
        if (entryLength) std::memcpy(at, data + 3 + headerLength, entryLength);
        auto* header = reinterpret_cast<ChunkHeader*>(block.data);
        render::StreamingHeaderResult parsed;
        if (render::eTexturePackHeaderParsed(header, uint32_t(headerLength), &parsed)) {
            const uint32_t n = uint32_t(entryLength);
            if (render::eStreamedTextureLoaded(parsed.info->pack, at, n, 0)) {
                ReadResident();
                render::eStreamedTextureUnloading(parsed.info->pack, at, n, 0);
            }
            render::eTexturePackClosed(parsed.info);
        }
    }
    ref.Clear();
    Finish();
    return 0;
}
