/*
 * Feeds a ring buffer with file data read asynchronously and hands it out as blocks cut by a parse
 * function. Queue records a read, ScheduleLocked picks the oldest one and sends a single fill job
 * to the worker, Fill reads into the ring, and ParseLocked cuts the new bytes into blocks queued
 * on ports. A consumer takes a block with AcquireBlock and must give it back with ReleaseBlock,
 * which frees ring space and schedules the next fill. The ring state, read table and block lists
 * are shared under mLock, and methods ending in Locked expect it to be held.
 */
#include "files/Stream.h"

#include "core/Console.h"

#include <cstring>
#include <new>

namespace xj::core::filesys {

// One entry of a stream's read table.
struct StreamRead {
    Stream* stream;
    // Sequence number in the upper 24 bits, table index in the low 8; 0 while the entry is unused.
    uint32_t id;
    int state;
    uint32_t order; // queue order among the stream's reads
    File* file;
    // Set only for a file the fill job opened from a path; a file passed in by the caller is not
    // closed here.
    bool ownsFile;
    // False for a read queued by path until Fill has opened the file; until then end is 0 and must
    // not be compared with next.
    bool sizeKnown;
    bool atEnd;     // every byte of the region is in the ring
    bool abandoned; // out of the table while a fill still uses it
    char* path;     // own copy until the file is open
    uint32_t pathBytes;
    uint64_t start;
    uint64_t next; // the next device-file offset to read
    uint64_t end;  // the device file's size
    // Counts bytes that arrived in the ring, whether or not they were later cut into blocks.
    uint64_t bytesRead;
    ParseFunction parse;
    void* parseData;
};

// Binds a chunk test to the port that receives the matching blocks. The list is kept in the order
// handlers were added, and ParseLocked asks them in that order.
struct Stream::Handler {
    Handler* next;
    StreamPort* port;
    ChunkTest test;
    void* testData;
};

namespace {

// A block goes from free to queued in CutLocked, to in use in AcquireBlock, to released in
// ReleaseBlock, and back to free once AdvanceTailLocked reaches it. StreamDropPending moves queued
// blocks straight to released.
enum BlockState : uint32_t { kBlockFree = 0, kBlockQueued = 1, kBlockInUse = 2, kBlockReleased = 3 };

// More empty blocks than this in a row, with no byte consumed, is a parse
// function that never gets anywhere.
constexpr uint32_t kMaxEmptyBlocks = 256;
// A read id keeps its table index in 8 bits, so the table cannot have more than 256 entries.
constexpr uint32_t kMaxSlots = 256;

// With no parse function a refused test answers wait, so the bytes stay in the ring and the next
// handler can be asked about them.
int CallParse(ParseFunction parse, uint8_t* cursor, uint32_t available, StreamRead* read, void* parseData,
              ChunkTest test, void* testData, uint32_t* size) {
    if (parse != nullptr) return parse(cursor, available, read, parseData, test, testData, size);
    // No parse function: everything buffered is one block.
    if (test != nullptr && !test(cursor, testData)) return kParseWait;
    *size = available;
    return kParseBlock;
}

// Placement new with T{} gives the record its initial values; a failed allocation comes back as
// null and the caller has to handle it.
template <class T> T* AllocRecord(QZ::Allocator::ICoreAllocator* allocator, const char* name) {
    void* memory = allocator->Alloc(sizeof(T), name, 0, alignof(T), 0);
    return memory != nullptr ? new (memory) T{} : nullptr;
}

// The allocator is told the size again, so T must be the type the record was allocated as.
template <class T> void FreeRecord(QZ::Allocator::ICoreAllocator* allocator, T* record) {
    record->~T();
    allocator->Free(record, sizeof(T));
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and destruction

uint32_t Stream::DefaultReadSize(uint32_t bufferBytes) {
    // A sixth of the buffer, rounded up to a multiple of 2048: 65536 / 6 is 10922, plus 2047 is
    // 12969, which masks down to 12288.
    return (bufferBytes / 6 + 2047) & ~2047u;
}

// The buffer stays the caller's: it must outlive the stream, and Destroy does not free it. Each
// failure after the first allocation undoes what was built so far and returns null.
Stream* Stream::Create(int sourceSlots, void* buffer, uint32_t bufferBytes, uint32_t readSize,
                       ParseFunction defaultParse, void* defaultParseData) {
    if (buffer == nullptr || bufferBytes == 0) return nullptr;
    const uint32_t slots =
        sourceSlots < 1 ? 1 : (uint32_t(sourceSlots) > kMaxSlots ? kMaxSlots : sourceSlots);
    QZ::Allocator::ICoreAllocator* allocator = GetAllocator();
    void* memory = allocator->Alloc(sizeof(Stream), "filesys stream", 0, alignof(Stream), 0);
    if (memory == nullptr) return nullptr;
    Stream* s = new (memory) Stream;
    if (!s->mLock.IsValid()) {
        s->~Stream();
        allocator->Free(s, sizeof(Stream));
        return nullptr;
    }
    void* reads =
        allocator->Alloc(sizeof(StreamRead) * slots, "filesys stream reads", 0, alignof(StreamRead), 0);
    if (reads == nullptr) {
        s->~Stream();
        allocator->Free(s, sizeof(Stream));
        return nullptr;
    }
    s->mReads = static_cast<StreamRead*>(reads);
    for (uint32_t i = 0; i < slots; ++i)
        new (&s->mReads[i]) StreamRead{};
    s->mSlotCount = slots;
    s->mAllocator = allocator;
    // The stream is its own first port, number 1, so code that takes a port can be given the
    // stream and reach the shared state through mStream.
    s->mStream = s;
    s->mNumber = 1;
    s->mBuffer = static_cast<uint8_t*>(buffer);
    s->mBytes = bufferBytes;
    if (readSize == 0) readSize = DefaultReadSize(bufferBytes);
    s->mReadSize = readSize < bufferBytes ? readSize : bufferBytes;
    // With the threshold at the full ring size, a stalled stream may read again whenever less than
    // a ringful is waiting and there is room.
    s->mRefillThreshold = bufferBytes;
    s->mDefaultParse = defaultParse;
    s->mDefaultParseData = defaultParseData;
    s->mJob.run = &Stream::FillJob;
    s->mJob.owner = s;
    return s;
}

// Accepts any port of the stream and destroys the whole stream. Stop comes first because it waits
// for the fill job and moves all cut blocks, even those in use, to the free list, where the loop
// below frees them. Block and port pointers are dead afterwards.
void Stream::Destroy(StreamPort* portOrStream) {
    if (portOrStream == nullptr) return;
    Stream* s = portOrStream->mStream;
    Stop(s);
    QZ::Allocator::ICoreAllocator* allocator = s->mAllocator;
    while (s->mFreeBlocks != nullptr) {
        StreamBlock* b = s->mFreeBlocks;
        s->mFreeBlocks = b->link;
        FreeRecord(allocator, b);
    }
    while (s->mHandlers != nullptr) {
        Handler* h = s->mHandlers;
        s->mHandlers = h->next;
        FreeRecord(allocator, h);
    }
    while (s->mPorts != nullptr) {
        StreamPort* p = s->mPorts;
        s->mPorts = p->mNextPort;
        FreeRecord(allocator, p);
    }
    for (uint32_t i = 0; i < s->mSlotCount; ++i)
        s->mReads[i].~StreamRead();
    allocator->Free(s->mReads, sizeof(StreamRead) * s->mSlotCount);
    s->~Stream();
    allocator->Free(s, sizeof(Stream));
}

// Drops all reads and blocks and empties the ring, but keeps ports, handlers and thresholds, so
// the stream can be queued to again. Blocks a consumer still holds are taken back too, and their
// data may be overwritten by later reads.
void Stream::Stop(Stream* s) {
    if (s == nullptr) return;
    s->mLock.Lock();
    // Keeps ScheduleLocked from queueing another fill while the lock is released below.
    s->mStopping = true;
    if (s->mFillQueued) s->mFillCancelled = true;
    s->mLock.Unlock();

    // The fill job either never runs or finishes seeing the cancellation.
    detail::Cancel(&s->mJob);
    // Waiting has to happen without the lock, since Fill needs it to notice the cancellation and
    // finish.
    detail::WaitIdle(&s->mJob);

    s->mLock.Lock();
    s->mFillQueued = false;
    s->mFillCancelled = false;
    s->mFillRead = nullptr;
    for (uint32_t i = 0; i < s->mSlotCount; ++i)
        s->ReleaseReadLocked(&s->mReads[i]);
    s->mActive = nullptr;
    s->DropAllBlocksLocked();
    s->mAStart = s->mAEnd = s->mBEnd = s->mParse = 0;
    s->mHasB = false;
    s->mFilled.store(0);
    s->mParsedBytes = 0;
    s->mSize = 0;
    s->mState.store(kStreamIdle);
    s->mStopping = false;
    s->mLock.Unlock();
}

// ---------------------------------------------------------------------------
// Reads

uint32_t Stream::Queue(const char* path, File* file, uint64_t offset, ParseFunction parse, void* parseData) {
    // A given file takes precedence over the path. Returns the read's id, or 0 for a missing or
    // overlong path, a full table or no memory.
    uint32_t pathBytes = 0;
    if (file == nullptr) {
        if (path == nullptr || path[0] == '\0') return 0;
        const size_t n = strnlen(path, kMaxPath + 1);
        if (n > kMaxPath) return 0;
        pathBytes = uint32_t(n + 1);
    }
    mLock.Lock();
    // A free entry first, else the oldest completed one.
    StreamRead* slot = nullptr;
    for (uint32_t i = 0; i < mSlotCount && slot == nullptr; ++i) {
        // An abandoned entry has state none but is still used by the fill job, so it must not be
        // handed out yet.
        if (mReads[i].state == kReadNone && !mReads[i].abandoned) slot = &mReads[i];
    }
    if (slot == nullptr) {
        for (uint32_t i = 0; i < mSlotCount; ++i) {
            StreamRead* r = &mReads[i];
            if (r->state == kReadCompleted && (slot == nullptr || r->order < slot->order)) slot = r;
        }
    }
    if (slot == nullptr) {
        mLock.Unlock();
        ConsolePrintf("filesys: stream read table full\n");
        return 0;
    }
    // Reusing a completed entry wipes its id, so queries about that older read answer none from
    // here on.
    ReleaseReadLocked(slot);
    char* copy = nullptr;
    if (file == nullptr) {
        copy = static_cast<char*>(mAllocator->Alloc(pathBytes, "filesys stream path", 0));
        if (copy == nullptr) {
            mLock.Unlock();
            return 0;
        }
        std::memcpy(copy, path, pathBytes);
    }
    const uint32_t index = uint32_t(slot - mReads);
    mSequence = (mSequence + 1) & 0xFFFFFFu;
    // Skipping sequence 0 keeps an id from being 0, which means failure. Sequence 5 in entry 2
    // gives 0x502.
    if (mSequence == 0) mSequence = 1;
    slot->stream = this;
    slot->id = mSequence << 8 | index;
    slot->state = kReadQueued;
    slot->order = ++mQueueOrder;
    slot->file = file;
    slot->ownsFile = false;
    slot->sizeKnown = file != nullptr;
    slot->end = file != nullptr ? file->GetSize() : 0;
    slot->atEnd = false;
    slot->path = copy;
    slot->pathBytes = pathBytes;
    slot->start = offset;
    slot->next = offset;
    slot->bytesRead = 0;
    slot->parse = parse;
    slot->parseData = parseData;
    // Copied because scheduling can end the read at once, for example when the offset is at or
    // past the end of a known file, and a failed read clears its entry.
    const uint32_t id = slot->id;
    ScheduleLocked();
    // A fill abandoned by StreamDropPending may still be finishing; the read
    // starts after it, and the stream counts as reading meanwhile.
    if (mState.load() == kStreamIdle && slot->id == id &&
        (slot->state == kReadQueued || slot->state == kReadActive))
        mState.store(kStreamReading);
    mLock.Unlock();
    return id;
}

// Takes the queued read with the lowest order, so reads run one at a time in the order they were
// queued. The size stays 0 for a path that has not been opened yet; Fill sets it then.
bool Stream::ActivateNextLocked() {
    StreamRead* next = nullptr;
    for (uint32_t i = 0; i < mSlotCount; ++i) {
        StreamRead* r = &mReads[i];
        if (r->state == kReadQueued && (next == nullptr || r->order < next->order)) next = r;
    }
    if (next == nullptr) return false;
    next->state = kReadActive;
    mActive = next;
    mSize = next->sizeKnown && next->end > next->start ? next->end - next->start : 0;
    return true;
}

// Resets the entry completely, id and abandoned mark included, so it is free for Queue and its old
// id no longer matches.
void Stream::ReleaseReadLocked(StreamRead* r) {
    if (r->ownsFile && r->file != nullptr) detail::CloseDeviceFile(r->file);
    if (r->path != nullptr) mAllocator->Free(r->path, r->pathBytes);
    *r = StreamRead{};
}

// A read that did not complete is wiped, so its id then answers kReadNone and 0 bytes; only a
// completed one can still be queried.
void Stream::EndReadLocked(StreamRead* r, bool completed) {
    if (r == mActive) mActive = nullptr;
    if (!completed) {
        ReleaseReadLocked(r);
        return;
    }
    // A completed read keeps its id, state and count; its file is done with.
    if (r->ownsFile && r->file != nullptr) detail::CloseDeviceFile(r->file);
    if (r->path != nullptr) mAllocator->Free(r->path, r->pathBytes);
    r->file = nullptr;
    r->ownsFile = false;
    r->path = nullptr;
    r->pathBytes = 0;
    r->state = kReadCompleted;
}

// ---------------------------------------------------------------------------
// Filling

void Stream::ScheduleLocked() {
    // Loops because a read with nothing left to fetch ends inside ParseLocked, after which the
    // next queued one gets its turn. It leaves with a fill queued, the stream idle or stalled, or
    // because a fill is already pending or the stream is stopping.
    for (;;) {
        if (mStopping || mFillQueued) return;
        if (mActive == nullptr && !ActivateNextLocked()) {
            mState.store(kStreamIdle);
            return;
        }
        StreamRead* r = mActive;
        if (r->sizeKnown && r->next >= r->end) r->atEnd = true;
        if (r->atEnd) {
            ParseLocked(); // ends the read
            continue;
        }
        // Once stalled, reading resumes only when the bytes not yet acquired fall below the
        // threshold. With a threshold of 400, a stalled stream holding 900 waits until fewer than
        // 400 are left, which avoids many tiny reads.
        if (mState.load() == kStreamStalled && mFilled.load() >= mRefillThreshold) return;
        uint32_t dest = 0;
        uint32_t room = 0;
        if (!FindRoomLocked(&dest, &room)) {
            mState.store(kStreamStalled);
            return;
        }
        // The request is the smallest of the read size, what is left of a file of known size, and
        // the contiguous room.
        uint64_t want = mReadSize;
        if (r->sizeKnown && r->end - r->next < want) want = r->end - r->next;
        mFillDest = dest;
        mFillCount = want < room ? uint32_t(want) : room;
        mFillRead = r;
        mFillQueued = true;
        mFillCancelled = false;
        mState.store(kStreamReading);
        mJob.priority = kPriorityNormal;
        detail::Enqueue(&mJob);
        return;
    }
}

// Finds contiguous room for the next fill. Region A is [mAStart, mAEnd); once it reaches the
// buffer's end, region B grows from 0 towards mAStart. This may move the unparsed bytes, so it
// must not run while a fill is writing behind them; ScheduleLocked checks that first.
bool Stream::FindRoomLocked(uint32_t* dest, uint32_t* room) {
    if (mHasB) {
        // B has caught up with the oldest live byte of A: the ring is full until blocks are
        // released.
        if (mAStart == mBEnd) return false;
        *dest = mBEnd;
        *room = mAStart - mBEnd;
        return true;
    }
    if (mAEnd < mBytes) {
        *dest = mAEnd;
        *room = mBytes - mAEnd;
        return true;
    }
    // The reads have reached the end: move the unparsed bytes to the start.
    const uint32_t unparsed = mAEnd - mParse;
    if (mOldest == nullptr) {
        // No live block points into the ring, so the bytes can slide down; source and target may
        // overlap, hence memmove.
        std::memmove(mBuffer, mBuffer + mParse, unparsed);
        mAStart = 0;
        mAEnd = unparsed;
        mParse = 0;
        if (unparsed == mBytes) return false;
        *dest = unparsed;
        *room = mBytes - unparsed;
        return true;
    }
    // Blocks still live at [mAStart, mParse): the start must have room for
    // the unparsed bytes and at least one more.
    if (mAStart <= unparsed) return false;
    // For a ring of 1000 with live blocks at 400 to 900 and 100 unparsed bytes at 900 to 1000, the
    // bytes move to 0 to 100, A ends at 900, and 300 bytes at 100 to 400 can be filled. The ranges
    // cannot overlap because unparsed is below mAStart.
    std::memcpy(mBuffer, mBuffer + mParse, unparsed);
    mAEnd = mParse;
    mHasB = true;
    mBEnd = unparsed;
    mParse = 0;
    *dest = unparsed;
    *room = mAStart - unparsed;
    return true;
}

void Stream::FillJob(detail::WorkerJob* job) {
    static_cast<Stream*>(job->owner)->Fill();
}

// Opening and reading happen without the lock, so other threads can use the stream meanwhile. The
// target range stays reserved because no other fill starts while mFillQueued is set, and the
// cancel flag is checked again each time the lock is retaken.
void Stream::Fill() {
    mLock.Lock();
    if (!mFillQueued || mFillCancelled) {
        FinishCancelledFillLocked();
        mLock.Unlock();
        return;
    }
    StreamRead* r = mFillRead;
    const bool needOpen = r->file == nullptr;
    char path[kMaxPath + 1] = {};
    if (needOpen) std::memcpy(path, r->path, r->pathBytes);
    uint8_t* dest = mBuffer + mFillDest;
    uint32_t count = mFillCount;
    mLock.Unlock();

    File* opened = needOpen ? detail::OpenDeviceFile(path) : nullptr;

    mLock.Lock();
    if (mFillCancelled) {
        // The file has not been stored in the read yet, so nothing else would close it.
        detail::CloseDeviceFile(opened);
        FinishCancelledFillLocked();
        mLock.Unlock();
        return;
    }
    if (needOpen) {
        if (opened == nullptr) {
            ConsolePrintf("filesys: stream cannot open %s\n", path);
            mFillQueued = false;
            mFillRead = nullptr;
            EndReadLocked(r, false);
            ScheduleLocked();
            mLock.Unlock();
            return;
        }
        r->file = opened;
        r->ownsFile = true;
        r->sizeKnown = true;
        r->end = opened->GetSize();
        mAllocator->Free(r->path, r->pathBytes);
        r->path = nullptr;
        r->pathBytes = 0;
        mSize = r->end > r->start ? r->end - r->start : 0;
    }
    File* file = r->file;
    const uint64_t offset = r->next;
    const uint64_t left = r->end > offset ? r->end - offset : 0;
    // The count was chosen before the size was known for a path, so it is cut to what the file
    // holds. An offset at or past the end leaves 0, and the read then ends normally.
    if (count > left) count = uint32_t(left);
    mLock.Unlock();

    const int64_t got = count != 0 ? detail::ReadDeviceFile(file, offset, dest, count) : 0;

    mLock.Lock();
    if (mFillCancelled) {
        FinishCancelledFillLocked();
        mLock.Unlock();
        return;
    }
    mFillQueued = false;
    mFillRead = nullptr;
    if (got < 0) {
        ConsolePrintf("filesys: stream read failed at %llu\n", (unsigned long long)offset);
        // Only bytes not yet cut are lost; blocks already queued on the ports can still be
        // acquired.
        DropUnparsedLocked();
        EndReadLocked(r, false);
    } else {
        const uint32_t n = uint32_t(got);
        if (mHasB)
            mBEnd += n;
        else
            mAEnd += n;
        r->next += n;
        r->bytesRead += n;
        mFilled.fetch_add(n);
        // A short read also counts as the end, even if the file's size promised more.
        if (n < count || r->next >= r->end) r->atEnd = true;
        ParseLocked();
    }
    ScheduleLocked();
    mLock.Unlock();
}

// Clears the pending fill and frees a read that StreamDropPending had to leave behind. Reads
// queued in the meantime could not start while the fill was pending, so they are scheduled here.
void Stream::FinishCancelledFillLocked() {
    mFillQueued = false;
    mFillCancelled = false;
    StreamRead* r = mFillRead;
    mFillRead = nullptr;
    if (r != nullptr && r->abandoned) ReleaseReadLocked(r);
    if (!mStopping) ScheduleLocked();
}

// ---------------------------------------------------------------------------
// Parsing

void Stream::ParseLocked() {
    StreamRead* r = mActive;
    if (r == nullptr) return;
    const ParseFunction parse = r->parse != nullptr ? r->parse : mDefaultParse;
    // Function and data fall back separately: a read with its own parse function but null data is
    // given the stream's default data.
    void* const parseData = r->parseData != nullptr ? r->parseData : mDefaultParseData;
    uint32_t emptyRun = 0;
    for (;;) {
        const uint32_t available = WriteEnd() - mParse;
        if (available == 0) break;
        uint8_t* cursor = mBuffer + mParse;
        int result = kParseWait;
        uint32_t size = 0;
        StreamPort* port = this;
        if (mHandlers == nullptr) {
            result = CallParse(parse, cursor, available, r, parseData, nullptr, nullptr, &size);
        } else {
            // The first handler that does not answer wait gets the block. With handlers present,
            // data none of them accepts stays unparsed and is not sent to the stream's own port.
            for (Handler* h = mHandlers; h != nullptr; h = h->next) {
                size = 0;
                result = CallParse(parse, cursor, available, r, parseData, h->test, h->testData, &size);
                if (result != kParseWait) {
                    port = h->port;
                    break;
                }
            }
        }
        if (result == kParseWait) break;
        // A size beyond the available bytes would push the cursor past the data written, so the
        // read is ended instead.
        if ((result != kParseBlock && result != kParseLast) || size > available) {
            ConsolePrintf("filesys: stream parse answered %d with %u of %u bytes\n", result, size, available);
            DropUnparsedLocked();
            EndReadLocked(r, false);
            return;
        }
        emptyRun = size == 0 ? emptyRun + 1 : 0;
        if (emptyRun > kMaxEmptyBlocks) {
            ConsolePrintf("filesys: stream parse cuts nothing but empty blocks\n");
            DropUnparsedLocked();
            EndReadLocked(r, false);
            return;
        }
        if (!CutLocked(port, size)) {
            DropUnparsedLocked();
            EndReadLocked(r, false);
            return;
        }
        if (result == kParseLast) {
            // The last block ends the read even if the file goes on; whatever was buffered behind
            // it is discarded.
            DropUnparsedLocked();
            EndReadLocked(r, true);
            return;
        }
    }
    const uint32_t left = WriteEnd() - mParse;
    if (r->atEnd) {
        if (left != 0) {
            ConsolePrintf("filesys: stream dropped %u bytes at the end of a read\n", left);
            DropUnparsedLocked();
        }
        // Waiting at the end cannot bring more data, so leftover bytes are dropped and the read
        // still counts as completed.
        EndReadLocked(r, true);
    } else if (left >= mBytes) {
        ConsolePrintf("filesys: stream chunk does not fit a ring of %u bytes\n", mBytes);
        DropUnparsedLocked();
        EndReadLocked(r, false);
    }
}

// Links the block into two lists: cutOrder follows ring order and frees space, link follows the
// port's queue. The bytes stay counted in mFilled, since they are still waiting for a consumer.
bool Stream::CutLocked(StreamPort* port, uint32_t size) {
    StreamBlock* b = mFreeBlocks;
    if (b != nullptr) {
        mFreeBlocks = b->link;
    } else {
        b = AllocRecord<StreamBlock>(mAllocator, "filesys stream block");
        if (b == nullptr) {
            ConsolePrintf("filesys: no memory for a stream block\n");
            return false;
        }
    }
    b->link = nullptr;
    b->size = size;
    b->data = mBuffer + mParse;
    b->cutOrder = nullptr;
    b->owner = this;
    b->port = port;
    b->offset = mParse;
    // Blocks in B carry the next region number, so they match mRegion once AdvanceTailLocked turns
    // B into A and raises it.
    b->region = mHasB ? mRegion + 1 : mRegion;
    b->state = kBlockQueued;
    if (mNewest != nullptr)
        mNewest->cutOrder = b;
    else
        mOldest = b;
    mNewest = b;
    if (port->mTail != nullptr)
        port->mTail->link = b;
    else
        port->mHead = b;
    port->mTail = b;
    port->mQueuedBytes += size;
    mParse += size;
    mParsedBytes += size;
    return true;
}

// Skips the cursor to the end of the written data. The tail is then updated, because with no live
// blocks it follows the cursor.
void Stream::DropUnparsedLocked() {
    const uint32_t n = WriteEnd() - mParse;
    mFilled.fetch_sub(n);
    mParse = WriteEnd();
    AdvanceTailLocked();
}

// ---------------------------------------------------------------------------
// Blocks

void Stream::AdvanceTailLocked() {
    while (mOldest != nullptr && mOldest->state == kBlockReleased) {
        StreamBlock* b = mOldest;
        mOldest = b->cutOrder;
        if (mOldest == nullptr) mNewest = nullptr;
        b->state = kBlockFree;
        b->owner = nullptr;
        b->link = mFreeBlocks;
        mFreeBlocks = b;
    }
    uint32_t tail = mParse;
    bool inB = mHasB; // the cursor lives where reads write
    if (mOldest != nullptr) {
        tail = mOldest->offset;
        inB = mHasB && mOldest->region != mRegion;
    }
    if (inB) {
        // Region A is empty: B becomes A.
        mAStart = tail;
        mAEnd = mBEnd;
        mHasB = false;
        mBEnd = 0;
        ++mRegion;
    } else {
        mAStart = tail;
    }
    // An empty ring restarts at 0 so the next fill gets the whole buffer in one piece. Not while a
    // fill is pending, whose target was chosen from the old positions.
    if (!mHasB && mOldest == nullptr && mParse == mAEnd && !mFillQueued) mAStart = mAEnd = mParse = 0;
}

void Stream::DropAllBlocksLocked() {
    for (StreamBlock* b = mOldest; b != nullptr;) {
        StreamBlock* next = b->cutOrder;
        b->state = kBlockFree;
        b->owner = nullptr;
        b->link = mFreeBlocks;
        mFreeBlocks = b;
        b = next;
    }
    mOldest = mNewest = nullptr;
    // Visits the stream itself as the first port, then the added ones.
    for (StreamPort* p = this; p != nullptr; p = p == this ? mPorts : p->mNextPort) {
        p->mHead = p->mTail = nullptr;
        p->mQueuedBytes = 0;
    }
}

bool Stream::PrimedLocked() const {
    // The threshold is compared with all bytes cut since the last Stop, not with those waiting, so
    // taking blocks does not undo it. An idle stream counts as primed, or a file shorter than the
    // threshold would stay undelivered.
    return mPrimeThreshold == 0 || mParsedBytes >= mPrimeThreshold || mState.load() == kStreamIdle;
}

// Returns the port's oldest block, or null when none is queued or the stream is not primed. The
// block's bytes leave mFilled now but keep their ring space until ReleaseBlock, so a stalled
// stream does not resume from this call alone.
StreamBlock* Stream::AcquireBlock(StreamPort* port) {
    if (port == nullptr) return nullptr;
    Stream* s = port->mStream;
    s->mLock.Lock();
    StreamBlock* b = s->PrimedLocked() ? port->mHead : nullptr;
    if (b != nullptr) {
        port->mHead = b->link;
        if (port->mHead == nullptr) port->mTail = nullptr;
        b->link = nullptr;
        b->state = kBlockInUse;
        port->mQueuedBytes -= b->size;
        s->mFilled.fetch_sub(b->size);
    }
    s->mLock.Unlock();
    return b;
}

bool Stream::ReleaseBlock(StreamPort* port, StreamBlock* block) {
    if (port == nullptr || block == nullptr) return false;
    Stream* s = port->mStream;
    s->mLock.Lock();
    // Catches a block of another stream, one not acquired, and one whose record has already gone
    // back to the free list, where owner is null.
    if (block->owner != s || block->state != kBlockInUse) {
        s->mLock.Unlock();
        ConsolePrintf("filesys: a block not taken from this stream was given back\n");
        return false;
    }
    block->state = kBlockReleased;
    s->AdvanceTailLocked();
    // The freed space or lower fill level may let a stalled stream read again.
    s->ScheduleLocked();
    s->mLock.Unlock();
    return true;
}

// ---------------------------------------------------------------------------
// Queries

int Stream::GetState(StreamPort* port) {
    return port != nullptr ? port->mStream->mState.load() : kStreamIdle;
}

uint64_t Stream::GetReadBytes(Stream* s, uint32_t readId) {
    if (s == nullptr || readId == 0) return 0;
    uint64_t bytes = 0;
    s->mLock.Lock();
    const uint32_t index = readId & 0xFF;
    // The index finds the entry, but the whole id must match, since the entry may have been reused
    // for a later read.
    if (index < s->mSlotCount && s->mReads[index].id == readId) bytes = s->mReads[index].bytesRead;
    s->mLock.Unlock();
    return bytes;
}

// Answers kReadNone for a read that failed, was dropped, or whose entry has been reused, as well
// as for an unknown id.
int Stream::GetReadState(Stream* s, uint32_t readId) {
    if (s == nullptr || readId == 0) return kReadNone;
    int state = kReadNone;
    s->mLock.Lock();
    const uint32_t index = readId & 0xFF;
    if (index < s->mSlotCount && s->mReads[index].id == readId) state = s->mReads[index].state;
    s->mLock.Unlock();
    return state;
}

uint32_t OpenStream(Stream* stream, const char* path, File* file, uint64_t offset, ParseFunction parse,
                    void* parseData) {
    return stream != nullptr ? stream->Queue(path, file, offset, parse, parseData) : 0;
}

uint32_t StreamQueueFile(Stream* stream, File* file, uint64_t offset, ParseFunction parse, void* parseData) {
    // Queue would treat a null file as a request by path, so null is turned away here.
    return stream != nullptr && file != nullptr ? stream->Queue(nullptr, file, offset, parse, parseData) : 0;
}

// The port is appended to the stream's list and lives until Destroy. It receives no blocks until a
// handler names its number.
StreamPort* StreamAddPort(Stream* s) {
    if (s == nullptr) return nullptr;
    StreamPort* port = AllocRecord<StreamPort>(s->mAllocator, "filesys stream port");
    if (port == nullptr) return nullptr;
    s->mLock.Lock();
    port->mStream = s;
    port->mNumber = s->mNextPortNumber++;
    StreamPort** at = &s->mPorts;
    while (*at != nullptr)
        at = &(*at)->mNextPort;
    *at = port;
    s->mLock.Unlock();
    return port;
}

// Tests run in the order added, so a broad test should come after narrower ones. Blocks cut
// earlier stay on the port they were given to. False for an unknown port number or no memory.
bool StreamAddHandler(Stream* s, int portNumber, ChunkTest test, void* testData) {
    if (s == nullptr) return false;
    s->mLock.Lock();
    StreamPort* port = portNumber == 1 ? s : nullptr;
    for (StreamPort* p = s->mPorts; p != nullptr && port == nullptr; p = p->mNextPort) {
        if (p->mNumber == portNumber) port = p;
    }
    Stream::Handler* h =
        port != nullptr ? AllocRecord<Stream::Handler>(s->mAllocator, "filesys stream handler") : nullptr;
    if (h != nullptr) {
        h->port = port;
        h->test = test;
        h->testData = testData;
        Stream::Handler** at = &s->mHandlers;
        while (*at != nullptr)
            at = &(*at)->next;
        *at = h;
    }
    s->mLock.Unlock();
    return h != nullptr;
}

// Bytes cut for this port and not yet acquired; unparsed bytes are not included.
uint32_t ReturnField12(StreamPort* port) {
    if (port == nullptr) return 0;
    Stream* s = port->mStream;
    s->mLock.Lock();
    const uint32_t bytes = port->mQueuedBytes;
    s->mLock.Unlock();
    return bytes;
}

void StreamSetPrimeThreshold(Stream* s, uint32_t bytes) {
    if (s == nullptr) return;
    s->mLock.Lock();
    s->mPrimeThreshold = bytes;
    s->mLock.Unlock();
}

void StreamSetRefillThreshold(Stream* s, uint32_t bytes) {
    if (s == nullptr) return;
    s->mLock.Lock();
    s->mRefillThreshold = bytes;
    // A higher threshold can let a stalled stream resume at once.
    s->ScheduleLocked();
    s->mLock.Unlock();
}

// Drops queued and active reads and all blocks not yet acquired. Completed reads can still be
// queried, and blocks in use stay valid and must still be released.
void StreamDropPending(Stream* s) {
    if (s == nullptr) return;
    s->mLock.Lock();
    if (s->mFillQueued) s->mFillCancelled = true;
    for (uint32_t i = 0; i < s->mSlotCount; ++i) {
        StreamRead* r = &s->mReads[i];
        if (r->state != kReadQueued && r->state != kReadActive) continue;
        if (s->mFillQueued && r == s->mFillRead) {
            // The fill job still uses its file: it closes it when it sees the
            // cancellation.
            r->state = kReadNone;
            r->id = 0;
            r->abandoned = true;
        } else {
            s->ReleaseReadLocked(r);
        }
    }
    s->mActive = nullptr;
    for (StreamPort* p = s; p != nullptr; p = p == s ? s->mPorts : p->mNextPort) {
        for (StreamBlock* b = p->mHead; b != nullptr; b = b->link) {
            // Only marked here; the tail update in DropUnparsedLocked returns them to the free
            // list, up to the first block still in use.
            b->state = kBlockReleased;
            s->mFilled.fetch_sub(b->size);
        }
        p->mHead = p->mTail = nullptr;
        p->mQueuedBytes = 0;
    }
    s->DropUnparsedLocked();
    s->mState.store(kStreamIdle);
    // If the job was taken back before it ran, Fill will not do the cleanup, so it is done here.
    if (s->mFillQueued && detail::Cancel(&s->mJob)) s->FinishCancelledFillLocked();
    s->mLock.Unlock();
}

// Counts blocks in use as occupied. The result can exceed what the next fill can get: with A at
// 400 to 900 and B at 0 to 100 in a ring of 1000 it is 400, though only 300 can be written before
// A empties.
uint32_t StreamGetFreeSpace(Stream* s) {
    if (s == nullptr) return 0;
    s->mLock.Lock();
    const uint32_t used = s->mHasB ? (s->mAEnd - s->mAStart) + s->mBEnd : s->mAEnd - s->mAStart;
    const uint32_t free = s->mBytes - used;
    s->mLock.Unlock();
    return free;
}

// Bytes from the read's offset to the end of its file; 0 while a path is still unopened. The value
// outlasts the read until the next one starts or Stop clears it.
uint64_t StreamGetSize(Stream* s) {
    if (s == nullptr) return 0;
    s->mLock.Lock();
    const uint64_t size = s->mSize;
    s->mLock.Unlock();
    return size;
}

// Says that no reading is left to do; blocks may still be queued on the ports.
int StreamIsAtEnd(Stream* s) {
    return s == nullptr || s->mState.load() == kStreamIdle ? 1 : 0;
}

// Lets a parse function see that no more bytes will come, so it can cut a final piece instead of
// waiting and having it dropped. It takes no lock, as parse functions already run under it.
bool StreamReadAtEnd(const StreamRead* read) {
    return read != nullptr && read->atEnd;
}

} // namespace xj::core::filesys
