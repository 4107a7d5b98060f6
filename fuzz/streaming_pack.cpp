// Opens the input as a streaming pack file (a texture pack with the first
// byte even, a solid pack with it odd, the byte itself kept in the file),
// loads every entry its header names, reads what arrived, releases half
// the entries during their reads and closes the pack, so a header or entry
// check the managers missed shows as an out-of-bounds access or a pointer
// left into freed memory.
#include "core/Chunk.h"
#include "files/MemoryFile.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "files/writers/BundleWriter.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/sys/Thread.h"
#include "render/device/RenderDeviceContext.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/PlatformTexture.h"
#include "render/resources/Solids.h"
#include "render/resources/StreamingPacks.h"
#include "render/resources/TexturePacks.h"
#include "render/resources/Textures.h"

#include "fuzz/RecordingRenderDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Settle() {
    WaitForFileSystemIdle();
    while (HasPendingResourceLoads())
        ServiceResourceLoading();
}

void Done(void* argument) {
    ++*static_cast<int*>(argument);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    fuzz::StartRecordingRenderDevice();
    const char* name = "FUZZ.STR";
    FileWriters::MemoryFileImageWriter writer;
    writer.Add(name, 0, FileWriters::Bytes(data, data + size), uint32_t(size));
    FileWriters::Bytes image = writer.Finish();
    if (!RegisterMemoryFile(image.data(), uint32_t(image.size()))) return 0;

    render::eStreamingPackManager& m =
        (data[0] & 1) ? render::SolidStreamingManager() : render::TextureStreamingManager();
    int opened = 0, loaded = 0;
    if (m.Open(name, Done, &opened, 0)) {
        m.Wait(name);
        if (render::eStreamingPack* pack = m.FindPack(name)) {
            std::vector<uint32_t> hashes;
            for (int32_t i = 0; i < pack->entryCount; ++i)
                hashes.push_back(pack->entries[i].nameHash);
            if (m.LoadEntries(hashes.data(), int(hashes.size()), Done, &loaded, 0, -1)) {
                m.ReleaseEntries(hashes.data(), int(hashes.size()) / 2); // during the reads
                Settle();
                if (loaded != 1) std::abort();
            }
            uint32_t sum = 0;
            for (uint32_t h : hashes)
                if (TextureInfo* t = render::GetTextureInfo(h, 0); t && t->imageData)
                    for (uint32_t b = 0; b < t->imageSize; ++b)
                        sum += static_cast<const uint8_t*>(t->imageData)[b];
            (void)sum;
        }
        m.Close(name);
        if (m.PackCount() != 0) std::abort();
    }
    Settle();
    render::RunDeferredCommandsNow();
    UnregisterMemoryFile(image.data());
    return 0;
}
