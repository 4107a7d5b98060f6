/*
 * Keeps a first-in, first-out list of device work and the actions that carry it out. A request
 * made off the render thread becomes a small heap object at the tail of the list; a flush copies
 * its payload into a command buffer as a record, or the object is run in place, and both ways end
 * in the same Run function. Many requests skip the list when already on the render thread. The
 * list takes no lock, so queueing and flushing must not overlap. Payloads hold the caller's
 * pointers, so outputs and source data must stay alive until the command has run.
 */
#include "render/handoff/DeferredCommands.h"

#include "render/device/DeviceTexture.h"
#include "render/device/RenderCommandBuffer.h"
#include "render/device/RenderDeviceContext.h"
#include "render/device/RenderWindow.h"
#include "render/device/VertexBufferManager.h"

#include "core/Chunk.h"
#include "core/Console.h"
#include "core/FastMem.h"
#include "platform/gfx/image/DdsImage.h"
#include "platform/sys/Atomic.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace render {

using namespace platform::gfx;

namespace {

struct Node {
    Node* next;
    Node* prev;
    IDeferredCommand* command;
};

// The list is a ring through this node, which points at itself when empty. Adding and removing
// therefore need no null checks or special cases for the first and last node.
Node gSentinel = {&gSentinel, &gSentinel, nullptr};
uint32_t gCount = 0;

// Callers use the block without checking it, since running out of memory goes to FatalStop.
void* TakeFastMem(size_t size) {
    void* block = FastMemAlloc(size, "DeferredCommand");
    if (!block) {
        ConsolePrintf("Out of Fastmem memory\n");
        FatalStop("Out of Fastmem memory\n");
    }
    return block;
}

void Append(IDeferredCommand* command) {
    auto* node = static_cast<Node*>(TakeFastMem(sizeof(Node)));
    node->command = command;
    node->next = &gSentinel;
    // The old tail is read here and linked on the next line, so both must come before the
    // sentinel's prev is overwritten. On an empty list the old tail is the sentinel itself, which
    // makes the new node the head as well.
    node->prev = gSentinel.prev;
    gSentinel.prev->next = node;
    gSentinel.prev = node;
    ++gCount;
}

// A command carries the payload of its record; the record is the header
// followed by a copy of the payload, and both the in-place action and the
// record's callback run Payload::Run on it.
template <class Payload> struct Command final : IDeferredCommand {
    // The record is handed to the buffer as plain bytes and no payload destructor is run on it
    // there, which only suits trivially copyable types.
    static_assert(std::is_trivially_copyable_v<Payload>);
    // RunRecord casts the buffer's pointer back to this type, so Write must push exactly this
    // layout.
    struct Record {
        RenderCommand header;
        Payload payload;
    };
    explicit Command(const Payload& p) : payload(p) {}
    // The payload is copied, so the command can be destroyed as soon as this returns true. On
    // false it is unchanged and can be written again.
    bool Write(RenderCommandBuffer& buffer) override {
        Record record{{}, payload};
        return buffer.Push(&record, &RunRecord, sizeof record);
    }
    void Execute() override { Payload::Run(payload); }
    // The allocator wants the size back on freeing, and only the concrete type knows it.
    size_t ObjectSize() const override { return sizeof(Command); }
    static void RunRecord(void* record) { Payload::Run(static_cast<Record*>(record)->payload); }
    Payload payload;
};

template <class Payload> void Queue(const Payload& payload) {
    void* block = TakeFastMem(sizeof(Command<Payload>));
    Append(new (block) Command<Payload>(payload));
}

// --- render-thread actions ---

void CreateVertexBlockNow(int32_t* bufferIndex, int32_t* firstElement, uint32_t stride, uint32_t byteSize,
                          const void* data) {
    eD3DBufferManager* manager = BufferManager();
    // Leaves the outputs at the -1 that QueueCreateVertexBlock gave them.
    if (!manager) return;
    int32_t first = -1;
    const int32_t buffer = manager->Allocate(stride, byteSize, first);
    *bufferIndex = buffer;
    *firstElement = first;
    // A negative buffer index means that no space was found. Without data the block exists but
    // nothing is written to it.
    if (buffer >= 0 && data) manager->WriteNow(uint32_t(first), data, byteSize, buffer);
}

void ReleaseVertexBlockNow(int32_t bufferIndex, int32_t firstElement) {
    // A block that was never created has index -1 and needs no release. The indices are taken by
    // value when the release is queued, so the caller must have the real ones by then.
    if (bufferIndex == -1) return;
    if (eD3DBufferManager* manager = BufferManager()) manager->Free(bufferIndex, uint32_t(firstElement));
}

void CreateIndexBufferNow(IIndexBuffer** out, Pool pool, uint32_t usage, uint32_t length, const void* data,
                          uint32_t* word) {
    // Cleared before the checks, so it becomes 0 even when no buffer can be made.
    if (word) *word = 0;
    IGfxDevice* device = RenderDevice();
    if (!device || !out) return;
    // A missing data pointer is no failure: the buffer is kept and its contents are left for the
    // caller to write.
    if (Failed(device->CreateIndexBuffer(length, usage, Format::Index16, pool, out)) || !*out || !data)
        return;
    void* bits = nullptr;
    // Offset 0 and size 0 lock the whole buffer; the source must hold at least length bytes.
    if (Succeeded((*out)->Lock(0, 0, &bits, 0))) {
        std::memcpy(bits, data, length);
        (*out)->Unlock();
    }
}

void CreateQueryNow(IQuery** out, QueryType type) {
    if (IGfxDevice* device = RenderDevice()) device->CreateQuery(type, out);
}

struct CreateVBCommand {
    int32_t* buffer;
    int32_t* element;
    uint32_t stride, size;
    const void* data;
    static void Run(CreateVBCommand& c) {
        CreateVertexBlockNow(c.buffer, c.element, c.stride, c.size, c.data);
    }
};

struct ReleaseVertexBufferCommand {
    int32_t buffer, element;
    static void Run(ReleaseVertexBufferCommand& c) { ReleaseVertexBlockNow(c.buffer, c.element); }
};

struct CreateIBCommand {
    IIndexBuffer** out;
    Pool pool;
    uint32_t usage, length;
    uint32_t* word;
    const void* data;
    static void Run(CreateIBCommand& c) {
        CreateIndexBufferNow(c.out, c.pool, c.usage, c.length, c.data, c.word);
    }
};

struct ReleaseIndexBufferCommand {
    IIndexBuffer* buffer;
    uint32_t word;
    static void Run(ReleaseIndexBufferCommand& c) {
        if (c.buffer) c.buffer->Release();
    }
};

struct CleanupIDirect3DResource9 {
    IResource* resource;
    // Needs no null check, because QueueReleaseResource turns null away before queueing.
    static void Run(CleanupIDirect3DResource9& c) { c.resource->Release(); }
};

struct CreateQueryCommand {
    IQuery** out;
    QueryType type;
    static void Run(CreateQueryCommand& c) { CreateQueryNow(c.out, c.type); }
};

struct CreateDDSCommand {
    // Typed only by kind: it must point to a volume texture pointer for 0 and to a cube texture
    // pointer for 1.
    void* out;
    uint32_t size;
    const void* data;
    uint32_t kind;
    static void Run(CreateDDSCommand& c) {
        IGfxDevice* device = RenderDevice();
        if (!device) return;
        if (c.kind == 0)
            image::CreateVolumeTextureFromDds(*device, c.data, c.size, static_cast<IVolumeTexture**>(c.out));
        else if (c.kind == 1)
            image::CreateCubeTextureFromDds(*device, c.data, c.size, static_cast<ICubeTexture**>(c.out));
    }
};

struct SetMelquorReadyForRenderingCommand {
    uint8_t flag;
    static void Run(SetMelquorReadyForRenderingCommand& c) {
        platform::sys::AtomicExchange(&RenderPlatform::ResourcesUsable, int32_t(c.flag));
    }
};

struct TextureLockCommand {
    ITexture* texture;
    LockedRect* rect;
    static void Run(TextureLockCommand& c) {
        // The waiting game thread reads the address as soon as it is set.
        LockedRect locked;
        if (Failed(c.texture->LockRect(0, &locked, 0))) locked.bits = nullptr;
        // The pitch goes first and the address follows with release order, so a reader that loads
        // the address with acquire order and sees it set also sees the right pitch. After a failed
        // lock the address stored is null.
        c.rect->pitch = locked.pitch;
        __atomic_store_n(&c.rect->bits, locked.bits, __ATOMIC_RELEASE);
    }
};

struct TextureUnlockCommand {
    ITexture* texture;
    static void Run(TextureUnlockCommand& c) { c.texture->UnlockRect(0); }
};

struct CreateTexture {
    TextureInfo* texture;
    uint32_t levels;
    uint8_t freeImage;
    static void Run(CreateTexture& c) { CreateDeviceTexture(*c.texture, c.levels, c.freeImage != 0); }
};

// Chunk textures.
IVolumeTexture* gVolume = nullptr;
ICubeTexture* gCubes[kCubeTextureSlots] = {};
// Counts the slots handed out, not the textures made: a counted slot stays null until its queued
// command has run.
uint32_t gCubeCount = 0;

const ChunkLoader gVolumeLoader(kVolumeTextureChunk, LoadVolumeTextureChunk, UnloadImageChunk);
const ChunkLoader gCubeLoader(kCubeTextureChunk, LoadCubeTextureChunk, UnloadImageChunk);

} // namespace

