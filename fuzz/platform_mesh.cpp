// Feeds arbitrary child chunks, wrapped in a mesh container, to the platform
// mesh loader. What it accepts is then read the way drawing and editing read
// it: every part's indices and vertices, so that a check the loader missed
// shows as an out-of-bounds read.
#include "render/device/RenderDeviceContext.h"
#include "render/device/VertexBufferManager.h"
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/PlatformMesh.h"
#include "render/handoff/VertexEditing.h"

#include "core/Chunk.h"
#include "platform/gfx/RecordingDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

platform::gfx::RecordingDevice* gDevice = nullptr;

platform::gfx::IGfxDevice& Device() {
    using namespace platform::gfx;
    static IGfxDevice* device = [] {
        auto* system = new RecordingSystem();
        PresentParameters pp;
        IGfxDevice* made = nullptr;
        if (system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &made) != kOk) std::abort();
        gDevice = system->LastDevice();
        render::SetRenderDevice(made);
        return made;
    }();
    return *device;
}

// A buffer manager for one input: the vertex buffers it opens (two 5 MiB
// blocks for every new vertex stride) close with it, so inputs with many
// strides do not add up over a run.
struct InputBuffers {
    render::eD3DBufferManager manager{Device()};
    InputBuffers() { render::SetBufferManager(&manager); }
    ~InputBuffers() {
        render::SetBufferManager(nullptr);
        gDevice->ClearRecords(); // the device lives for the whole run: keep no input's records
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace render;
    if (size > (1u << 20)) return 0;
    InputBuffers buffers;
    eD3DBufferManager& manager = buffers.manager;
    // The container at a 128-aligned address, as the loaders place data.
    std::vector<uint8_t> storage(size + 8 + 128);
    uint8_t* base = storage.data() + (128 - reinterpret_cast<uintptr_t>(storage.data()) % 128) % 128;
    const uint32_t header[2] = {kMeshContainerChunk, uint32_t(size)};
    std::memcpy(base, header, 8);
    if (size) std::memcpy(base + 8, data, size);
    auto* container = reinterpret_cast<ChunkHeader*>(base);

    PlatformMeshHeader* mesh = nullptr;
    if (!LoadPlatformMesh(container, &mesh)) return 0;
    if (!mesh) std::abort();
    uint32_t sum = 0;
    for (uint32_t p = 0; p < GetPartCount(*mesh) && mesh->parts; ++p) {
        PlatformMeshPart& part = mesh->parts[p];
        if (mesh->indexData) {
            for (uint32_t i = 0; i < part.indexCount; ++i)
                sum += part.FirstIndex()[i];
        }
        if (part.vertexData)
            for (uint32_t b = 0; b < part.vertexBytes; ++b)
                sum += part.vertexData[b];
        EditVertex v;
        for (uint32_t i = 0; i < GetPartVertexCount(part) && i < 64; ++i)
            ReadVertex(part, i, v);
    }
    if (mesh->indexBuffer && mesh->triangleCount > 0)
        for (uint32_t i = 0; i < 3 * uint32_t(mesh->triangleCount); ++i)
            sum += reinterpret_cast<const uint16_t*>(mesh->indexData)[i];
    SetVertexNormal(*mesh, sum % 7, 0.0f, 1.0f, 0.0f);
    manager.ApplyQueuedWrites();
    ReleaseMeshBuffers(*mesh);
    UnloadPlatformMesh(container);
    return 0;
}
