#pragma once
// The one-writer, one-reader channel from the game thread to the render
// thread. The writer appends self-describing records (callback, size,
// payload) into storage it attaches with Reset; the reader runs them in
// order while the writer is still appending. Without storage the buffer is
// in immediate mode: a pushed record runs at once on the calling thread.
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

// A record's callback receives the address of its own record.
using RenderCommandFn = void (*)(void* record);

// The header every record starts with; the payload follows.
struct RenderCommand {
    RenderCommandFn callback;
    uint32_t size; // a multiple of 16, header included
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(RenderCommand) == 8, "a record header is 8 bytes");
#endif

class RenderCommandBuffer {
public:
    // The storage each process-wide buffer attaches at every reset.
    static constexpr uint32_t kStorageSize = 0x40000;

    // Empty, closed and without storage (immediate mode).
    void Init();
    // Attaches length bytes at storage: empty and open.
    void Reset(void* storage, uint32_t length);
    // Appends the caller's record (length bytes, header room included). The
    // copy takes the length rounded up to 16. A record that does not fit in
    // the rest of the storage is dropped and false returned.
    bool Push(void* record, RenderCommandFn callback, uint32_t length) {
        // Only the writer moves write, so a plain read is its own value.
        uint8_t* at = write;
        const uint32_t rounded = RoundedSize(length);
        if (capacity == 0 || length < sizeof(RenderCommand) || rounded < length ||
            uint32_t(end - at) < rounded)
            return PushSlow(record, callback, length);
        Append(at, record, callback, length, rounded);
        return true;
    }
    // Runs at most n published records.
    void Execute(uint32_t n);
    // Reader side: runs records as they arrive until the buffer is closed and
    // every record has run. Returns at once in immediate mode.
    void Drain();
    // Writer side: nothing more will be appended to this filling.
    void Close();

    bool IsClosed() const;
    // Closed with every record run (or no storage at all).
    bool IsDone() const;
    uint32_t Written() const;
    uint32_t Executed() const;
    uint32_t Capacity() const { return capacity; }
    // Bytes the published records take.
    uint32_t Used() const;

    // Rounds a record length up to the next multiple of 16.
    static constexpr uint32_t RoundedSize(uint32_t length) { return (length + 15u) & ~15u; }

private:
    // Immediate mode, records shorter than their header, and records that do
    // not fit.
    bool PushSlow(void* record, RenderCommandFn callback, uint32_t length);
    // Copies a record that fits to at, and publishes it.
    void Append(uint8_t* at, const void* record, RenderCommandFn callback, uint32_t length,
                uint32_t rounded) {
        CopyRecord(at, static_cast<const uint8_t*>(record), length);
        const RenderCommand header{callback, rounded};
        std::memcpy(at, &header, sizeof header);
        __atomic_store_n(&write, at + rounded, __ATOMIC_RELEASE);
        __atomic_store_n(&written, written + 1, __ATOMIC_RELEASE);
    }
    // Copies length bytes (at least 8) to a destination with room for the
    // length rounded up to 16, in 16-byte moves: the last move overlaps the
    // one before it instead of copying a byte at a time, and nothing past
    // length is read.
    static void CopyRecord(uint8_t* to, const uint8_t* from, uint32_t length) {
        if (length < 16) {
            uint64_t head, tail;
            std::memcpy(&head, from, 8);
            std::memcpy(&tail, from + length - 8, 8);
            std::memcpy(to, &head, 8);
            std::memcpy(to + length - 8, &tail, 8);
            return;
        }
        uint32_t at = 0;
        for (; at + 16 <= length; at += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
        if (at < length)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + length - 16),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + length - 16)));
    }
    // Runs at most n published records; returns how many ran.
    uint32_t RunRecords(uint32_t n);

    // The writer's fields, the fields fixed while a filling lasts and the
    // reader's fields sit on cache lines of their own, so that appending and
    // running records do not take each other's lines; the reader loads the
    // writer's cursors again only once it has run every record it saw.
    alignas(64) uint8_t* write = nullptr;
    uint32_t written = 0;
    uint8_t closed = 1;
    alignas(64) uint32_t capacity = 0;
    uint8_t* end = nullptr;
    uint8_t* start = nullptr;
    alignas(64) uint8_t* read = nullptr;
    uint32_t executed = 0;
    uint8_t* seenWrite = nullptr; // the writer's cursors as the reader last loaded them
    uint32_t seenWritten = 0;
};