namespace {

struct CallPayload {
    void (*run)(const void* payload);
    // Each call carries the full array whatever its payload's size. The alignment lets run read a
    // structure with 8-byte members in place.
    alignas(8) uint8_t bytes[kDeferredCallBytes];
    static void Run(const CallPayload& p) { p.run(p.bytes); }
};

} // namespace

// Queues even on the render thread. A payload of 128 bytes is accepted and one of 129 refused;
// size 0 may come with a null payload, and run then receives a pointer to zeroed bytes.
bool QueueDeferredCall(void (*run)(const void* payload), const void* payload, uint32_t size) {
    if (run == nullptr || size > kDeferredCallBytes || (size != 0 && payload == nullptr)) return false;
    CallPayload p{run, {}};
    if (size != 0) std::memcpy(p.bytes, payload, size);
    Queue(p);
    return true;
}

void DestroyDeferredCommand(IDeferredCommand* command) {
    if (!command) return;
    // Asked for before the destructor runs, since a virtual call on a destroyed object is not
    // valid.
    const size_t size = command->ObjectSize();
    command->~IDeferredCommand();
    FastMemFree(command, size, "DeferredCommand");
}

uint32_t DeferredCommandCount() {
    return gCount;
}

// Unlinks and frees the node only; the command then belongs to the caller.
IDeferredCommand* TakeDeferredCommand() {
    Node* node = gSentinel.next;
    if (node == &gSentinel) return nullptr;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --gCount;
    IDeferredCommand* command = node->command;
    FastMemFree(node, sizeof(Node), "DeferredCommand");
    return command;
}

