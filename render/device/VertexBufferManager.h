#pragma once
// Model vertices live in a few large dynamic vertex buffers shared by every
// model. Each buffer keeps a system-memory copy, so the game thread can edit
// vertices without touching the device and the buffers can be refilled
// after a device reset. Blocks inside a buffer are handed out by a best-fit
// map of element ranges.
#include "platform/gfx/GfxDevice.h"
#include "platform/sys/Mutex.h"

#include <cstdint>
#include <vector>

namespace render {

constexpr uint32_t kVertexBufferBytes = 0x500000;
constexpr uint32_t kVertexBufferMapNodes = 2000;
// The widest vertex of the renderer's vertex layouts (the UCAP effect's, 172
// bytes). A wider stride comes only from damaged data; each new stride would
// open buffers of its own.
constexpr uint32_t kMaxVertexStride = 172;

// Element ranges of one buffer, in address order, used or free.
class VertexBufferMap {
public:
    explicit VertexBufferMap(uint32_t stride);
    VertexBufferMap(const VertexBufferMap&) = delete;
    VertexBufferMap& operator=(const VertexBufferMap&) = delete;

    // Best fit: the smallest free block of at least n elements, the first
    // exact fit ending the search. Returns the first element, or -1 when no
    // block fits or every node is in use.
    int32_t Allocate(uint32_t n);
    // Frees the block starting at first and merges it with free neighbours;
    // nothing happens when no block starts there.
    void Free(uint32_t first);

    uint32_t Stride() const { return stride_; }
    uint32_t BlockCount() const { return count_; }

    struct BlockView {
        uint32_t first, size;
        bool used;
        bool operator==(const BlockView&) const = default;
    };
    std::vector<BlockView> Blocks() const;

private:
    struct Node {
        Node* next;
        Node* prev;
        uint32_t size;
        uint32_t first;
        uint8_t used;
    };
    Node* TakeNode();
    void ReturnNode(Node* node);
    void Unlink(Node* node);

    uint32_t stride_;
    Node sentinel_;
    uint32_t count_ = 0;
    std::vector<Node> nodes_;
    Node* freeNodes_ = nullptr;
};

class eD3DBufferManager {
public:
    explicit eD3DBufferManager(platform::gfx::IGfxDevice& device);
    ~eD3DBufferManager();
    eD3DBufferManager(const eD3DBufferManager&) = delete;
    eD3DBufferManager& operator=(const eD3DBufferManager&) = delete;

    // Finds room for byteSize / stride elements of the stride, opening new
    // buffers as needed. Returns the buffer index and sets firstElement, or
    // returns -1 with firstElement -1 when the request can never be met
    // (stride 0 or above kMaxVertexStride, or more than one buffer's bytes)
    // or a new buffer cannot be made.
    int32_t Allocate(uint32_t stride, uint32_t byteSize, int32_t& firstElement);
    void Free(int32_t buffer, uint32_t firstElement);
    // Copies into the system copy and the device buffer (render thread).
    bool WriteNow(uint32_t element, const void* source, uint32_t byteLength, int32_t buffer);
    // The place in the system copy where the caller writes; the bytes reach
    // the device at the next ApplyQueuedWrites. Null for a range outside the
    // buffer.
    void* QueueWrite(int32_t buffer, uint32_t element, uint32_t byteLength, uint32_t baseElement);
    void ApplyQueuedWrites();
    size_t QueuedWriteCount();
    // Device reset: drop the device buffers, keeping maps and copies; then
    // make them again and refill them from the copies.
    void ReleaseDeviceBuffers();
    bool RestoreDeviceBuffers();

    platform::gfx::IVertexBuffer* GetVertexBuffer(int32_t buffer) const;
    VertexBufferMap* Map(int32_t buffer) const;
    const uint8_t* SystemCopy(int32_t buffer) const;
    uint32_t BufferCount() const { return uint32_t(buffers_.size()); }

private:
    struct Entry {
        VertexBufferMap* map;
        platform::gfx::IVertexBuffer* device;
        uint8_t* copy;
    };
    struct PendingWrite {
        uint32_t buffer, element, length, base;
        const uint8_t* source;
    };
    bool CreateDeviceBuffer(Entry& entry, bool fillFromCopy);
    bool Valid(int32_t buffer) const { return buffer >= 0 && uint32_t(buffer) < buffers_.size(); }

    platform::gfx::IGfxDevice& device_;
    std::vector<Entry> buffers_;
    std::vector<PendingWrite> pending_;
    platform::sys::Mutex mutex_;
};

// The manager of the running engine, or null before device creation.
void SetBufferManager(eD3DBufferManager* manager);
eD3DBufferManager* BufferManager();

} // namespace render
