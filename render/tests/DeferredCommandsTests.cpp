/*
 * Checks that resource requests made off the render thread wait in a queue until it is flushed,
 * while the same requests made on the render thread act at once. The fixture decides which thread
 * the caller counts as: with another thread set as the render thread requests are queued, and with
 * none set they are immediate. Requests write their results through pointers given by the caller,
 * so the tests look at those outputs before and after the queue runs. The second test sends image
 * chunks through the registered loaders and the same queue.
 */
#include "render/handoff/DeferredCommands.h"
#include "render/handoff/FrameHandOff.h"

#include "render/device/RenderDeviceContext.h"
#include "render/device/VertexBufferManager.h"

#include "core/Chunk.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/writers/DdsWriter.h"
#include "platform/sys/Thread.h"

#include "render/tests/StandInThread.h"

#include <gtest/gtest.h>

#include <cstring>

namespace render {
namespace {

using namespace platform::gfx;

// A device and buffer manager installed as the renderer's, with the calling
// thread playing the game thread: the render thread is another (never
// started) thread, and queued commands run here when flushed.
struct GameThreadFixture {
    // The device must exist before the manager built on it, and both are installed before any
    // request can be made. device is the object behind base in its recording type; only base is
    // released later.
    GameThreadFixture() {
        system = new RecordingSystem();
        PresentParameters pp;
        EXPECT_EQ(system->CreateDevice(0, DeviceType::Hal, nullptr, 0, &pp, &base), kOk);
        device = system->LastDevice();
        manager = new eD3DBufferManager(*device);
        SetRenderDevice(device);
        SetBufferManager(manager);
        SetRenderThread(other.get());
    }
    // Takes everything down in reverse. Pending commands and chunk textures go first, while device
    // and manager are still installed, and the manager is deleted before the device it refers to
    // is released.
    ~GameThreadFixture() {
        RunDeferredCommandsNow();
        ReleaseChunkTextures();
        SetRenderThread(nullptr);
        SetBufferManager(nullptr);
        SetRenderDevice(nullptr);
        delete manager;
        base->Release();
        system->Release();
    }
    RecordingSystem* system;
    IGfxDevice* base = nullptr;
    RecordingDevice* device = nullptr;
    eD3DBufferManager* manager = nullptr;
    StandInThread other;
};

TEST(DeferredCommands, GameThreadRequestsWaitForTheFlushRenderThreadOnesActAtOnce) {
    GameThreadFixture f;
    // Starts at 5 so that the -1 checked below can only have been written by the request itself,
    // before any buffer exists.
    int32_t buffer = 5, first = 5;
    // Stays in scope past the flush, so the test does not depend on the queue taking a copy.
    uint8_t data[64];
    std::memset(data, 0x11, sizeof data);
    QueueCreateVertexBlock(&buffer, &first, 32, 64, data);
    EXPECT_EQ(buffer, -1);
    EXPECT_EQ(first, -1);
    IQuery* query = nullptr;
    QueueCreateOcclusionQuery(&query);
    QueueReleaseResource(nullptr); // queues nothing
    EXPECT_EQ(DeferredCommandCount(), 2u);
    EXPECT_EQ(f.manager->BufferCount(), 0u);

    FlushDeferredCommandsAndWait();
    EXPECT_EQ(DeferredCommandCount(), 0u);
    EXPECT_EQ(buffer, 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(f.manager->SystemCopy(0)[63], 0x11);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->GetQueryType(), QueryType::Occlusion);

    QueueReleaseResource(query);
    QueueReleaseVertexBlock(buffer, first);
    EXPECT_EQ(DeferredCommandCount(), 2u);
    RunDeferredCommandsNow();
    EXPECT_EQ(f.manager->Map(0)->BlockCount(), 1u);

    // On the render thread the same requests act at once.
    SetRenderThread(nullptr);
    // The released space is used again: the new block lands in buffer 0, and no second buffer is
    // made.
    QueueCreateVertexBlock(&buffer, &first, 32, 64, nullptr);
    EXPECT_EQ(buffer, 0);
    uint16_t indices[3] = {0, 1, 2};
    IIndexBuffer* ib = nullptr;
    // Starts at 9 to show that creating the index buffer writes it. The value is handed back at
    // the release.
    uint32_t word = 9;
    QueueCreateIndexBuffer(&ib, Pool::Managed, 0, 6, indices, &word);
    EXPECT_EQ(DeferredCommandCount(), 0u);
    ASSERT_NE(ib, nullptr);
    EXPECT_EQ(word, 0u);
    QueueReleaseIndexBuffer(ib, word);
    EXPECT_EQ(f.device->LiveCount(Pool::Managed), 0u);
    // Ready records are queued even on the render thread.
    ResetRendererReady();
    // The ready flag changes only when its record is run, so commands still waiting in the queue
    // are not overtaken by it.
    QueueRendererReady();
    EXPECT_FALSE(RendererResourcesReady());
    RunDeferredCommandsNow();
    EXPECT_TRUE(RendererResourcesReady());
}

TEST(DeferredCommands, ImageChunksFillOneVolumeAndFourCubeSlots) {
    GameThreadFixture f;
    // Builds a chunk as the loader reads it: 4 bytes of id, 4 bytes of size, then the payload. The
    // size leaves out the 8 header bytes.
    auto chunk = [](uint32_t id, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> bytes(8 + payload.size());
        const uint32_t size = uint32_t(payload.size());
        std::memcpy(bytes.data(), &id, 4);
        std::memcpy(bytes.data() + 4, &size, 4);
        std::memcpy(bytes.data() + 8, payload.data(), payload.size());
        return bytes;
    };
    auto volume = chunk(kVolumeTextureChunk, MakeDds({image::DdsKind::Volume, Format::A8R8G8B8, 4, 4, 2, 1}));
    auto cube = chunk(kCubeTextureChunk, MakeDds({image::DdsKind::Cube, Format::Dxt1, 4, 4, 1, 1}));

    EXPECT_EQ(LoadChunkWithRegisteredLoader(reinterpret_cast<ChunkHeader*>(volume.data())), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(LoadChunkWithRegisteredLoader(reinterpret_cast<ChunkHeader*>(cube.data())), 1);
    EXPECT_EQ(LoadCubeTextureChunk(reinterpret_cast<ChunkHeader*>(cube.data())), 0); // no fifth slot
    // Slots are counted when a chunk is loaded, not when its texture is made, so a fifth chunk is
    // refused even though nothing has run yet.
    EXPECT_EQ(ChunkCubeTextureCount(), 4u);
    EXPECT_EQ(ChunkVolumeTexture(), nullptr); // queued, not made yet
    RunDeferredCommandsNow();
    ASSERT_NE(ChunkVolumeTexture(), nullptr);
    for (uint32_t i = 0; i < kCubeTextureSlots; ++i)
        EXPECT_NE(ChunkCubeTexture(i), nullptr);
    EXPECT_EQ(UnloadChunkWithRegisteredLoader(reinterpret_cast<ChunkHeader*>(cube.data())), 1);

    // A kind other than volume or cube does nothing; a bad payload leaves the
    // output alone.
    void* out = nullptr;
    QueueCreateDds(&out, uint32_t(cube.size() - 8), cube.data() + 8, 2);
    IVolumeTexture* broken = nullptr;
    // 40 bytes are less than a DDS header, so the payload cannot be read, and it is a cube in any
    // case.
    QueueCreateVolumeTexture(&broken, cube.data() + 8, 40);
    // Taken before the queue runs, so that a texture made and left behind by either request would
    // show as a higher count.
    const uint32_t live = f.device->LiveTotal();
    RunDeferredCommandsNow();
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(broken, nullptr);
    EXPECT_EQ(f.device->LiveTotal(), live);
}

} // namespace
} // namespace render
