/*
 * Hands out element ranges in large vertex buffers and keeps a system-memory copy beside each
 * device buffer. A request goes to the map of a buffer with the same stride, and a new buffer is
 * opened when none has room. Writes go to the copy first, then to the device, at once or through a
 * queue guarded by a mutex. Around a device reset, ReleaseDeviceBuffers must come before
 * RestoreDeviceBuffers, which makes only the missing device buffers.
 */
#include "render/device/VertexBufferManager.h"

#include "core/Console.h"

#include <cstring>

namespace render {

using namespace platform::gfx;

// --- map ---

VertexBufferMap::VertexBufferMap(uint32_t stride) : stride_(stride), nodes_(kVertexBufferMapNodes) {
    for (Node& node : nodes_)
        ReturnNode(&node);
    // The sentinel closes the list into a ring, so linking and unlinking never meet a null
    // neighbour. It lives outside nodes_ and is not in count_.
    sentinel_.next = sentinel_.prev = &sentinel_;
    sentinel_.size = sentinel_.first = 0;
    sentinel_.used = 1;
    Node* whole = TakeNode();
    whole->first = 0;
    // Rounded down, so a tail too short for an element is not handed out: stride 172 gives 5242880
    // / 172 = 30481 elements and leaves 148 bytes.
    whole->size = stride ? kVertexBufferBytes / stride : 0;
    whole->used = 0;
    whole->next = whole->prev = &sentinel_;
    sentinel_.next = sentinel_.prev = whole;
    count_ = 1;
}

VertexBufferMap::Node* VertexBufferMap::TakeNode() {
    Node* node = freeNodes_;
    if (node) freeNodes_ = node->next;
    return node;
}

void VertexBufferMap::ReturnNode(Node* node) {
    node->next = freeNodes_;
    freeNodes_ = node;
}

// Joins the neighbours before ReturnNode, which overwrites node->next with the free-list link.
void VertexBufferMap::Unlink(Node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --count_;
    ReturnNode(node);
}

int32_t VertexBufferMap::Allocate(uint32_t n) {
    if (count_ >= kVertexBufferMapNodes) return -1;
    Node* candidate = nullptr;
    for (Node* node = sentinel_.next; node != &sentinel_; node = node->next) {
        if (node->used || node->size < n) continue;
        if (!candidate || node->size < candidate->size) candidate = node;
        if (node->size == n) break;
    }
    if (!candidate) return -1;
    if (candidate->size == n) {
        candidate->used = 1;
        return int32_t(candidate->first);
    }
    Node* block = TakeNode(); // cannot fail: fewer than kVertexBufferMapNodes are in the list
    // The new block takes the low end and the candidate keeps the rest: 30 elements from a free
    // block of 100 at 40 give a used block at 40 and leave 70 free at 70.
    block->first = candidate->first;
    block->size = n;
    block->used = 1;
    block->prev = candidate->prev;
    block->next = candidate;
    candidate->prev->next = block;
    candidate->prev = block;
    candidate->first += n;
    candidate->size -= n;
    ++count_;
    return int32_t(block->first);
}

void VertexBufferMap::Free(uint32_t first) {
    Node* node = sentinel_.next;
    while (node != &sentinel_ && !(node->first == first && node->used))
        node = node->next;
    if (node == &sentinel_) return;
    node->used = 0;
    Node* prev = node->prev;
    // Merging on both sides at each release keeps two free blocks from lying side by side, so one
    // look each way is enough. Freeing 10 to 29 between free 0 to 9 and free 30 to 99 leaves one
    // free block of 100 at 0.
    if (prev != &sentinel_ && !prev->used) {
        node->first = prev->first;
        node->size += prev->size;
        Unlink(prev);
    }
    Node* next = node->next;
    if (next != &sentinel_ && !next->used) {
        node->size += next->size;
        Unlink(next);
    }
}

std::vector<VertexBufferMap::BlockView> VertexBufferMap::Blocks() const {
    std::vector<BlockView> blocks;
    for (const Node* node = sentinel_.next; node != &sentinel_; node = node->next)
        blocks.push_back({node->first, node->size, node->used != 0});
    return blocks;
}

// --- manager ---

namespace {
eD3DBufferManager* gManager = nullptr;
}

void SetBufferManager(eD3DBufferManager* manager) {
    gManager = manager;
}
eD3DBufferManager* BufferManager() {
    return gManager;
}

eD3DBufferManager::eD3DBufferManager(IGfxDevice& device) : device_(device) {}

eD3DBufferManager::~eD3DBufferManager() {
    for (Entry& entry : buffers_) {
        if (entry.device) entry.device->Release();
        delete entry.map;
        delete[] entry.copy;
    }
}

bool eD3DBufferManager::CreateDeviceBuffer(Entry& entry, bool fillFromCopy) {
    IVertexBuffer* buffer = nullptr;
    if (Failed(device_.CreateVertexBuffer(kVertexBufferBytes, kUsageDynamic | kUsageWriteOnly, 0,
                                          Pool::Default, &buffer)) ||
        !buffer)
        return false;
    void* bits = nullptr;
    if (Succeeded(buffer->Lock(0, 0, &bits, fillFromCopy ? kLockNoOverwrite : 0))) {
        if (fillFromCopy)
            std::memcpy(bits, entry.copy, kVertexBufferBytes);
        else
            std::memset(bits, 0, kVertexBufferBytes);
        buffer->Unlock();
    }
    entry.device = buffer;
    return true;
}

int32_t eD3DBufferManager::Allocate(uint32_t stride, uint32_t byteSize, int32_t& firstElement) {
    firstElement = -1;
    // A request no buffer can hold would open new buffers for ever.
    if (stride == 0 || byteSize > kVertexBufferBytes) return -1;
    if (stride > kMaxVertexStride) {
        ConsolePrintf("eD3DBufferManager: vertex stride %u is wider than any vertex layout (%u)\n", stride,
                      kMaxVertexStride);
        return -1;
    }
    const uint32_t n = byteSize / stride;
    // Ends after at most one new buffer: byteSize is no more than a buffer's size, so an empty map
    // of this stride has room for n elements and the second pass finds it.
    for (;;) {
        for (size_t i = 0; i < buffers_.size(); ++i) {
            if (buffers_[i].map->Stride() != stride) continue;
            const int32_t first = buffers_[i].map->Allocate(n);
            if (first >= 0) {
                firstElement = first;
                return int32_t(i);
            }
        }
        Entry entry{new VertexBufferMap(stride), nullptr, new uint8_t[kVertexBufferBytes]()};
        // The entry joins buffers_ only once its device buffer exists. Entry has no destructor, so
        // a failure must free the map and the copy here.
        if (!CreateDeviceBuffer(entry, false)) {
            delete entry.map;
            delete[] entry.copy;
            return -1;
        }
        buffers_.push_back(entry);
    }
}

void eD3DBufferManager::Free(int32_t buffer, uint32_t firstElement) {
    if (Valid(buffer)) buffers_[buffer].map->Free(firstElement);
}

bool eD3DBufferManager::WriteNow(uint32_t element, const void* source, uint32_t byteLength, int32_t buffer) {
    if (!Valid(buffer) || !source) return false;
    Entry& entry = buffers_[buffer];
    // 64 bits keep a huge element from wrapping back into range: 134217728 at stride 32 is 2 to
    // the power 32, which 32 bits would turn into offset 0.
    const uint64_t offset = uint64_t(entry.map->Stride()) * element;
    if (offset > kVertexBufferBytes || byteLength > kVertexBufferBytes - offset) return false;
    // The copy is written even when the device buffer is gone and the call returns false, so
    // RestoreDeviceBuffers still brings the bytes over.
    std::memcpy(entry.copy + offset, source, byteLength);
    void* bits = nullptr;
    if (!entry.device || Failed(entry.device->Lock(uint32_t(offset), byteLength, &bits, kLockNoOverwrite)))
        return false;
    std::memcpy(bits, source, byteLength);
    entry.device->Unlock();
    return true;
}

void* eD3DBufferManager::QueueWrite(int32_t buffer, uint32_t element, uint32_t byteLength,
                                    uint32_t baseElement) {
    if (!Valid(buffer)) return nullptr;
    Entry& entry = buffers_[buffer];
    const uint64_t offset = uint64_t(entry.map->Stride()) * (uint64_t(baseElement) + element);
    if (offset > kVertexBufferBytes || byteLength > kVertexBufferBytes - offset) return nullptr;
    mutex_.Lock();
    // The entry points into the copy and holds no bytes, so the caller must have finished writing
    // by the time ApplyQueuedWrites runs. Opening more buffers can move the Entry objects but not
    // the copy arrays, so the pointer stays good.
    pending_.push_back({uint32_t(buffer), element, byteLength, baseElement, entry.copy + offset});
    mutex_.Unlock();
    return entry.copy + offset;
}

void eD3DBufferManager::ApplyQueuedWrites() {
    mutex_.Lock();
    for (const PendingWrite& write : pending_) {
        Entry& entry = buffers_[write.buffer];
        const uint32_t offset = entry.map->Stride() * (write.base + write.element);
        void* bits = nullptr;
        if (entry.device && Succeeded(entry.device->Lock(offset, write.length, &bits, kLockNoOverwrite))) {
            std::memcpy(bits, write.source, write.length);
            entry.device->Unlock();
        }
    }
    // A write to a buffer with no device side is dropped too; its bytes are in the copy, and
    // RestoreDeviceBuffers uploads them.
    pending_.clear();
    mutex_.Unlock();
}

size_t eD3DBufferManager::QueuedWriteCount() {
    mutex_.Lock();
    const size_t n = pending_.size();
    mutex_.Unlock();
    return n;
}

void eD3DBufferManager::ReleaseDeviceBuffers() {
    for (Entry& entry : buffers_)
        if (entry.device) {
            entry.device->Release();
            entry.device = nullptr;
        }
}

// Goes on after a failure, so the other buffers come back; a later call tries just those still
// without a device buffer.
bool eD3DBufferManager::RestoreDeviceBuffers() {
    bool ok = true;
    for (Entry& entry : buffers_)
        if (!entry.device && !CreateDeviceBuffer(entry, true)) ok = false;
    return ok;
}

IVertexBuffer* eD3DBufferManager::GetVertexBuffer(int32_t buffer) const {
    return Valid(buffer) ? buffers_[buffer].device : nullptr;
}

VertexBufferMap* eD3DBufferManager::Map(int32_t buffer) const {
    return Valid(buffer) ? buffers_[buffer].map : nullptr;
}

const uint8_t* eD3DBufferManager::SystemCopy(int32_t buffer) const {
    return Valid(buffer) ? buffers_[buffer].copy : nullptr;
}

} // namespace render
