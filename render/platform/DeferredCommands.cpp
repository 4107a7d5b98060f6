/*
 * Carries device work to the render thread. Most Queue functions act at once when the caller
 * counts as the render thread and otherwise append a command to a first-in, first-out list; the
 * DDS, ready and texture lock commands are queued on any thread. Whoever drains the list takes a
 * command, executes it and destroys it. Commands hold plain pointers, so output variables and
 * source data must stay valid until the command has run. The chunk loaders at the end use the same
 * queue to fill the global volume and cube textures.
 */
#include "render/platform/DeferredCommands.h"

#include "render/platform/RenderDeviceContext.h"
#include "render/platform/VertexBufferManager.h"

#include "core/Chunk.h"
#include "core/Console.h"
#include "core/FastMem.h"
#include "platform/gfx/image/DdsImage.h"

#include <atomic>
#include <cstring>
#include <new>

namespace render {

using namespace platform::gfx;

namespace {

// A link of the pending list, allocated apart from its command so that it can be freed when the
// command is taken.
struct Node {
    Node* next;
    Node* prev;
    IDeferredCommand* command;
};

// The list is a ring through this sentinel: next is the oldest command, prev the newest, and an
// empty list points to itself. Linking and unlinking therefore need no null checks. Nothing here
// locks the list, so appending and taking must not overlap on two threads.
Node gSentinel = {&gSentinel, &gSentinel, nullptr};
// Commands still waiting; one that has been taken for execution no longer counts.
uint32_t gCount = 0;
// Atomic because the thread that runs the queue sets it while another may be polling.
std::atomic<int32_t> gReady{0};

// Callers use the result without testing it, since running out is treated as fatal here.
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
    // The old tail has to be read from the sentinel before the sentinel is pointed at the new
    // node.
    node->prev = gSentinel.prev;
    gSentinel.prev->next = node;
    gSentinel.prev = node;
    ++gCount;
}

// Builds the command in place in fast memory. T should derive from Sized<T>, because the block is
// later freed with the size that ObjectSize reports.
template <class T, class... Args> void Queue(Args&&... args) {
    void* block = TakeFastMem(sizeof(T));
    Append(new (block) T(static_cast<Args&&>(args)...));
}

// Passing the final type as T lets the base report the full size of the command, which
// DestroyDeferredCommand can't know from an interface pointer.
template <class T> struct Sized : IDeferredCommand {
    size_t ObjectSize() const override { return sizeof(T); }
};

// --- render-thread actions ---

void CreateVertexBlockNow(int32_t* bufferIndex, int32_t* firstElement, uint32_t stride, uint32_t byteSize,
                          const void* data) {
    eD3DBufferManager* manager = BufferManager();
    // Without a manager both outputs keep the -1 that QueueCreateVertexBlock stored.
    if (!manager) return;
    int32_t first = -1;
    const int32_t buffer = manager->Allocate(stride, byteSize, first);
    *bufferIndex = buffer;
    *firstElement = first;
    // Initial data is optional, and a negative buffer index means there is no block to write to.
    if (buffer >= 0 && data) manager->WriteNow(uint32_t(first), data, byteSize, buffer);
}

void ReleaseVertexBlockNow(int32_t bufferIndex, int32_t firstElement) {
    // -1 marks a block that was never created, so releasing it does nothing.
    if (bufferIndex == -1) return;
    if (eD3DBufferManager* manager = BufferManager()) manager->Free(bufferIndex, uint32_t(firstElement));
}

void CreateIndexBufferNow(IIndexBuffer** out, Pool pool, uint32_t usage, uint32_t length, const void* data,
                          uint32_t* word) {
    // Cleared before the device check, so the word is 0 even when no buffer can be made.
    if (word) *word = 0;
    IGfxDevice* device = RenderDevice();
    if (!device || !out) return;
    // Without initial data the buffer is still created and handed out, just not filled.
    if (Failed(device->CreateIndexBuffer(length, usage, Format::Index16, pool, out)) || !*out || !data)
        return;
    void* bits = nullptr;
    if (Succeeded((*out)->Lock(0, 0, &bits, 0))) {
        std::memcpy(bits, data, length);
        (*out)->Unlock();
    }
}

void CreateQueryNow(IQuery** out, QueryType type) {
    if (IGfxDevice* device = RenderDevice()) device->CreateQuery(type, out);
}

struct CreateVB final : Sized<CreateVB> {
    CreateVB(int32_t* b, int32_t* e, uint32_t s, uint32_t n, const void* d)
        : buffer(b), element(e), stride(s), size(n), data(d) {}
    void Execute() override { CreateVertexBlockNow(buffer, element, stride, size, data); }
    int32_t* buffer;
    int32_t* element;
    uint32_t stride, size;
    const void* data;
};

struct ReleaseVB final : Sized<ReleaseVB> {
    ReleaseVB(int32_t b, int32_t e) : buffer(b), element(e) {}
    void Execute() override { ReleaseVertexBlockNow(buffer, element); }
    int32_t buffer, element;
};

struct CreateIB final : Sized<CreateIB> {
    CreateIB(IIndexBuffer** o, Pool p, uint32_t u, uint32_t l, uint32_t* w, const void* d)
        : out(o), pool(p), usage(u), length(l), word(w), data(d) {}
    void Execute() override { CreateIndexBufferNow(out, pool, usage, length, data, word); }
    IIndexBuffer** out;
    Pool pool;
    uint32_t usage, length;
    uint32_t* word;
    const void* data;
};

// Tests for null itself, because QueueReleaseIndexBuffer queues a null buffer unfiltered.
struct ReleaseIB final : Sized<ReleaseIB> {
    ReleaseIB(IIndexBuffer* b, uint32_t w) : buffer(b), word(w) {}
    void Execute() override {
        if (buffer) buffer->Release();
    }
    IIndexBuffer* buffer;
    uint32_t word;
};

// Needs no null test: QueueReleaseResource returns before queuing a null resource.
struct Cleanup final : Sized<Cleanup> {
    explicit Cleanup(IResource* r) : resource(r) {}
    void Execute() override { resource->Release(); }
    IResource* resource;
};

struct CreateQuery final : Sized<CreateQuery> {
    CreateQuery(IQuery** o, QueryType t) : out(o), type(t) {}
    void Execute() override { CreateQueryNow(out, type); }
    IQuery** out;
    QueryType type;
};

// The output is untyped because kind selects its real type: 0 expects the address of a volume
// texture pointer, 1 that of a cube texture pointer. Another kind creates nothing.
struct CreateDds final : Sized<CreateDds> {
    CreateDds(void* o, uint32_t s, const void* d, uint32_t k) : out(o), size(s), data(d), kind(k) {}
    void Execute() override {
        IGfxDevice* device = RenderDevice();
        if (!device) return;
        if (kind == 0)
            image::CreateVolumeTextureFromDds(*device, data, size, static_cast<IVolumeTexture**>(out));
        else if (kind == 1)
            image::CreateCubeTextureFromDds(*device, data, size, static_cast<ICubeTexture**>(out));
    }
    void* out;
    uint32_t size;
    const void* data;
    uint32_t kind;
};

// Works as a marker: the queue runs in order, so once the flag is set, the commands queued before
// it have been executed.
struct Ready final : Sized<Ready> {
    explicit Ready(uint8_t f) : flag(f) {}
    void Execute() override { gReady.exchange(flag); }
    uint8_t flag;
};

// Locks level 0. The caller's rectangle is filled only when this executes, so the queue has to be
// flushed before it is read.
struct LockTexture final : Sized<LockTexture> {
    LockTexture(ITexture* t, LockedRect* r) : texture(t), rect(r) {}
    void Execute() override { texture->LockRect(0, rect, 0); }
    ITexture* texture;
    LockedRect* rect;
};

struct UnlockTexture final : Sized<UnlockTexture> {
    explicit UnlockTexture(ITexture* t) : texture(t) {}
    void Execute() override { texture->UnlockRect(0); }
    ITexture* texture;
};

// Chunk textures.
IVolumeTexture* gVolume = nullptr;
ICubeTexture* gCubes[kCubeTextureSlots] = {};
// Slots claimed so far, counted when the creation is queued; a claimed slot can still hold null.
uint32_t gCubeCount = 0;

const ChunkLoader gVolumeLoader(kVolumeTextureChunk, LoadVolumeTextureChunk, UnloadImageChunk);
const ChunkLoader gCubeLoader(kCubeTextureChunk, LoadCubeTextureChunk, UnloadImageChunk);

} // namespace

