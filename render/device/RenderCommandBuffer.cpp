#include "render/device/RenderCommandBuffer.h"

#include "core/Console.h"
#include "platform/sys/Time.h"

#include <cstring>
#include <emmintrin.h>

// Publication: the writer stores a record completely, then advances write and
// written with release stores; the reader loads written, write and closed with
// acquire loads before it reads any record. closed is released after the last
// record of a filling.

void RenderCommandBuffer::Init() {
    written = 0;
    executed = 0;
    closed = 1;
    capacity = 0;
    end = nullptr;
    write = nullptr;
    read = nullptr;
    start = nullptr;
    seenWrite = nullptr;
    seenWritten = 0;
}

void RenderCommandBuffer::Reset(void* storage, uint32_t length) {
    uint8_t* base = static_cast<uint8_t*>(storage);
    start = base;
    capacity = base != nullptr ? length : 0;
    end = base != nullptr ? base + length : nullptr;
    written = 0;
    executed = 0;
    write = base;
    read = base;
    seenWrite = base;
    seenWritten = 0;
    __atomic_store_n(&closed, uint8_t(0), __ATOMIC_RELEASE);
}

bool RenderCommandBuffer::PushSlow(void* record, RenderCommandFn callback, uint32_t length) {
    if (capacity == 0) {
        callback(record);
        return true;
    }
    if (length < sizeof(RenderCommand)) length = sizeof(RenderCommand);
    const uint32_t rounded = RoundedSize(length);
    uint8_t* at = write;
    if (rounded < length || uint32_t(end - at) < rounded) {
        ConsolePrintf("RenderCommandBuffer: a record of %u bytes does not fit, dropped\n", length);
        return false;
    }
    Append(at, record, callback, length, rounded);
    return true;
}

void RenderCommandBuffer::Execute(uint32_t n) {
    if (capacity == 0) return;
    RunRecords(n);
}

uint32_t RenderCommandBuffer::RunRecords(uint32_t n) {
    // The writer's cursors are loaded again only when the records seen
    // before have all run: loading them takes their cache line from the
    // writer, which then waits for it at its next record. Drain asks for the
    // records published when it looked, so one load covers its whole run.
    uint32_t ran = 0;
    for (; ran < n; ++ran) {
        if (read >= seenWrite || executed == seenWritten) {
            seenWritten = __atomic_load_n(&written, __ATOMIC_ACQUIRE);
            seenWrite = __atomic_load_n(&write, __ATOMIC_ACQUIRE);
            if (read >= seenWrite || executed == seenWritten) break;
        }
        RenderCommand header;
        std::memcpy(&header, read, sizeof header);
        header.callback(read);
        read += header.size;
        __atomic_store_n(&executed, executed + 1, __ATOMIC_RELEASE);
    }
    return ran;
}

// The longest wait of a reader that finds nothing new, in pause instructions
// (a few microseconds): short beside a frame, long enough for the writer to
// append a run of records meanwhile.
constexpr uint32_t kMaxPauses = 64;
// A reader that has caught up with the writer after a run of fewer records
// than this waits as many pauses as the run fell short before it looks
// again (a few microseconds at most), so that the writer appends a run of
// records undisturbed instead of handing its cursors' cache line, and the
// line of the record it is writing, over at every record. A closed buffer is
// drained without waits.
constexpr uint32_t kBatchRecords = 64;

void RenderCommandBuffer::Drain() {
    uint32_t backoff = 1;
    while (__atomic_load_n(&capacity, __ATOMIC_ACQUIRE) != 0) {
        const uint8_t isClosed = __atomic_load_n(&closed, __ATOMIC_ACQUIRE);
        const uint32_t published = __atomic_load_n(&written, __ATOMIC_ACQUIRE);
        if (isClosed != 0 && executed == published) return;
        if (const uint32_t ran = RunRecords(published - executed); ran != 0) {
            backoff = 1;
            if (isClosed == 0)
                for (uint32_t i = ran; i < kBatchRecords; ++i)
                    _mm_pause();
            continue;
        }
        // Nothing new: wait longer each time before looking again, so that
        // the writer keeps its cursors' cache line and runs ahead instead of
        // handing the line over at every record. Once the longest wait has
        // found nothing, the writer is busy with other work (the frame's
        // simulation): the processor goes to threads that have work (the
        // graphics driver's own) between looks.
        if (backoff >= kMaxPauses) {
            platform::sys::YieldThread();
            continue;
        }
        for (uint32_t i = 0; i < backoff; ++i)
            _mm_pause();
        backoff *= 2;
    }
}

void RenderCommandBuffer::Close() {
    __atomic_store_n(&closed, uint8_t(1), __ATOMIC_RELEASE);
}

bool RenderCommandBuffer::IsClosed() const {
    return __atomic_load_n(&closed, __ATOMIC_ACQUIRE) != 0;
}

bool RenderCommandBuffer::IsDone() const {
    if (capacity == 0) return true;
    return IsClosed() &&
           __atomic_load_n(&executed, __ATOMIC_ACQUIRE) == __atomic_load_n(&written, __ATOMIC_ACQUIRE);
}

uint32_t RenderCommandBuffer::Written() const {
    return __atomic_load_n(&written, __ATOMIC_ACQUIRE);
}

uint32_t RenderCommandBuffer::Executed() const {
    return __atomic_load_n(&executed, __ATOMIC_ACQUIRE);
}

uint32_t RenderCommandBuffer::Used() const {
    return uint32_t(__atomic_load_n(&write, __ATOMIC_ACQUIRE) - start);
}
