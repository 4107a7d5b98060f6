#pragma once
// File-system streams: a reader that fills a caller's ring buffer from queued
// file regions on the file system's worker thread (files/FileSys.h) and cuts
// the buffered bytes into blocks with a parse function. Blocks are views into
// the ring (nothing is copied) and are queued on ports; consumers on other
// threads take them with AcquireBlock and give them back with ReleaseBlock,
// which frees their ring space for further reads.
//
// Reads. Several reads (file regions) may be queued; they are served one
// after another. A read lives in a small table, one entry per source slot
// (the first argument of Create); its id holds the entry's index in its low
// byte and a sequence number above it, and the whole id must match. A read
// is queued (1), active (2) or completed (3); a read that failed (its file
// cannot be opened or read, or its data break the parse contract) or that
// was abandoned leaves the table, and its id then answers 0.
//
// Parsing. The parse function is called with (the bytes at the cursor, the
// number of contiguous bytes there, the read, the read's parse data, one
// handler's chunk test and test data, out block size) and answers 0 (nothing
// for this handler now), 1 (one block of the written size) or 2 (the read's
// last block: the read ends after it and the bytes after it are dropped).
// The stream offers the bytes to the handlers in the order they were added,
// once each, until one cuts a block, which is queued on that handler's port;
// then it starts again with the first handler. When no handler takes
// anything it waits for more data. Without handlers the parse function is
// called once with no test and its blocks go to port 1, the stream's own.
// Without a parse function all the contiguous bytes form one block.
//
// Refused with an error (the read fails, its unparsed bytes are dropped and
// the next read goes on): a block larger than the bytes offered or a result
// other than 0, 1 or 2; a run of empty blocks that never ends; and a chunk
// that cannot fit in the ring (the unparsed bytes fill the whole buffer and
// no handler takes them). When a read's file ends with bytes that no handler
// takes (a chunk cut short), those bytes are dropped and the read completes.
// StreamReadAtEnd tells a parse function that no more bytes will follow.
//
// The ring. Reads write after the newest buffered byte; when they reach the
// buffer's end, the unparsed bytes (a chunk not yet complete, never a cut
// block) are moved to the buffer's start and reading continues behind them,
// as soon as the blocks at the start have been released far enough. So a
// block is always contiguous, and a chunk as large as the buffer fits once
// all blocks are released. Space is freed in the order blocks were cut: a
// block released early frees its space when the blocks before it are
// released too.
//
// States: 0 nothing left to read (no active or queued read), 1 reading, 2
// stalled because the ring has no room for the next read. A stalled stream
// resumes when a block is released and its filled bytes are below the
// refill threshold (the buffer size unless set).
//
// Threads. Parse functions and chunk tests run on the worker thread under
// the stream's lock; they must not stop or destroy their stream. Every other
// call may come from any thread.
#include "files/FileSys.h"
#include "platform/sys/Mutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace xj::core::filesys {

class Stream;
class StreamPort;
struct StreamRead;

// A cut block: {link, size in bytes, data}, followed by the stream's own
// bookkeeping. The link chains blocks on a port; consumers read size and data.
struct StreamBlock {
    StreamBlock* link;
    uint32_t size;
    uint8_t* data;

    // Stream-private.
    StreamBlock* cutOrder; // the next block cut after this one
    Stream* owner;
    StreamPort* port;
    uint32_t offset;
    uint32_t region;
    uint32_t state;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(offsetof(StreamBlock, size) == 4 && offsetof(StreamBlock, data) == 8);
#endif

using ChunkTest = bool (*)(const uint8_t* data, void* testData);
using ParseFunction = int (*)(uint8_t* data, uint32_t available, StreamRead* read, void* parseData,
                              ChunkTest test, void* testData, uint32_t* blockSize);

enum ParseResult { kParseWait = 0, kParseBlock = 1, kParseLast = 2 };
enum StreamState { kStreamIdle = 0, kStreamReading = 1, kStreamStalled = 2 };
enum ReadState { kReadNone = 0, kReadQueued = 1, kReadActive = 2, kReadCompleted = 3 };

// An output port. The stream itself is port 1; added ports are 2, 3, …
class StreamPort {
public:
    int GetNumber() const { return mNumber; }
    Stream* GetStream() const { return mStream; }

private:
    friend class Stream;
    friend StreamPort* StreamAddPort(Stream* stream);
    friend uint32_t ReturnField12(StreamPort* port);
    friend bool StreamAddHandler(Stream* stream, int portNumber, ChunkTest test, void* testData);
    friend void StreamDropPending(Stream* stream);

