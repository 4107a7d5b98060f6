#pragma once
// Shared pieces of the mesh tests: a recording device with the vertex-buffer
// manager installed, and a writer of mesh container chunks laid out at the
// alignments the loader expects.
#include "render/device/RenderDeviceContext.h"
#include "render/device/VertexBufferManager.h"
#include "render/handoff/PlatformMesh.h"
#include "render/handoff/VertexEditing.h"

#include "core/Chunk.h"
#include "platform/gfx/RecordingDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace render::testing {

struct DeviceEnv {
    DeviceEnv() {
        system = new platform::gfx::RecordingSystem();
        platform::gfx::PresentParameters pp;
        EXPECT_EQ(system->CreateDevice(0, platform::gfx::DeviceType::Hal, nullptr, 0, &pp, &base),
                  platform::gfx::kOk);
        device = system->LastDevice();
        manager = new eD3DBufferManager(*device);
        SetBufferManager(manager);
        SetRenderDevice(device);
    }
    ~DeviceEnv() {
        SetRenderDevice(nullptr);
        SetBufferManager(nullptr);
        delete manager;
        base->Release();
        system->Release();
    }
    // Bytes of a device vertex buffer.
    std::vector<uint8_t> DeviceBytes(int32_t buffer, uint32_t offset, uint32_t n) {
        void* bits = nullptr;
        std::vector<uint8_t> out(n);
        EXPECT_EQ(manager->GetVertexBuffer(buffer)->Lock(offset, n, &bits, platform::gfx::kLockReadOnly),
                  platform::gfx::kOk);
        std::memcpy(out.data(), bits, n);
        manager->GetVertexBuffer(buffer)->Unlock();
        return out;
    }
    platform::gfx::RecordingSystem* system;
    platform::gfx::IGfxDevice* base = nullptr;
    platform::gfx::RecordingDevice* device = nullptr;
    eD3DBufferManager* manager = nullptr;
};

// What the first pass of one of the program's stand-in effects sets on the
// device once the state caches are empty: its render and sampler states and
// its texture.
inline std::vector<std::string> StandInPassStates() {
    return {"SetRenderState 22 1",   "SetRenderState 168 15", "SetSamplerState 0 1 1",
            "SetSamplerState 0 2 1", "SetSamplerState 0 5 2", "SetSamplerState 0 6 2",
            "SetSamplerState 0 7 2", "SetTexture 0 null"};
}

// Entries joined into one list, in order.
inline std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const std::vector<std::string>& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline PlatformMeshPart MakePart(uint32_t stride, uint32_t vertexBytes, uint32_t firstIndex,
                                 uint32_t indexCount) {
    PlatformMeshPart part{};
    part.strideWord = uint16_t(stride);
    part.vertexBytes = vertexBytes;
    part.firstIndex = firstIndex;
    part.indexCount = indexCount;
    part.vertexBuffer = -1;
    part.firstElement = -1;
    return part;
}

// A 32-byte vertex with recognisable fields.
inline MeshVertex MakeVertex(int16_t seed) {
    MeshVertex v{};
    for (int i = 0; i < 3; ++i) {
        v.position[i] = int16_t(seed * 10 + i);
        v.normal[i] = int16_t(seed * 100 + i);
        v.tangent[i] = int16_t(-seed * 100 - i);
    }
    v.visibility = kVertexVisible;
    v.texCoord[0] = seed;
    v.texCoord[1] = int16_t(seed + 1);
    return v;
}

// Writes a mesh container: children are appended with their data placed at
// the alignment the loader uses, the pad counted in the chunk size.
class MeshWriter {
public:
    MeshWriter() { bytes_.resize(8); }
    MeshWriter& Child(uint32_t id, uint32_t alignment, const void* data, size_t size) {
        const size_t header = bytes_.size();
        bytes_.resize(header + 8);
        const size_t payload = bytes_.size();
        bytes_.resize((payload + alignment - 1) / alignment * alignment);
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        const uint32_t chunkSize = uint32_t(bytes_.size() - payload);
        std::memcpy(&bytes_[header], &id, 4);
        std::memcpy(&bytes_[header + 4], &chunkSize, 4);
        return *this;
    }
    MeshWriter& Header(const PlatformMeshHeader& h) { return Child(kMeshHeaderChunk, 16, &h, sizeof h); }
    MeshWriter& Parts(const std::vector<PlatformMeshPart>& parts) {
        return Child(kMeshPartTableChunk, 128, parts.data(), parts.size() * sizeof(PlatformMeshPart));
    }
    MeshWriter& Indices(const std::vector<uint16_t>& indices) {
        return Child(kMeshIndexChunk, 32, indices.data(), indices.size() * 2);
    }
    MeshWriter& Vertices(const std::vector<MeshVertex>& vertices) {
        return Child(kMeshVertexChunk, 128, vertices.data(), vertices.size() * sizeof(MeshVertex));
    }
    // The container, copied to a 128-aligned place so that the pads come out
    // as written.
    ChunkHeader* Finish() {
        const uint32_t id = kMeshContainerChunk, size = uint32_t(bytes_.size() - 8);
        std::memcpy(&bytes_[0], &id, 4);
        std::memcpy(&bytes_[4], &size, 4);
        storage_.assign(bytes_.size() + 128, 0);
        uint8_t* base = storage_.data();
        base += (128 - reinterpret_cast<uintptr_t>(base) % 128) % 128;
        std::memcpy(base, bytes_.data(), bytes_.size());
        return reinterpret_cast<ChunkHeader*>(base);
    }
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> storage_;
};

} // namespace render::testing