void DestroyDeferredCommand(IDeferredCommand* command) {
    if (!command) return;
    // The size must be asked for before the destructor ends the object's life.
    const size_t size = command->ObjectSize();
    command->~IDeferredCommand();
    FastMemFree(command, size, "DeferredCommand");
}

uint32_t DeferredCommandCount() {
    return gCount;
}

// Unlinks the oldest command, or returns null when none waits. The caller then owns it and must
// pass it to DestroyDeferredCommand.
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

// Each command leaves the list before it executes, so one that queues further work is handled too:
// the loop ends only when the list is empty.
void RunDeferredCommandsNow() {
    while (IDeferredCommand* command = TakeDeferredCommand()) {
        command->Execute();
        DestroyDeferredCommand(command);
    }
}

bool RendererResourcesReady() {
    return gReady.load() != 0;
}
void ResetRendererReady() {
    gReady.store(0);
}

// Both outputs become -1 at once on the calling thread, so the caller can tell a block that is
// still pending from one that exists.
void QueueCreateVertexBlock(int32_t* bufferIndex, int32_t* firstElement, uint32_t stride, uint32_t byteSize,
                            const void* initialData) {
    *bufferIndex = -1;
    *firstElement = -1;
    if (IsRenderThread())
        CreateVertexBlockNow(bufferIndex, firstElement, stride, byteSize, initialData);
    else
        Queue<CreateVB>(bufferIndex, firstElement, stride, byteSize, initialData);
}