    Stream* mStream = nullptr;
    StreamPort* mNextPort = nullptr;
    int mNumber = 0;
    StreamBlock* mHead = nullptr;
    StreamBlock* mTail = nullptr;
    uint32_t mQueuedBytes = 0;
};

class Stream : public StreamPort {
public:
    // The stream record comes from the file-system manager's allocator.
    //  sourceSlots: the reads that can be in the table at once (1 to 256;
    //    other values are clamped).
    //  buffer, bufferBytes: the caller's ring memory, used until Destroy.
    //  readSize: bytes per file read; 0 takes DefaultReadSize(bufferBytes).
    //  defaultParse, defaultParseData: used for reads queued without their
    //    own (either may be null).
    // Null when the buffer is missing or memory runs out.
    static Stream* Create(int sourceSlots, void* buffer, uint32_t bufferBytes, uint32_t readSize,
                          ParseFunction defaultParse, void* defaultParseData);
    // (buffer bytes / 6 + 2047) rounded down to a multiple of 2048.
    static uint32_t DefaultReadSize(uint32_t bufferBytes);

    // Stops the stream (waiting for a read in progress), closes the files it
    // opened itself and frees it with all its ports. Files queued by the
    // caller stay open.
    static void Destroy(StreamPort* portOrStream);
    // Cancels the queued reads, waits for the read in progress, takes back
    // every block (blocks held by consumers become invalid) and leaves the
    // stream idle and empty; ports and handlers stay.
    static void Stop(Stream* stream);

    // The port's next block, marked in use, or null (none ready, or the
    // stream is not primed yet).
    static StreamBlock* AcquireBlock(StreamPort* port);
    // Gives a block taken from this stream back; false for anything else.
    static bool ReleaseBlock(StreamPort* port, StreamBlock* block);

    static int GetState(StreamPort* port);
    // Bytes read so far into the ring for the read; 0 for an id not in the
    // table.
    static uint64_t GetReadBytes(Stream* stream, uint32_t readId);
    // ReadState of the read; 0 for an id not in the table.
    static int GetReadState(Stream* stream, uint32_t readId);

    // Bytes read and not yet taken by AcquireBlock.
    uint32_t GetFilledBytes() const { return mFilled.load(std::memory_order_relaxed); }

private:
    friend uint32_t OpenStream(Stream*, const char*, File*, uint64_t, ParseFunction, void*);
    friend uint32_t StreamQueueFile(Stream*, File*, uint64_t, ParseFunction, void*);
    friend StreamPort* StreamAddPort(Stream*);
    friend bool StreamAddHandler(Stream*, int, ChunkTest, void*);
    friend void StreamSetPrimeThreshold(Stream*, uint32_t);
    friend void StreamSetRefillThreshold(Stream*, uint32_t);
    friend void StreamDropPending(Stream*);
    friend uint32_t StreamGetFreeSpace(Stream*);
    friend uint64_t StreamGetSize(Stream*);
    friend int StreamIsAtEnd(Stream*);
    friend bool StreamReadAtEnd(const StreamRead*);
    friend uint32_t ReturnField12(StreamPort*);

    struct Handler;

    Stream() = default;
    ~Stream() = default;

    uint32_t Queue(const char* path, File* file, uint64_t offset, ParseFunction parse, void* parseData);
    static void FillJob(detail::WorkerJob* job);
    void Fill();
    void FinishCancelledFillLocked();
    void ScheduleLocked();
    bool ActivateNextLocked();
    bool FindRoomLocked(uint32_t* dest, uint32_t* room);
    void ParseLocked();
    bool CutLocked(StreamPort* port, uint32_t size);
    void EndReadLocked(StreamRead* read, bool completed);
    void ReleaseReadLocked(StreamRead* read);
    void DropUnparsedLocked();
    void AdvanceTailLocked();
    void DropAllBlocksLocked();
    uint32_t WriteEnd() const { return mHasB ? mBEnd : mAEnd; }
    bool PrimedLocked() const;