void RunDeferredCommandsNow() {
    // Each command leaves the list before it runs, so one that queues more work adds it at the
    // tail and this same loop gets to it.
    while (IDeferredCommand* command = TakeDeferredCommand()) {
        command->Execute();
        DestroyDeferredCommand(command);
    }
}

void WriteDeferredCommands(RenderCommandBuffer& buffer) {
    while (gSentinel.next != &gSentinel) {
        IDeferredCommand* command = gSentinel.next->command;
        // The command is only looked at until its record is in. Taking it off first would lose it,
        // or its place in the order, when the buffer is full.
        if (!command->Write(buffer)) return;
        // The head is still the command just written, so this removes that one.
        DestroyDeferredCommand(TakeDeferredCommand());
    }
}

bool DeferredQueueEmpty() {
    return gCount == 0;
}

// Outputs of dropped creations keep their present values, and resources named in dropped releases
// are not released.
void DiscardDeferredCommands() {
    while (IDeferredCommand* command = TakeDeferredCommand())
        DestroyDeferredCommand(command);
}

bool RendererResourcesReady() {
    return platform::sys::AtomicLoad(&RenderPlatform::ResourcesUsable) != 0;
}
void ResetRendererReady() {
    platform::sys::AtomicExchange(&RenderPlatform::ResourcesUsable, 0);
}

void QueueCreateVertexBlock(int32_t* bufferIndex, int32_t* firstElement, uint32_t stride, uint32_t byteSize,
                            const void* initialData) {
    *bufferIndex = -1;
    *firstElement = -1;
    // Both outputs are already -1 on either path, so the caller can tell a block still to come
    // from one that exists.
    if (IsRenderThread())
        CreateVertexBlockNow(bufferIndex, firstElement, stride, byteSize, initialData);
    else
        Queue(CreateVBCommand{bufferIndex, firstElement, stride, byteSize, initialData});
}