// The indices are copied at the call. While the creation is still queued they are -1, and the
// release would then do nothing, so the creation has to run first.
void QueueReleaseVertexBlock(int32_t bufferIndex, int32_t firstElement) {
    if (IsRenderThread())
        ReleaseVertexBlockNow(bufferIndex, firstElement);
    else
        Queue<ReleaseVB>(bufferIndex, firstElement);
}

// When queued, neither the output pointer nor the word is touched until the command runs.
void QueueCreateIndexBuffer(IIndexBuffer** out, Pool pool, uint32_t usage, uint32_t byteLength,
                            const void* initialData, uint32_t* word) {
    if (IsRenderThread())
        CreateIndexBufferNow(out, pool, usage, byteLength, initialData, word);
    else
        Queue<CreateIB>(out, pool, usage, byteLength, word, initialData);
}

void QueueReleaseIndexBuffer(IIndexBuffer* buffer, uint32_t word) {
    if (IsRenderThread()) {
        if (buffer) buffer->Release();
    } else {
        Queue<ReleaseIB>(buffer, word);
    }
}

void QueueReleaseResource(IResource* resource) {
    if (!resource) return;
    if (IsRenderThread())
        resource->Release();
    else
        Queue<Cleanup>(resource);
}

void QueueCreateOcclusionQuery(IQuery** out) {
    if (IsRenderThread())
        CreateQueryNow(out, QueryType::Occlusion);
    else
        Queue<CreateQuery>(out, QueryType::Occlusion);
}

// Queued even on the render thread, so the texture pointer is not filled in by the time this
// returns.
void QueueCreateDds(void* out, uint32_t size, const void* data, uint32_t kind) {
    Queue<CreateDds>(out, size, data, kind);
}

void QueueCreateVolumeTexture(IVolumeTexture** out, const void* data, uint32_t size) {
    QueueCreateDds(out, size, data, 0);
}

void QueueCreateCubeTexture(ICubeTexture** out, const void* data, uint32_t size) {
    QueueCreateDds(out, size, data, 1);
}

void QueueRendererReady() {
    Queue<Ready>(uint8_t(1));
}

void QueueLockTexture(ITexture* texture, LockedRect* out) {
    Queue<LockTexture>(texture, out);
}

void QueueUnlockTexture(ITexture* texture) {
    Queue<UnlockTexture>(texture);
}

IVolumeTexture* ChunkVolumeTexture() {
    return gVolume;
}
ICubeTexture* ChunkCubeTexture(uint32_t slot) {
    return slot < kCubeTextureSlots ? gCubes[slot] : nullptr;
}
uint32_t ChunkCubeTextureCount() {
    return gCubeCount;
}

// The command reads the DDS bytes straight from the chunk, which must stay loaded until the queue
// has run. The 1 returned means queued, not created.
int LoadVolumeTextureChunk(ChunkHeader* chunk) {
    QueueCreateVolumeTexture(&gVolume, chunk->GetData(), chunk->size);
    return 1;
}

int LoadCubeTextureChunk(ChunkHeader* chunk) {
    // The renderer binds four cube textures; a fifth has no slot to go to.
    if (gCubeCount >= kCubeTextureSlots) {
        ConsolePrintf("Cube texture chunk refused: all %u slots are in use\n", kCubeTextureSlots);
        return 0;
    }
    // The slot is claimed now rather than on creation, so two chunks loaded before a flush get
    // different slots: with a count of 2 this one takes slot 2 and the count becomes 3.
    QueueCreateCubeTexture(&gCubes[gCubeCount++], chunk->GetData(), chunk->size);
    return 1;
}

// Unloading a chunk leaves its texture alive; ReleaseChunkTextures lets go of the textures.
int UnloadImageChunk(ChunkHeader*) {
    return 1;
}

// Releases directly, not through the queue, so it belongs on a thread that may use the device,
// after pending creations have run. Clearing the pointers makes a second call harmless.
void ReleaseChunkTextures() {
    if (gVolume) gVolume->Release();
    gVolume = nullptr;
    for (ICubeTexture*& cube : gCubes) {
        if (cube) cube->Release();
        cube = nullptr;
    }
    gCubeCount = 0;
}

} // namespace render