    QZ::Allocator::ICoreAllocator* mAllocator = nullptr;
    platform::sys::Mutex mLock;
    detail::WorkerJob mJob;

    uint8_t* mBuffer = nullptr;
    uint32_t mBytes = 0;
    uint32_t mReadSize = 0;
    uint32_t mRefillThreshold = 0;
    uint32_t mPrimeThreshold = 0;
    ParseFunction mDefaultParse = nullptr;
    void* mDefaultParseData = nullptr;

    // The ring: region A [mAStart, mAEnd) holds the oldest data; once reads
    // have wrapped, region B [0, mBEnd) holds the newer. Unparsed bytes are
    // [mParse, WriteEnd()).
    uint32_t mAStart = 0;
    uint32_t mAEnd = 0;
    uint32_t mBEnd = 0;
    uint32_t mParse = 0;
    bool mHasB = false;
    uint32_t mRegion = 0;           // blocks cut in A carry mRegion, in B mRegion + 1
    StreamBlock* mOldest = nullptr; // live blocks in cut order
    StreamBlock* mNewest = nullptr;
    StreamBlock* mFreeBlocks = nullptr;
    uint64_t mParsedBytes = 0; // since the last stop, for priming

    StreamRead* mReads = nullptr;
    uint32_t mSlotCount = 0;
    uint32_t mSequence = 0;
    uint32_t mQueueOrder = 0;
    StreamRead* mActive = nullptr;
    uint64_t mSize = 0; // of the active (or last) read's region

    StreamPort* mPorts = nullptr; // added ports
    int mNextPortNumber = 2;
    Handler* mHandlers = nullptr;

    bool mFillQueued = false; // a fill job owns [mFillDest, +mFillCount)
    bool mFillCancelled = false;
    bool mStopping = false;
    uint32_t mFillDest = 0;
    uint32_t mFillCount = 0;
    StreamRead* mFillRead = nullptr;

    std::atomic<int> mState{kStreamIdle};
    std::atomic<uint32_t> mFilled{0};
};

// Queues a read of the file at `path` (opened by the stream, on the worker,
// when the read starts; `file` null) or of the caller's open `file`, from
// `offset`, with a parse function and its data (null: the stream's
// defaults). Starts reading when the stream is idle. The read id, or 0 when
// the table is full or an argument is missing.
uint32_t OpenStream(Stream* stream, const char* path, File* file, uint64_t offset, ParseFunction parse,
                    void* parseData);
// The same for the caller's open device file.
uint32_t StreamQueueFile(Stream* stream, File* file, uint64_t offset, ParseFunction parse, void* parseData);

// A new port numbered 2, 3, … in the order added; null when memory runs out.
StreamPort* StreamAddPort(Stream* stream);
// Appends a handler that offers bytes to `test` (null accepts everything)
// and queues the blocks it cuts on port `portNumber`; false for an unknown
// port.
bool StreamAddHandler(Stream* stream, int portNumber, ChunkTest test, void* testData);
// Bytes queued on the port and not yet taken.
uint32_t ReturnField12(StreamPort* port);

// No block is handed out until this many bytes have been cut (or nothing is
// left to read); 0 (the default) hands blocks out at once.
void StreamSetPrimeThreshold(Stream* stream, uint32_t bytes);
// A stalled stream resumes reading once its filled bytes fall below this.
void StreamSetRefillThreshold(Stream* stream, uint32_t bytes);
// Abandons the queued and active reads and the blocks not yet taken; blocks
// already taken stay valid until released. Returns at once.
void StreamDropPending(Stream* stream);
// Ring bytes not holding data (unparsed bytes or blocks not yet freed).
uint32_t StreamGetFreeSpace(Stream* stream);
// Size of the active read's file region (or the last one's), 0 when unknown.
uint64_t StreamGetSize(Stream* stream);
// Non-zero when the stream has nothing more to read.
int StreamIsAtEnd(Stream* stream);
// For a parse function: true when every byte of the read is in the ring, so
// the bytes offered are all that will come.
bool StreamReadAtEnd(const StreamRead* read);

} // namespace xj::core::filesys
