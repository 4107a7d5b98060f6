#pragma once
// Device work requested off the render thread. A caller on the game thread
// queues a command; the queue is handed to the render thread at the next
// hand-off (or on demand) and the commands run there in queue order. Most
// requests act at once when they are made on the render thread itself.
#include "platform/gfx/GfxDevice.h"
#include "render/device/TextureRecords.h"

#include <cstddef>
#include <cstdint>

struct ChunkHeader;
class RenderCommandBuffer;

namespace render {

// A queued request. Commands come from the small-block allocator and are
// destroyed with DestroyDeferredCommand once they have run.
class IDeferredCommand {
public:
    virtual ~IDeferredCommand() = default;
    // Pushes the command's record (header and payload) into the buffer;
    // false when the buffer cannot take it.
    virtual bool Write(RenderCommandBuffer& buffer) = 0;
    // The render-thread action, run in place.
    virtual void Execute() = 0;
    virtual size_t ObjectSize() const = 0;
};

void DestroyDeferredCommand(IDeferredCommand* command);

// Queue access for the hand-off: the number queued, and the oldest command
// taken off the queue (null when empty; the caller runs and destroys it).
uint32_t DeferredCommandCount();
IDeferredCommand* TakeDeferredCommand();
// Runs and destroys every queued command in order on the calling thread.
void RunDeferredCommandsNow();
// The flush: writes the queued commands in order into the buffer, each
// destroyed once its record is in. A command the buffer cannot take stays
// queued, with every one after it, for the next flush.
void WriteDeferredCommands(RenderCommandBuffer& buffer);
bool DeferredQueueEmpty();
// Drops every queued command without running it (tests, shutdown).
void DiscardDeferredCommands();

// The resources-usable word, set by the ready record once the renderer's
// start-up resources exist.
bool RendererResourcesReady();
void ResetRendererReady();

// Both outputs are -1 until the block exists.
void QueueCreateVertexBlock(int32_t* bufferIndex, int32_t* firstElement, uint32_t stride, uint32_t byteSize,
                            const void* initialData);
void QueueReleaseVertexBlock(int32_t bufferIndex, int32_t firstElement);
void QueueCreateIndexBuffer(platform::gfx::IIndexBuffer** out, platform::gfx::Pool pool, uint32_t usage,
                            uint32_t byteLength, const void* initialData, uint32_t* word);
void QueueReleaseIndexBuffer(platform::gfx::IIndexBuffer* buffer, uint32_t word);
void QueueReleaseResource(platform::gfx::IResource* resource);
void QueueCreateOcclusionQuery(platform::gfx::IQuery** out);
// Render-thread work of a caller's own: run(payload) on a copy of the
// payload's bytes (at most kDeferredCallBytes; a larger payload is refused).
constexpr uint32_t kDeferredCallBytes = 128;
bool QueueDeferredCall(void (*run)(const void* payload), const void* payload, uint32_t size);
// Always queued, whatever the thread.
void QueueCreateTexture(TextureInfo* texture, uint32_t levels, bool freeImage);
void QueueCreateVolumeTexture(platform::gfx::IVolumeTexture** out, const void* data, uint32_t size);
void QueueCreateCubeTexture(platform::gfx::ICubeTexture** out, const void* data, uint32_t size);
// kind 0 volume, 1 cube; other kinds do nothing when run.
void QueueCreateDds(void* out, uint32_t size, const void* data, uint32_t kind);
void QueueRendererReady();
void QueueLockTexture(platform::gfx::ITexture* texture, platform::gfx::LockedRect* out);
void QueueUnlockTexture(platform::gfx::ITexture* texture);

// Textures made from image chunks: one volume texture and up to four cube
// textures, in load order.
constexpr uint32_t kVolumeTextureChunk = 0x30300200;
constexpr uint32_t kCubeTextureChunk = 0x30300201;
constexpr uint32_t kCubeTextureSlots = 4;
platform::gfx::IVolumeTexture* ChunkVolumeTexture();
platform::gfx::ICubeTexture* ChunkCubeTexture(uint32_t slot);
uint32_t ChunkCubeTextureCount();
int LoadVolumeTextureChunk(ChunkHeader* chunk);
// Returns 0 (refused) once four cube textures are loaded.
int LoadCubeTextureChunk(ChunkHeader* chunk);
int UnloadImageChunk(ChunkHeader* chunk);
// Releases the chunk textures (device shutdown) and frees their slots.
void ReleaseChunkTextures();

} // namespace render