void QueueReleaseVertexBlock(int32_t bufferIndex, int32_t firstElement) {
    if (IsRenderThread())
        ReleaseVertexBlockNow(bufferIndex, firstElement);
    else
        Queue(ReleaseVertexBufferCommand{bufferIndex, firstElement});
}

void QueueCreateIndexBuffer(IIndexBuffer** out, Pool pool, uint32_t usage, uint32_t byteLength,
                            const void* initialData, uint32_t* word) {
    // Neither output is touched while the command waits: a caller that tests the pointer for
    // completion must clear it beforehand.
    if (IsRenderThread())
        CreateIndexBufferNow(out, pool, usage, byteLength, initialData, word);
    else
        Queue(CreateIBCommand{out, pool, usage, byteLength, word, initialData});
}

void QueueReleaseIndexBuffer(IIndexBuffer* buffer, uint32_t word) {
    if (IsRenderThread()) {
        if (buffer) buffer->Release();
    } else {
        Queue(ReleaseIndexBufferCommand{buffer, word});
    }
}

void QueueReleaseResource(IResource* resource) {
    if (!resource) return;
    if (IsRenderThread())
        resource->Release();
    else
        Queue(CleanupIDirect3DResource9{resource});
}

void QueueCreateOcclusionQuery(IQuery** out) {
    if (IsRenderThread())
        CreateQueryNow(out, QueryType::Occlusion);
    else
        Queue(CreateQueryCommand{out, QueryType::Occlusion});
}

void QueueCreateTexture(TextureInfo* texture, uint32_t levels, bool freeImage) {
    Queue(CreateTexture{texture, levels, uint8_t(freeImage ? 1 : 0)});
}

void QueueCreateDds(void* out, uint32_t size, const void* data, uint32_t kind) {
    Queue(CreateDDSCommand{out, size, data, kind});
}

void QueueCreateVolumeTexture(IVolumeTexture** out, const void* data, uint32_t size) {
    QueueCreateDds(out, size, data, 0);
}

void QueueCreateCubeTexture(ICubeTexture** out, const void* data, uint32_t size) {
    QueueCreateDds(out, size, data, 1);
}

// Goes through the queue so that the flag rises only after the creations queued before it have
// been run.
void QueueRendererReady() {
    Queue(SetMelquorReadyForRenderingCommand{1});
}

// The rectangle is filled in later, so a caller that waits on its address must clear that before
// queueing.
void QueueLockTexture(ITexture* texture, LockedRect* out) {
    Queue(TextureLockCommand{texture, out});
}

void QueueUnlockTexture(ITexture* texture) {
    Queue(TextureUnlockCommand{texture});
}

IVolumeTexture* ChunkVolumeTexture() {
    return gVolume;
}
// Null means either a slot out of range or a texture that has not been made.
ICubeTexture* ChunkCubeTexture(uint32_t slot) {
    return slot < kCubeTextureSlots ? gCubes[slot] : nullptr;
}
uint32_t ChunkCubeTextureCount() {
    return gCubeCount;
}

int LoadVolumeTextureChunk(ChunkHeader* chunk) {
    // The command keeps a pointer into the chunk, not a copy, so the chunk's memory must outlast
    // the queued work.
    QueueCreateVolumeTexture(&gVolume, chunk->GetData(), chunk->size);
    return 1;
}

int LoadCubeTextureChunk(ChunkHeader* chunk) {
    // The renderer binds four cube textures; a fifth has no slot to go to.
    if (gCubeCount >= kCubeTextureSlots) {
        ConsolePrintf("Cube texture chunk refused: all %u slots are in use\n", kCubeTextureSlots);
        return 0;
    }
    // The slot is claimed at queueing, so that chunks loaded before the next flush do not share
    // one. With two loaded, this chunk gets slot 2 and the count becomes 3.
    QueueCreateCubeTexture(&gCubes[gCubeCount++], chunk->GetData(), chunk->size);
    return 1;
}

// The textures do not go with their chunk; ReleaseChunkTextures frees them.
int UnloadImageChunk(ChunkHeader*) {
    return 1;
}

// Releases on the calling thread, past the queue. Texture creations must not be pending, as they
// would fill a slot after it was cleared here.
void ReleaseChunkTextures() {
    if (gVolume) gVolume->Release();
    gVolume = nullptr;
    // Taken by reference so that clearing it empties the slot itself.
    for (ICubeTexture*& cube : gCubes) {
        if (cube) cube->Release();
        cube = nullptr;
    }
    gCubeCount = 0;
}

} // namespace render
