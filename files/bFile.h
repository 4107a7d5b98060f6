#pragma once
// The game's file layer.
//
// Paths are game paths relative to the data folder ("GLOBAL\GAMEPLAY.BIN",
// "memcard/LOCALE_ENGLISH.loc"): "\" and "/" both separate components and each
// component is matched without regard to case. Opening by name consults the
// registered memory files first (files/MemoryFile.h).
//
// Blocking calls run on the calling thread. Asynchronous reads are queued and
// served by the queued-file thread, highest priority first (equal priorities
// in the order queued); their completions never run on that thread: they wait
// until the game thread services the file layer (bServiceReads,
// ServiceFileCompletions, WaitForFileSystemIdle, or ServiceResourceLoading in
// files/ResourceFile.h), and then run in the order the reads finished.
//
// Handles, completions and the servicing calls belong to the game thread.
#include <cstdint>
#include <memory>

namespace platform::fs {
class Root;
}

// The data folder every game path is resolved against. Set at start-up; a
// read queued before a change keeps the folder it was queued with.
void bSetDataFolder(const char* nativeFolder);
std::shared_ptr<platform::fs::Root> bGetDataRoot();

enum bFileMode {
    kFileModeRead = 1,
    kFileModeWrite = 2,  // created when missing, emptied
    kFileModeAppend = 6, // created when missing, every write goes to the end
};

enum bSeekMode {
    kSeekAbsolute = 0,
    kSeekFromEnd = 1,
    kSeekRelative = 2,
};

// Completion of an asynchronous read: result is the number of bytes placed in
// the destination (the unpacked size for a read that was decompressed), or -1
// when the read failed (missing file, short file, damaged compressed data).
using bFileReadCallback = void (*)(void* argument, int result);
using bFileReadAtCallback = void (*)(void* argument1, void* argument2, int result);

// The record that goes with a queued read: its priority and, for a read of
// packed data, the unpacking. {priority, 0x7FFFFFF, 1, unpacked size} reads
// the packed bytes into the start of the destination and unpacks them there
// (a chain of compressed blocks, each with its header) to the unpacked size;
// the destination must hold the unpacked size. {priority, limit, 0, 0} only
// sets the priority.
struct bFileReadParams {
    int32_t Priority;     // larger is served first
    int32_t Limit;        // the most bytes the read may place; larger reads are refused
    int32_t Decompress;   // 1: unpack in place after the read
    int32_t UnpackedSize; // bytes after unpacking
};
static_assert(sizeof(bFileReadParams) == 16, "the read record is four words");

constexpr int32_t kFileReadLimit = 0x7FFFFFF;

class bFile;

// Opens a file: mode 1 reads, 2 writes (creating or emptying it), 6 appends.
// Null when the file cannot be opened (a missing file for reading) or for any
// other mode. The flag is not used by this file layer.
bFile* bOpen(const char* name, int mode, int flag = 0);
// Reads length bytes at the handle's position and waits for them; returns the
// count read (short only at the end of the file), -1 on an error.
int bReadBlocking(bFile* file, void* buffer, int length);
// Writes at the position (at the end in append mode); the count written, -1
// on an error.
int bWrite(bFile* file, const void* buffer, int length);
// Moves the position (mode 0 from the start, 1 from the end, 2 from the
// current position); the new position, or -1 (nothing moved) when it would
// be negative or the mode is unknown.
int bSeek(bFile* file, int offset, int mode);
// Closes the file, or marks it to be closed once its queued reads have
// completed. Nothing for null.
void bClose(bFile* file);

class bFile {
public:
    // The size of the open file; 0 for null or a size that does not fit.
    static int GetOpenSize(bFile* file);
    // Queues a read of size bytes at offset of an open file (read mode) into
    // destination; callback(argument1, argument2, result) runs on the game
    // thread when completions are serviced. False (no callback) when the
    // arguments are unusable.
    static bool QueueReadAt(void* destination, bFile* file, uint32_t offset, int size,
                            bFileReadAtCallback callback, void* argument1, void* argument2);

    bFile(const bFile&) = delete;
    bFile& operator=(const bFile&) = delete;

    struct Impl; // the file layer's own state

private:
    explicit bFile(Impl* impl) : mImpl(impl) {}
    ~bFile();
    Impl* mImpl;

    friend bFile* bOpen(const char*, int, int);
    friend int bReadBlocking(bFile*, void*, int);
    friend int bWrite(bFile*, const void*, int);
    friend int bSeek(bFile*, int, int);
    friend void bClose(bFile*);
    friend struct bFileAccess;
};

// True when the file can be opened for reading.
bool bFileExists(const char* name);
// The size in bytes; -1 when the file does not exist (0 for a size that does
// not fit).
int bFileSize(const char* name);
// Reads a whole file into a new block allocated with the memory-pool flag word
// (core/MemoryPool.h) and stores its size. No terminator is added.
// Null when the file cannot be read or no block can be had.
void* bLoadFile(const char* name, int* outSize, unsigned poolFlags);

// Data files loaded since the process started: bLoadFile reads, resource
// files that finished loading, and files that their loaders took in parts
// (a file loaded twice counts twice).
uint32_t DataFilesLoaded();
// Counts one more file for DataFilesLoaded: a loader that reads a file in
// parts calls it once it has taken the file.
void NoteDataFileLoaded();

// Queues a read of size bytes at offset of the named file into buffer. The
// record may be null (the default read priority, no unpacking). False (no
// callback) when the arguments are unusable.
bool bQueueFileRead(void* buffer, const char* name, uint32_t offset, int size, bFileReadCallback completion,
                    void* argument, const bFileReadParams* record);
// The same service with the arguments of the audio and car loaders.
bool bReadFileAsync(void* block, const char* name, uint32_t offset, int length, bFileReadCallback completion,
                    void* userValue, const bFileReadParams* priority);

// The priority of reads queued without a record.
void SetDefaultReadPriority(int priority);
int GetDefaultReadPriority();

// Runs the completions of the reads that have finished, in the order they
// finished (once; completions of reads that finish meanwhile wait for the
// next call).
void ServiceFileCompletions();
void bServiceReads();
// Services completions, sleeping 8 ms between polls, until no read is queued,
// being read, or waiting for its completion.
void WaitForFileSystemIdle();
// True while a read is queued or being read (finished reads waiting for their
// completion do not count).
bool HasQueuedFileReads();
// True when nothing is queued, being read or waiting for its completion.
bool IsFileSystemIdle();

// The memory pool compressed streaming entries are unpacked in when their
// request names it; start-up sets it to the track streaming pool once the
// renderer runs.
extern int StreamingDecompressionPool;

// The core package's queued-file thread. Suspending is cooperative: a read in
// progress finishes, the next one waits until the thread is resumed. The
// renderer's file-thread switch calls these.
namespace QueuedFileThread {
void Suspend();
void Resume();
bool IsSuspended();
} // namespace QueuedFileThread

// Lets every queued read finish (resuming the thread when it is suspended),
// then stops the queued-file thread. Completions not yet serviced stay queued;
// a later read starts the thread again.
void ShutdownAsyncLoading();
